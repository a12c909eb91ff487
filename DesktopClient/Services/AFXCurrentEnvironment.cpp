/*
 * Reads and writes the current environment ID in the standard user defaults, and announces real
 * changes to other programs.
 */
#include "DesktopClient/Services/AFXCurrentEnvironment.h"

#include "DesktopClient/Services/AFXDesktopClientAnnouncements.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

pf::Ref<AFXEnvironmentID> AFXCurrentEnvironment::environmentID() {
    // The stored string is converted by AFXEnvironmentID, so what an absent or unreadable value
    // turns into is decided there.
    return AFXEnvironmentID::environmentWithUserDefaultsValue(
        afx_standardUserDefaults()->stringForKey(kCurrentEnvironmentKey));
}

bool AFXCurrentEnvironment::change(const pf::Ref<AFXEnvironment>& environment,
                                   pf::Ref<pf::Error>* error) {
    KT_PARAMETER_ASSERT_TEXT(environment != nullptr && environment->identifier() != nullptr,
                             "environment.identifier");
    const pf::Ref<AFXEnvironmentID> before = environmentID();
    const pf::Ref<AFXEnvironmentID>& identifier = environment->identifier();
    // The value is written even when it is unchanged. A failed write returns false before any
    // comparison or announcement happens.
    if (!afx_standardUserDefaults()->setObject(pf::Value(identifier->userDefaultsValue()),
                                               kCurrentEnvironmentKey, error))
        return false;
    if (before->isEqual(*identifier))
        return true;
    KT_LOG_INFO("Current environment is now %@", pf::Value(identifier));
    pf::Ref<pf::Error> announcementError;
    // A failed announcement is only logged. The change is already recorded, so true is still
    // returned.
    if (!AFXDesktopClientAnnouncements::postCurrentEnvironmentChanged(environment,
                                                                      &announcementError))
        KT_LOG_ERROR("Did fail to announce the current environment: %@", announcementError);
    return true;
}
