#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Foundation/Object.h"

class KTReceptionistChangeInfo;
class KTUnownedObjectHolder;

// The platform's observation option bits, as a subscription records them.
inline constexpr unsigned KTReceptionistOptionNew = 1;
inline constexpr unsigned KTReceptionistOptionOld = 2;
inline constexpr unsigned KTReceptionistOptionInitial = 4;
inline constexpr unsigned KTReceptionistOptionPrior = 8;

using KTReceptionistChangeHandler = std::function<void(const pf::Ref<KTReceptionistChangeInfo>& change)>;

// One subscription of a KTReceptionist: who asked to hear about which key path of which
// object, with which options, and the block to call. Two subscriptions are equal when they
// observe the same object (by identity) and key path.
// Thread rule: immutable once made; share it between threads freely.
class KTReceptionistSubscriptionInfo : public pf::Object {
    PF_DECLARE_CLASS(KTReceptionistSubscriptionInfo)

public:
    static pf::Ref<KTReceptionistSubscriptionInfo> make(pf::Ref<KTUnownedObjectHolder> observedObjectHolder,
                                                        std::string keyPath, unsigned options,
                                                        void* context, KTReceptionistChangeHandler changeBlock,
                                                        pf::Ref<pf::Object> originalObserver = nullptr);

    const pf::Ref<pf::Object>& originalObserver() const { return originalObserver_; }
    const pf::Ref<KTUnownedObjectHolder>& observedObjectHolder() const { return observedObjectHolder_; }
    const std::string& keyPath() const { return keyPath_; }
    unsigned options() const { return options_; }
    bool hasOption(unsigned option) const { return (options_ & option) != 0; }
    void* context() const { return context_; }
    const KTReceptionistChangeHandler& changeBlock() const { return changeBlock_; }

    pf::Ref<KTReceptionistSubscriptionInfo> copy() const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

protected:
    KTReceptionistSubscriptionInfo() = default;
    KTReceptionistSubscriptionInfo(const KTReceptionistSubscriptionInfo&) = default;

private:
    pf::Ref<pf::Object> originalObserver_;
    pf::Ref<KTUnownedObjectHolder> observedObjectHolder_;
    std::string keyPath_;
    unsigned options_ = 0;
    void* context_ = nullptr;
    KTReceptionistChangeHandler changeBlock_;
};
