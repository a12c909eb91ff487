#pragma once

#include <memory>
#include <string_view>

#include "Platform/Foundation/Dictionary.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"

class KTProactorAction;
class KTProactorDelegate;

// The outcome of one run of a KTProactorAction: values by string key; "error" is reserved
// for the run's error. An action's current result refers to the action and its delegate
// weakly (the action owns it); a copy — the snapshot handed to a completion handler —
// holds both strongly and has its own values, which later changes don't reach.
// Thread rule: an action's current result belongs to the proactor's internal queue; a
// snapshot belongs to the handler it was given to and is read without any queue.
class KTProactorResult : public pf::Object {
    PF_DECLARE_CLASS(KTProactorResult)

public:
    static constexpr std::string_view kErrorKey = "error";

    // The action is required ("Invalid parameter not satisfying: action").
    static pf::Ref<KTProactorResult> make(const pf::Ref<KTProactorAction>& action);
    // A snapshot: same action, own copy of the values.
    pf::Ref<KTProactorResult> copy() const;

    pf::Ref<KTProactorAction> action() const;
    std::shared_ptr<KTProactorDelegate> delegate() const;

    const pf::Dictionary& objectsByKey() const { return objectsByKey_; }
    pf::Dictionary& mutableObjectsByKey() { return objectsByKey_; }
    pf::Value objectForKey(std::string_view key) const { return objectsByKey_[key]; }
    pf::Value operator[](std::string_view key) const { return objectForKey(key); }
    // A nil value or an empty key is ignored: it neither stores nor removes anything.
    void setObject(pf::Value value, std::string_view key);
    // The value under "error" when it is an error.
    pf::Ref<pf::Error> error() const;

    std::string description() const override;

private:
    KTProactorResult() = default;

    pf::WeakRef<KTProactorAction> weakAction_;
    std::weak_ptr<KTProactorDelegate> weakDelegate_;
    pf::Ref<KTProactorAction> action_;                // snapshots only
    std::shared_ptr<KTProactorDelegate> delegate_;    // snapshots only
    pf::Dictionary objectsByKey_;
};
