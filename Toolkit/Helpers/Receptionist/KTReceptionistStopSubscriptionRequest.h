#pragma once

#include "Toolkit/Helpers/Receptionist/KTReceptionistSubscriptionRequest.h"

// Stops the subscriptions its objects and key paths name, whoever made them.
// Thread rule: as for KTReceptionistSubscriptionRequest.
class KTReceptionistStopSubscriptionRequest : public KTReceptionistSubscriptionRequest {
    PF_DECLARE_CLASS(KTReceptionistStopSubscriptionRequest)

public:
    pf::Ref<KTReceptionistSubscriptionRequest> copy() const override;

protected:
    void performForObject(KTReceptionist& receptionist, const pf::Value& object,
                          const std::optional<std::string>& keyPath) const override;

private:
    friend class KTReceptionistSubscriptionRequest;
    explicit KTReceptionistStopSubscriptionRequest(const KTReceptionistSubscriptionRequest& request)
        : KTReceptionistSubscriptionRequest(request) {}
};
