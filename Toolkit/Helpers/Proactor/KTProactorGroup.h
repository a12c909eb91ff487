#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"

class KTProactor;
class KTProactorAction;

// The work of one kind that a proactor runs, served by one handler: one action per
// distinct argument, made on first request and kept for the group's life.
// Thread rule: thread-safe; the action table is owned by the proactor's internal queue,
// and actionForArgument() waits for that queue, so it must not be called from it.
class KTProactorGroup : public pf::Object {
    PF_DECLARE_CLASS(KTProactorGroup)

public:
    using HandlerBlock = std::function<void(const pf::Ref<KTProactorAction>& action)>;

    // Identifier, proactor and handler are required ("groupID", "proactor", "handlerBlock").
    static pf::Ref<KTProactorGroup> make(std::string groupID, const pf::Ref<KTProactor>& proactor,
                                         bool startsActionAutomatically, HandlerBlock handlerBlock);

    const std::string& identifier() const { return identifier_; }
    pf::Ref<KTProactor> proactor() const { return proactor_.lock(); }
    bool startsActionAutomatically() const { return startsActionAutomatically_; }
    const HandlerBlock& handlerBlock() const { return handlerBlock_; }
    const pf::DispatchQueueRef& internalQueue() const { return internalQueue_; }

    // The one action for the argument (nil: the default action), made on first request.
    // Two threads asking at once get the same action.
    pf::Ref<KTProactorAction> actionForArgument(const pf::Value& argument = {});
    pf::Ref<KTProactorAction> operator[](const pf::Value& argument) { return actionForArgument(argument); }
    pf::Ref<KTProactorAction> defaultAction() { return actionForArgument(pf::Value()); }

    std::string description() const override;

private:
    KTProactorGroup(std::string identifier, const pf::Ref<KTProactor>& proactor, bool startsActionAutomatically,
                    HandlerBlock handlerBlock);

    const std::string identifier_;
    const pf::WeakRef<KTProactor> proactor_;
    const bool startsActionAutomatically_;
    const HandlerBlock handlerBlock_;
    const pf::DispatchQueueRef internalQueue_;
    std::unordered_map<pf::Value, pf::Ref<KTProactorAction>, pf::ValueHash> actionsByArgument_;
};
