/*
 * Turns a start request into subscriptions. performForObject runs once per object and key path,
 * works out the options and the handler, and hands a new subscription to the receptionist's
 * startSubscription. For a target request it picks a method name from the target's method table
 * and wraps a call to that method in a change block, so the rest of the machinery only ever sees
 * blocks.
 */
#include "Toolkit/Helpers/Receptionist/KTReceptionistStartSubscriptionRequest.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTarget.h"
#include "Toolkit/Helpers/ObjectHolders/KTObjectHolder.h"
#include "Toolkit/Helpers/ObjectHolders/KTUnownedObjectHolder.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionist.h"
#include "Toolkit/Helpers/Receptionist/KTReceptionistChangeInfo.h"

PF_DEFINE_CLASS(KTReceptionistStartSubscriptionRequest, KTReceptionistSubscriptionRequest)

namespace {

// Names are tried in this order, so the form taking the most arguments wins when the target has
// several.
constexpr std::array<const char*, 4> kHandlerMethodFormats{
    "didChange%@OfObject:newValue:oldValue:",
    "didChange%@OfObject:newValue:",
    "didChange%@OfObject:",
    "didChange%@",
};

std::string capitalized(std::string text) {
    // Only the first character is raised, so "title" becomes "Title"; the unsigned char cast keeps
    // toupper defined for bytes above 127.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// The name of the method to call on the target for changes of `keyPath`, or "".
std::string handlerMethodName(const KTMethodTarget& target, const std::string& action, const std::string& keyPath) {
    // An explicit action must be in the method table; otherwise "" is returned and the caller's
    // assert fails.
    if (!action.empty()) return target.methodTable().contains(action) ? action : std::string();
    const std::string key = capitalized(keyPath);
    for (const char* format : kHandlerMethodFormats) {
        // For key path "title", the first name tried is
        // "didChangeTitleOfObject:newValue:oldValue:".
        std::string name = pf::format(format, key);
        if (target.methodTable().contains(name)) return name;
    }
    return {};
}

}  // namespace

void KTReceptionistStartSubscriptionRequest::setTarget(const std::shared_ptr<KTMethodTarget>& target,
                                                       std::string action) {
    KT_PARAMETER_ASSERT(target);
    target_ = target;
    hasTarget_ = true;
    action_ = std::move(action);
}

pf::Ref<KTReceptionistSubscriptionRequest> KTReceptionistStartSubscriptionRequest::copy() const {
    return pf::make<KTReceptionistStartSubscriptionRequest>(*this);
}

void KTReceptionistStartSubscriptionRequest::performForObject(KTReceptionist& receptionist, const pf::Value& value,
                                                              const std::optional<std::string>& keyPath) const {
    pf::Ref<pf::Object> object = value.object();
    KT_PARAMETER_ASSERT(object);
    KT_PARAMETER_ASSERT(keyPath);
    // These are local copies because this method is const and one request may run for several
    // objects.
    unsigned options = options_;
    KTReceptionistChangeHandler block = changeBlock_;
    if (hasTarget_) {
        auto target = target_.lock();
        if (!target) return;  // gone before the request got its turn: nobody to tell
        const std::string methodSignature = handlerMethodName(*target, action_, *keyPath);
        KT_PARAMETER_ASSERT_TEXT(!methodSignature.empty(), "methodSignature");
        // The count is capped at 3, the number of values there are to pass; for example, a method
        // taking 2 arguments adds the new option and gets the object and the new value.
        const std::size_t arguments = std::min<std::size_t>(KTMethodTable::argumentCount(methodSignature), 3);
        options |= KTReceptionistOptionInitial;
        if (arguments >= 2) options |= KTReceptionistOptionNew;
        if (arguments >= 3) options |= KTReceptionistOptionOld;
        // The block holds the target weakly and looks the method up again on each call, returning
        // early if the lookup finds nothing.
        block = [weakTarget = target_, method = methodSignature, arguments](const pf::Ref<KTReceptionistChangeInfo>& change) {
            auto receiver = weakTarget.lock();
            const KTMethodTable::Method* call = KTMethodTable::lookup(receiver.get(), method);
            if (!call) return;
            // Only the first `arguments` of object, new value and old value are passed to the
            // method.
            const std::array<pf::Value, 3> values{pf::Value(change->changedObject()), change->newValue(),
                                                  change->oldValue()};
            (*call)(*receiver, KTMethodTable::Arguments(values.data(), arguments));
        };
    }
    receptionist.startSubscription(
        KTReceptionistSubscriptionInfo::make(KTObjectHolder::unownedHolderForObject(object), *keyPath, options,
                                             context(), std::move(block), originalObserver_),
        object);
}
