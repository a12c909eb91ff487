/*
 * Declares the system management service as virtual operations. Each default body passes the
 * service name and the operation's own name to afx::management::answerUnsupported, along with the
 * completion when there is one. A serving program overrides only the operations it implements, and
 * the rest keep answering through that helper. Request classes such as AFXTearDownServiceRequest
 * and AFXUninstallQuorixRequest name these member functions in their declarations, so their
 * signatures must stay in step with those declarations.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Catalogue/AFXExecutableInfo.h"
#include "SpecificTools/Catalogue/AFXSignInWorkflow.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SpecificTools/Customer/AFXCustomerID.h"
#include "SpecificTools/Customer/AFXCustomerIdentity.h"
#include "SpecificTools/Environment/AFXEnvironmentID.h"
#include "SpecificTools/Interprocess/AFXRequestClassInfo.h"
#include "SpecificTools/Interprocess/AFXServiceNames.h"
#include "SpecificTools/Services/AFXActivityManagementService.h"
#include "SpecificTools/Services/AFXCustomerManagementService.h"
#include "SpecificTools/Services/AFXGlobalManagementService.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// The operations of the desktop client's system management service (one per machine): the
// environment and customer parts it shares with the services factory's shortcuts, activities, and
// the rest below. The client sends each as a request; the server base answers the ones the serving
// program does not implement.
// Thread rule: implementations are thread-safe and call back on any queue.
class AFXSystemManagementService : public AFXGlobalManagementService,
                                   public AFXCustomerManagementService,
                                   public AFXActivityManagementService {
public:
    // This name goes into every unsupported answer below, and AFXSystemManagementServer returns it
    // as the interprocess service name.
    static constexpr std::string_view serviceName = AFXSystemManagementServiceName;

    // The request classes of the service: both sides build their interfaces from them.
    static const AFXRequestClasses& requestClasses();

    virtual void pokeWithCallback(AFXDoneCallback callback) {
        // __func__ gives each body its own operation's name, so the answer names the call that was
        // made, for example pokeWithCallback.
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void checkForUpdatesInitiatedByUser(bool /*initiatedByUser*/,
                                                AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void signOutCustomerWithID(const pf::Ref<AFXCustomerID>& /*customerID*/,
                                       bool /*showTerminationDialog*/, AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // AFXUninstallQuorixRequest carries force as its only field and is declared against this
    // operation.
    virtual void uninstallQuorixForce(bool /*force*/, AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void signInWithCredentials(const pf::Ref<AFXCustomerCredentials>& /*credentials*/) {
        // This call has no completion, so only the service and operation names are passed and the
        // caller waits for no answer.
        afx::management::answerUnsupported(serviceName, __func__);
    }
    virtual void fetchCustomerIdentityWithID(
        const pf::Ref<AFXCustomerID>& /*customerID*/,
        AFXResultCallback<pf::Ref<AFXCustomerIdentity>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchSignInWorkflowWithCallback(
        AFXResultCallback<pf::Ref<AFXSignInWorkflow>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void presentError(const pf::Ref<pf::Error>& /*error*/, AFXDoneCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void notifyFinderSyncExtensionLaunchedWithCallback(AFXDoneCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The completion takes a plain bool instead of an error, and AFXTearDownServiceRequest pairs
    // this operation with a response whose one field is willTerminate.
    virtual void tearDownServiceWithCallback(std::function<void(bool)> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchStartUpStatusWithCallback(AFXResultCallback<std::int64_t> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    // The defaults ignore every parameter except the completion, so any presentationStyle or
    // uninstallType value is accepted until a subclass overrides the operation.
    virtual void showSignInWithPresentationStyle(std::int64_t /*presentationStyle*/,
                                                 AFXDoneCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchUninstallerExecutableInfoWithType(
        std::int64_t /*uninstallType*/, AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void fetchConsumptiveInternetUsagePermissionWithReason(
        std::uint64_t /*reason*/, bool /*canAskUser*/,
        std::function<void(bool, const std::optional<std::string>&)> callback) {
        // Unlike the other completions, this one receives a bool and an optional string rather
        // than an error or a single result.
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
    virtual void cancelConsumptiveInternetUsagePermission(const std::string& /*cancellationKey*/) {
        // Like signInWithCredentials, this call has no completion and passes only the two names.
        afx::management::answerUnsupported(serviceName, __func__);
    }
    virtual void saveAPNSDeviceToken(const std::string& /*deviceToken*/,
                                     const pf::Ref<AFXCustomer>& /*customer*/,
                                     const pf::Ref<AFXEnvironmentID>& /*environmentID*/,
                                     AFXErrorCallback callback) {
        afx::management::answerUnsupported(serviceName, __func__, callback);
    }
};
