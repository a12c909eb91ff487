#pragma once

#include <functional>
#include <memory>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Set.h"

class KTBaseRouterValidator;

// A registry of listeners that does not keep them alive: each listener is held by an
// unowned holder, so adding one twice keeps one entry, and a listener that has gone away is
// skipped. Remove listeners before destroying them.
// Thread rule: not synchronised; use a router from one thread or serial queue at a time.
class KTBaseRouter : public pf::Object {
    PF_DECLARE_CLASS(KTBaseRouter)

public:
    static pf::Ref<KTBaseRouter> make();

    const pf::Set& listners() const { return listners_; }
    void addListner(const pf::Ref<pf::Object>& listener);
    void removeListner(const pf::Ref<pf::Object>& listener);
    // Calls `block` once for each listener that still exists, in no particular order. It
    // walks a snapshot, so the block may add or remove listeners.
    void listenToBlock(const std::function<void(const pf::Ref<pf::Object>& listener)>& block) const;

    std::shared_ptr<KTBaseRouterValidator> baseValidator() const { return baseValidator_.lock(); }
    void setBaseValidator(const std::shared_ptr<KTBaseRouterValidator>& validator) { baseValidator_ = validator; }

private:
    KTBaseRouter() = default;

    pf::Set listners_;
    std::weak_ptr<KTBaseRouterValidator> baseValidator_;
};
