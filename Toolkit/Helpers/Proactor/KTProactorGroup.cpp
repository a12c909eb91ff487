/*
 * Hands out one action per distinct argument of a group, making each on first request and keeping
 * it in a table that only the proactor's internal queue touches. The group holds its proactor
 * weakly and copies the proactor's internal queue at construction.
 */
#include "Toolkit/Helpers/Proactor/KTProactorGroup.h"

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/Proactor/KTProactor.h"
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"

PF_DEFINE_CLASS(KTProactorGroup, pf::Object)

pf::Ref<KTProactorGroup> KTProactorGroup::make(std::string groupID, const pf::Ref<KTProactor>& proactor,
                                               bool startsActionAutomatically, HandlerBlock handlerBlock) {
    KT_PARAMETER_ASSERT_TEXT(!groupID.empty(), "groupID");
    KT_PARAMETER_ASSERT(proactor);
    KT_PARAMETER_ASSERT(handlerBlock);
    return pf::make<KTProactorGroup>(std::move(groupID), proactor, startsActionAutomatically,
                                     std::move(handlerBlock));
}

KTProactorGroup::KTProactorGroup(std::string identifier, const pf::Ref<KTProactor>& proactor,
                                 bool startsActionAutomatically, HandlerBlock handlerBlock)
    : identifier_(std::move(identifier)),
      proactor_(proactor),
      startsActionAutomatically_(startsActionAutomatically),
      handlerBlock_(std::move(handlerBlock)),
      internalQueue_(proactor->internalQueue()) {}

pf::Ref<KTProactorAction> KTProactorGroup::actionForArgument(const pf::Value& argument) {
    // A nil argument becomes the null placeholder, the same value the action stores as its
    // argument.
    const pf::Value key = argument.isNil() ? pf::Value::null() : argument;
    auto self = std::static_pointer_cast<KTProactorGroup>(shared_from_this());
    pf::Ref<KTProactorAction> action;
    // Lookup and creation happen in one block on the internal queue, so two threads asking for the
    // same argument get the same action.
    internalQueue_->sync([&] {
        auto& slot = actionsByArgument_[key];
        if (!slot) slot = KTProactorAction::make(self, key);
        action = slot;
    });
    return action;
}

std::string KTProactorGroup::description() const {
    return pf::format("<%@: %p; identifier = %@>", className(), static_cast<const void*>(this), identifier_);
}
