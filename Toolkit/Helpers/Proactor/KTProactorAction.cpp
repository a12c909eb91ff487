/*
 * Runs one shared piece of work for a group and argument through a state machine whose every step
 * happens on the proactor's internal queue. start, restart, complete, reset and
 * addCompletionHandler only queue a machine action, while addCompletionHook, the value accessors
 * and isCompleted wait on that queue. The transition handlers launch the group's handler block on
 * the invocation queue and run one hook per complete(); at the end they give each completion
 * handler its own snapshot of the result. result_ and both callback lists are touched only from
 * those queued steps.
 */
#include "Toolkit/Helpers/Proactor/KTProactorAction.h"

#include <string_view>
#include <utility>

#include "Platform/Foundation/Format.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/Helpers/Proactor/KTProactor.h"
#include "Toolkit/Helpers/Proactor/KTProactorGroup.h"
#include "Toolkit/Helpers/Proactor/KTProactorResult.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachine.h"
#include "Toolkit/Helpers/StateMachine/KTStateMachineTransitionInfo.h"

PF_DEFINE_CLASS(KTProactorAction, pf::Object)

namespace {

// States of an action's machine.
constexpr int kIdle = 0;
constexpr int kRunning = 1;
// Completing lasts from the first complete() until the hook list is empty; each further complete()
// stays here and runs the next hook.
constexpr int kCompleting = 2;
constexpr int kCompleted = 3;

// Actions fed to the machine.
constexpr int kStart = 0;
constexpr int kRestart = 1;
constexpr int kComplete = 2;
constexpr int kFinish = 3;
constexpr int kAddCompletionHandler = 4;
constexpr int kAddCompletionHook = 5;
constexpr int kReset = 6;

constexpr std::string_view kCompletionHandlerKey = "completionHandler";
constexpr std::string_view kCompletionHookKey = "completionHook";

// Carries a handler or hook through the machine's user info.
template <class Block>
class BlockBox : public pf::Object {
public:
    explicit BlockBox(Block block) : block(std::move(block)) {}
    const Block block;
};

template <class Block>
pf::Value boxed(std::string_view key, Block block) {
    // The transition's userInfo is a one-entry dictionary from the key to a box holding the block,
    // so a std::function can travel as a pf::Value.
    return pf::Dictionary{{pf::Value(key), pf::Value(pf::make<BlockBox<Block>>(std::move(block)))}};
}

template <class Block>
const Block& unboxed(const pf::Value& userInfo, std::string_view key) {
    // The returned reference lives only as long as userInfo holds the box, so every caller copies
    // the block out before userInfo goes away.
    auto box = (*userInfo.dictionary())[key].objectAs<BlockBox<Block>>();
    return box->block;
}

const pf::DispatchQueueRef& invocationQueue() {
    return KTProactor::invocationQueue();
}

}  // namespace

pf::Ref<pf::Error> KTProactorWorkerGoneError(std::string_view groupID) {
    return pf::Error::make(std::string(KTProactorErrorDomain), KTProactorErrorCodeWorkerGone,
                           pf::format("Nobody is left to do the work of the proactor group %@.", groupID));
}

pf::Ref<KTProactorAction> KTProactorAction::make(const pf::Ref<KTProactorGroup>& group, const pf::Value& argument) {
    KT_PARAMETER_ASSERT(group);
    // The machine and the first result both need self(), which works only once the object is owned
    // by a Ref, so they are set up here rather than in the constructor.
    auto action = pf::make<KTProactorAction>(group, argument);
    action->buildStateMachine();
    action->reinitialise();
    return action;
}

// The group ID and internal queue are copied so the action can still describe itself and run
// queued steps after the group is gone; the delegate stays empty if the proactor is already gone.
KTProactorAction::KTProactorAction(const pf::Ref<KTProactorGroup>& group, pf::Value argument)
    : group_(group),
      delegate_(group->proactor() ? group->proactor()->delegate() : nullptr),
      argument_(argument.isNil() ? pf::Value::null() : std::move(argument)),
      groupID_(group->identifier()),
      internalQueue_(group->internalQueue()) {}

pf::Ref<KTProactorAction> KTProactorAction::self() {
    return std::static_pointer_cast<KTProactorAction>(shared_from_this());
}

// The machine belongs to this action and is driven only from the action's own queued
// steps, which hold the action; so its handlers may refer to the action directly.
void KTProactorAction::buildStateMachine() {
    auto machine = KTStateMachine::make(self(), pf::Value(kIdle));
    auto run = [this](void (KTProactorAction::*step)()) {
        return [this, step](const pf::Ref<KTStateMachineTransitionInfo>&) { (this->*step)(); };
    };
    auto runWithUserInfo = [this](void (KTProactorAction::*step)(const pf::Value&)) {
        return [this, step](const pf::Ref<KTStateMachineTransitionInfo>& info) { (this->*step)(info->userInfo()); };
    };
    // none as the target leaves the state as it is, so adding a handler or hook never moves the
    // machine; the automatic start in queueHandlerWhileIdle relies on this, since kStart applies
    // only from idle.
    const pf::Value none;
    machine->addTransitionOnAction(kStart, kIdle, kRunning, run(&KTProactorAction::launch));
    machine->addTransitionOnAction(kRestart, kIdle, kRunning, run(&KTProactorAction::launch));
    // From completed, restart first gives the action a fresh result, so the rerun sees none of the
    // old values, and any hooks added since are dropped.
    machine->addTransitionOnAction(kRestart, kCompleted, kRunning, [this](const auto&) {
        reinitialise();
        launch();
    });
    // Each complete() consumes at most one hook. With two hooks it takes three calls: one runs
    // hook one, one runs hook two, and the third finds the list empty and feeds kFinish.
    machine->addTransitionOnActionFromStates(kComplete, {kRunning, kCompleting}, kCompleting,
                                             run(&KTProactorAction::completeNextHookOrFinish));
    machine->addTransitionOnAction(kFinish, kCompleting, kCompleted, run(&KTProactorAction::finish));
    machine->addTransitionOnAction(kAddCompletionHandler, kIdle, none,
                                   runWithUserInfo(&KTProactorAction::queueHandlerWhileIdle));
    machine->addTransitionOnActionFromStates(kAddCompletionHandler, {kRunning, kCompleting}, none,
                                             runWithUserInfo(&KTProactorAction::appendHandler));
    // Once completed, each new handler is answered at once from the stored result and no new run
    // starts, until reset or restart.
    machine->addTransitionOnAction(kAddCompletionHandler, kCompleted, none,
                                   runWithUserInfo(&KTProactorAction::deliverStoredResult));
    machine->addTransitionOnAction(kAddCompletionHook, none, none, runWithUserInfo(&KTProactorAction::appendHook));
    // Reset applies only once completed; during a run it is ignored, so the values set so far are
    // kept.
    machine->addTransitionOnAction(kReset, kCompleted, kIdle, run(&KTProactorAction::reinitialise));
    stateMachine_ = std::move(machine);
}

void KTProactorAction::perform(int machineAction, pf::Value userInfo) {
#ifndef NDEBUG
    internalQueue_->assertCurrent();
#endif
    stateMachine_->performAction(pf::Value(machineAction), userInfo);
}

void KTProactorAction::syncOnInternalQueue(const std::function<void()>& work) const {
    internalQueue_->sync(work);
}

// --- Public operations --------------------------------------------------------------

void KTProactorAction::start() {
    internalQueue_->async([action = self()] { action->perform(kStart); });
}

void KTProactorAction::restart() {
    internalQueue_->async([action = self()] { action->perform(kRestart); });
}

void KTProactorAction::complete() {
    internalQueue_->async([action = self()] { action->perform(kComplete); });
}

void KTProactorAction::reset() {
    internalQueue_->async([action = self()] { action->perform(kReset); });
}

void KTProactorAction::addCompletionHandler(CompletionHandler handler) {
    KT_PARAMETER_ASSERT(handler);
    internalQueue_->async([action = self(), userInfo = boxed(kCompletionHandlerKey, std::move(handler))] {
        action->perform(kAddCompletionHandler, userInfo);
    });
}

void KTProactorAction::addCompletionHook(CompletionHook hook) {
    KT_PARAMETER_ASSERT(hook);
    const pf::Value userInfo = boxed(kCompletionHookKey, std::move(hook));
    // Unlike a handler, a hook is stored before this returns, so any complete() called afterwards
    // already finds it.
    syncOnInternalQueue([&] { perform(kAddCompletionHook, userInfo); });
}

void KTProactorAction::setObject(pf::Value value, std::string_view key) {
    syncOnInternalQueue([&] { result_->setObject(std::move(value), key); });
}

pf::Value KTProactorAction::objectForKey(std::string_view key) const {
    pf::Value value;
    syncOnInternalQueue([&] { value = result_->objectForKey(key); });
    return value;
}

void KTProactorAction::updateWithBlock(const std::function<void(pf::Dictionary& objectsByKey)>& block) {
    KT_PARAMETER_ASSERT(block);
    // The block edits the dictionary directly, so setObject's filter for nil values and empty keys
    // doesn't apply to it.
    syncOnInternalQueue([&] { block(result_->mutableObjectsByKey()); });
}

void KTProactorAction::setError(const pf::Ref<pf::Error>& error) {
    setObject(pf::Value(error), KTProactorResult::kErrorKey);
}

pf::Ref<pf::Error> KTProactorAction::error() const {
    return objectForKey(KTProactorResult::kErrorKey).objectAs<pf::Error>();
}

bool KTProactorAction::isCompleted() const {
    bool completed = false;
    syncOnInternalQueue([&] { completed = stateMachine_->state() == pf::Value(kCompleted); });
    return completed;
}

std::string KTProactorAction::description() const {
    return pf::format("<%@: %p; group = %@; argument = %@>", className(), static_cast<const void*>(this),
                      groupID_, argument_);
}

// --- Transition handlers (internal queue) -------------------------------------------

void KTProactorAction::launch() {
    auto group = group_.lock();
    if (!group || !group->proactor()) {
        // Nobody can run the work: its callers get an error rather than wait forever.
        result_->setObject(pf::Value(KTProactorWorkerGoneError(groupID_)), KTProactorResult::kErrorKey);
        // This already runs inside a transition, so complete() queues kComplete as a later step;
        // that step runs any hooks and then hands the error to every waiting handler.
        complete();
        return;
    }
    // Only a copy of the handler block is captured, not the group, and user work runs on the
    // invocation queue, never on the internal one.
    invocationQueue()->async([handler = group->handlerBlock(), action = self()] { handler(action); });
}

void KTProactorAction::reinitialise() {
    result_ = KTProactorResult::make(self());
    completionHandlers_.clear();
    completionHooks_.clear();
}

void KTProactorAction::completeNextHookOrFinish() {
    if (completionHooks_.empty()) {
        perform(kFinish);
        return;
    }
    // Hooks run in the order they were added; each is removed before it runs, so the next
    // complete() moves on to the next one.
    CompletionHook hook = std::move(completionHooks_.front());
    completionHooks_.erase(completionHooks_.begin());
    invocationQueue()->async([hook = std::move(hook), action = self()] { hook(action); });
}

// Each handler gets a snapshot of its own: handlers run side by side, and one that
// changes its result must not change what the others read.
void KTProactorAction::finish() {
    // The list is emptied before dispatching, so a handler added afterwards is served by
    // deliverStoredResult or a later run, not by this one.
    std::vector<CompletionHandler> handlers = std::exchange(completionHandlers_, {});
    for (CompletionHandler& handler : handlers) {
        invocationQueue()->async([handler = std::move(handler), result = result_->copy()] { handler(result); });
    }
}

// Appending waits for one more turn of the queue, so that handlers added in quick
// succession while idle are all in the list before the automatic start launches the work.
void KTProactorAction::queueHandlerWhileIdle(const pf::Value& userInfo) {
    // Every handler added while idle calls start(), but only the first kStart finds the machine
    // idle: three quick handlers still give one run. In a manual group nothing starts until
    // start() or restart().
    internalQueue_->async([action = self(), userInfo] {
        action->appendHandler(userInfo);
        auto group = action->group();
        if (group && group->startsActionAutomatically()) action->start();
    });
}

void KTProactorAction::appendHandler(const pf::Value& userInfo) {
    completionHandlers_.push_back(unboxed<CompletionHandler>(userInfo, kCompletionHandlerKey));
}

void KTProactorAction::deliverStoredResult(const pf::Value& userInfo) {
    invocationQueue()->async([handler = unboxed<CompletionHandler>(userInfo, kCompletionHandlerKey),
                              result = result_->copy()] { handler(result); });
}

void KTProactorAction::appendHook(const pf::Value& userInfo) {
    completionHooks_.push_back(unboxed<CompletionHook>(userInfo, kCompletionHookKey));
}
