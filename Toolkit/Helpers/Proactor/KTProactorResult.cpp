/*
 * Stores a run's values by key. The live result held by an action refers to the action and its
 * delegate weakly, while copy() makes a snapshot that holds both strongly, so a handler's snapshot
 * keeps them alive for as long as it is held.
 */
#include "Toolkit/Helpers/Proactor/KTProactorResult.h"

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"
#include "Toolkit/Helpers/Proactor/KTProactorDelegate.h"

PF_DEFINE_CLASS(KTProactorResult, pf::Object)

pf::Ref<KTProactorResult> KTProactorResult::make(const pf::Ref<KTProactorAction>& action) {
    KT_PARAMETER_ASSERT(action);
    auto result = pf::make<KTProactorResult>();
    result->weakAction_ = action;
    result->weakDelegate_ = action->delegate();
    return result;
}

pf::Ref<KTProactorResult> KTProactorResult::copy() const {
    auto snapshot = pf::make<KTProactorResult>();
    snapshot->action_ = action();
    snapshot->delegate_ = delegate();
    // The weak references are set too, so action() and delegate() give the same answer whichever
    // branch they take.
    snapshot->weakAction_ = snapshot->action_;
    snapshot->weakDelegate_ = snapshot->delegate_;
    snapshot->objectsByKey_ = objectsByKey_;
    return snapshot;
}

pf::Ref<KTProactorAction> KTProactorResult::action() const {
    return action_ ? action_ : weakAction_.lock();
}

std::shared_ptr<KTProactorDelegate> KTProactorResult::delegate() const {
    return delegate_ ? delegate_ : weakDelegate_.lock();
}

void KTProactorResult::setObject(pf::Value value, std::string_view key) {
    // Ignored rather than erased: setting nil never removes an existing value.
    if (value.isNil() || key.empty()) return;
    objectsByKey_.set(pf::Value(key), std::move(value));
}

pf::Ref<pf::Error> KTProactorResult::error() const {
    return objectsByKey_[kErrorKey].objectAs<pf::Error>();
}

std::string KTProactorResult::description() const {
    return pf::format("<%@: %p; objects = %@>", className(), static_cast<const void*>(this),
                      pf::Value(objectsByKey_));
}
