/*
 * Implements KTProactor's factory, group registration and lookup, and the handler that forwards a
 * group's work to a delegate method chosen by name. The group table is touched only inside sync
 * blocks on the internal serial queue, so adding and finding block until that queue has run them.
 * A handler built from a selector walks from the action to its group, proactor and delegate each
 * time it runs. If any link is gone, it ends the action with a worker-gone error. Otherwise it
 * queues the delegate's named method on the invocation queue, with the action as its single
 * argument.
 */
#include "Toolkit/Helpers/Proactor/KTProactor.h"

#include <array>

#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTDispatch.h"
#include "Toolkit/Helpers/MethodTable/KTMethodTable.h"
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"
#include "Toolkit/Helpers/Proactor/KTProactorDelegate.h"

PF_DEFINE_CLASS(KTProactor, pf::Object)

namespace {

// Calls the delegate's method named `selector` with the action, if the delegate still exists.
KTProactor::HandlerBlock delegateHandler(std::string selector) {
    // The selector is moved into the closure because the handler runs later, once for each action.
    return [selector = std::move(selector)](const pf::Ref<KTProactorAction>& action) {
        auto group = action->group();
        auto proactor = group ? group->proactor() : nullptr;
        auto delegate = proactor ? proactor->delegate() : nullptr;
        if (!delegate) {
            // Without its delegate the group has nobody to do the work: the run ends in an error.
            action->setError(KTProactorWorkerGoneError(action->groupID()));
            action->complete();
            return;
        }
        // The captured delegate reference keeps the delegate alive until the queued call has run,
        // even if every other owner lets go meanwhile.
        KTProactor::invocationQueue()->async([delegate, selector, action] {
            const KTMethodTable::Method* method = KTMethodTable::lookup(delegate.get(), selector);
            // A single argument matches a selector with one colon; the method receives the action
            // itself.
            const std::array<pf::Value, 1> arguments{pf::Value(action)};
            (*method)(*delegate, arguments);
        });
    };
}

}  // namespace

pf::Ref<KTProactor> KTProactor::make(const std::shared_ptr<KTProactorDelegate>& delegate) {
    KT_PARAMETER_ASSERT(delegate);
    return pf::make<KTProactor>(delegate);
}

KTProactor::KTProactor(const std::shared_ptr<KTProactorDelegate>& delegate)
    : delegate_(delegate), internalQueue_(KTBuildInternalDispatchQueue("Proactor")) {}

const pf::DispatchQueueRef& KTProactor::invocationQueue() {
    return pf::DispatchQueue::global(pf::DispatchQoS::utility);
}

pf::Ref<KTProactorGroup> KTProactor::addGroupWithID(std::string groupID, bool startsActionAutomatically,
                                                    HandlerBlock handlerBlock) {
    KT_PARAMETER_ASSERT_TEXT(!groupID.empty(), "groupID");
    KT_PARAMETER_ASSERT(handlerBlock);
    // The group is built outside the internal queue and given a reference to this proactor, so it
    // can reach the delegate later.
    auto group = KTProactorGroup::make(groupID, std::static_pointer_cast<KTProactor>(shared_from_this()),
                                       startsActionAutomatically, std::move(handlerBlock));
    // The duplicate check and the insert run in one sync block, so two threads adding the same
    // identifier cannot both pass the check.
    internalQueue_->sync([&] {
        KT_PARAMETER_ASSERT_TEXT(!groupsByID_.contains(groupID), "!self.groupsByID[groupID]");
        groupsByID_.emplace(groupID, group);
    });
    return group;
}

pf::Ref<KTProactorGroup> KTProactor::addGroupWithID(std::string groupID, bool startsActionAutomatically,
                                                    std::string delegateHandlerSelector) {
    KT_PARAMETER_ASSERT(!delegateHandlerSelector.empty());
    // Checked here, where the mistake is made, rather than on a worker when the work runs.
    const auto delegate = delegate_.lock();
    // The delegate is locked here. The assertion fires if it is already gone or its method table
    // has no such name.
    KT_ASSERT(delegate && KTMethodTable::lookup(delegate.get(), delegateHandlerSelector) != nullptr,
              "The proactor's delegate has no method %@", delegateHandlerSelector);
    return addGroupWithID(std::move(groupID), startsActionAutomatically,
                          delegateHandler(std::move(delegateHandlerSelector)));
}

pf::Ref<KTProactorGroup> KTProactor::groupWithID(std::string_view groupID) const {
    KT_PARAMETER_ASSERT_TEXT(!groupID.empty(), "groupID");
    pf::Ref<KTProactorGroup> group;
    internalQueue_->sync([&] {
        // The map's lookup takes a std::string key, so the view is copied into one.
        auto found = groupsByID_.find(std::string(groupID));
        if (found != groupsByID_.end()) group = found->second;
    });
    // Stays null when no group has that identifier.
    return group;
}
