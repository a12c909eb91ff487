/*
 * Implements the customer request. It first checks for the network service, then starts the
 * environment and customer look-ups together. Their results go into shared state guarded by a
 * mutex, and a dispatch group runs one final step on the global utility queue after both have
 * called back.
 */
#include "SpecificTools/Network/AFXCustomerRelatedWebService.h"

#include <mutex>
#include <optional>

#include "Platform/Dispatch/DispatchGroup.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

AFXCustomerRelatedWebService::AFXCustomerRelatedWebService(pf::Ref<AFXCustomerID> customerID,
                                                           std::weak_ptr<AFXNetworkService> networkService)
    : AFXWebService(std::move(networkService)), customerID_(std::move(customerID)) {
    // perform dereferences the ID to get the environment ID, so a null ID is rejected here.
    KT_PARAMETER_ASSERT(customerID_ != nullptr);
}

void AFXCustomerRelatedWebService::perform(Block block, FailureBlock onError) const {
    auto service = requireNetworkService(onError);
    if (!service) return;
    // What the two look-ups answered; written once each, read after the group is done.
    struct Answers {
        std::mutex mutex;
        std::optional<KTValueOrError<pf::Ref<AFXEnvironment>>> environment;
        std::optional<KTValueOrError<pf::Ref<AFXCustomer>>> customer;
    };
    // Held by shared pointer because both callbacks and the notify block outlive this call; the
    // mutex covers writes that may arrive on different queues.
    auto answers = std::make_shared<Answers>();
    pf::DispatchGroup group;
    // Both enters happen before either look-up starts, so a look-up that answers synchronously
    // cannot empty the group early; each callback's leave balances one enter.
    group.enter();
    group.enter();
    service->fetchEnvironmentWithID(customerID_->environmentID(), [answers, group](const auto& result) {
        {
            std::lock_guard lock(answers->mutex);
            answers->environment = result;
        }
        group.leave();
    });
    service->fetchCustomerWithID(customerID_, [answers, group](const auto& result) {
        {
            std::lock_guard lock(answers->mutex);
            answers->customer = result;
        }
        group.leave();
    });
    group.notify(pf::DispatchQueue::global(pf::DispatchQoS::utility),
                  [service, answers, block = std::move(block), onError = std::move(onError)] {
                      std::lock_guard lock(answers->mutex);
                      // Both optionals are filled by now, because each leave follows its write.
                      // The environment is checked first, so its error wins when both fail.
                      if (!answers->environment->hasValue()) {
                          onError(answers->environment->error());
                      } else if (!answers->customer->hasValue()) {
                          onError(answers->customer->error());
                      } else {
                          block(service, answers->environment->value(), answers->customer->value());
                      }
                  });
}
