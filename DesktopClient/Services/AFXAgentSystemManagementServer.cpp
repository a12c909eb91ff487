/*
 * Answers the agent's system-management requests from local state. Environments come from the
 * per-environment AFXEnvironmentApps registry. Customers come from the signed-in customer, and the
 * uninstaller comes from the desktop client bundle picked on the machine. Termination goes to the
 * interprocess server adaptor that the services factory holds under this service's name, when
 * there is one. The unnamed bool parameters are ignored throughout, so an "updated" request gets
 * the same answer as a plain one.
 */
#include "DesktopClient/Services/AFXAgentSystemManagementServer.h"

#include "DesktopClient/Services/AFXCurrentEnvironment.h"
#include "DesktopClient/Services/AFXEnvironmentApps.h"
#include "DesktopClient/Services/AFXSignedInCustomer.h"
#include "Platform/System/Bundle.h"
#include "SpecificTools/AppInstallation/AFXInstalledAppDiscovery.h"
#include "SpecificTools/Interprocess/AFXRegularInterprocessServerAdaptor.h"
#include "SpecificTools/Services/AFXServicesFactory.h"

PF_DEFINE_CLASS(AFXAgentSystemManagementServer, AFXSystemManagementServer)

void AFXAgentSystemManagementServer::fetchCurrentEnvironmentUpdated(bool, AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    // The update flag plays no part. The registry's entry answers from its cached environment when
    // it has one, so a repeat call does not fetch again.
    AFXEnvironmentApps::forEnvironmentID(AFXCurrentEnvironment::environmentID())
        ->fetchEnvironment(std::move(callback));
}

void AFXAgentSystemManagementServer::fetchEnvironmentWithIDIsUpdated(const pf::Ref<AFXEnvironmentID>& environmentID, bool,
                                                                     AFXResultCallback<pf::Ref<AFXEnvironment>> callback) {
    // A null ID gets the missing-object error before the registry is consulted, because the
    // registry compares IDs by dereferencing them.
    if (!environmentID) return callback(afx_makeErrorOfMissingObjectOfKind("environment ID"));
    AFXEnvironmentApps::forEnvironmentID(environmentID)->fetchEnvironment(std::move(callback));
}

void AFXAgentSystemManagementServer::prepareWholeSystemForTerminationWithCallback(std::function<void(bool)> callback) {
    const auto factory = servicesFactory();
    // Without a services factory there is no interprocess adaptor, so there is no connected client
    // to refuse, and termination is allowed.
    if (!factory) return callback(true);
    factory->fetchInterprocessAdaptorForServiceNamed(
        std::string(interprocessServiceName()),
        [callback = std::move(callback)](const KTValueOrError<pf::Ref<AFXInterprocessAdaptor>>& adaptor) {
            // An adaptor of another kind casts to null and gets the same permissive answer as
            // having no adaptor.
            const auto server = std::dynamic_pointer_cast<AFXRegularInterprocessServerAdaptor>(adaptor.value());
            if (!server) return callback(true);  // nobody is connected through it to refuse
            server->prepareForTermination(callback);
        });
}

void AFXAgentSystemManagementServer::fetchCurrentCustomerUpdated(bool, bool, const pf::Ref<AFXRunningApplication>&, std::int64_t,
                                                                 AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    // Only the currently signed-in customer is served. The update, destroy, running-application
    // and presentation arguments are not consulted.
    if (auto customer = AFXSignedInCustomer::current()) return callback(customer);
    callback(afx_makeErrorOfMissingObjectOfKind("signed-in customer"));
}

void AFXAgentSystemManagementServer::fetchCustomerWithID(const pf::Ref<AFXCustomerID>& customerID, bool,
                                                         AFXResultCallback<pf::Ref<AFXCustomer>> callback) {
    const auto customer = AFXSignedInCustomer::current();
    // A customer is returned only when someone is signed in and the requested ID equals that
    // customer's identifier. Any other ID, including a null one, gets the missing-object error.
    if (customer && customerID && customer->identifier()->isEqual(*customerID)) return callback(customer);
    callback(afx_makeErrorOfMissingObjectOfKind("customer"));
}

void AFXAgentSystemManagementServer::fetchUninstallerExecutableInfoWithType(
    std::int64_t uninstallType, AFXResultCallback<pf::Ref<AFXExecutableInfo>> callback) {
    // Only the desktop-client uninstall type (1) is known; every other type is answered as a
    // missing uninstaller.
    if (uninstallType != kDesktopClientUninstaller) return callback(afx_makeErrorOfMissingObjectOfKind("uninstaller"));
    const auto client = AFXPickBestDesktopClientURL();
    // Each step can come up empty: no client URL, no bundle at that URL, or no executable in the
    // bundle. Any gap ends at the desktop-client missing-object error.
    const auto bundle = client ? pf::Bundle::bundleWithURL(*client) : nullptr;
    const auto executable = bundle ? bundle->executablePath() : std::nullopt;
    if (!executable) return callback(afx_makeErrorOfMissingObjectOfKind("desktop client"));
    // The uninstaller is the client's own executable, run with the single --uninstall argument.
    callback(AFXExecutableInfo::makeWithPathArguments(*executable, {kUninstallArgument}));
}
