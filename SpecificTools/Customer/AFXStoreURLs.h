#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/URL.h"
#include "Platform/System/Bundle.h"
#include "SpecificTools/Customer/AFXCustomer.h"
#include "SpecificTools/Errors/AFXStoreRedirectURLs.h"

// How the store's web pages and the desktop client's commands are addressed: redirect
// pages on the store's web host (AFXStoreWebHostURL) carrying the program's and the
// customer's context in their query (AFXStoreRedirectURLs, which also has the desktop
// client's download page, afx_customerURLOnDownloadQuorix), and custom-scheme URLs the
// desktop client handles.
// Thread rule: stateless free functions, callable from any thread.

inline constexpr std::string_view AFXURLSchemeAgent = "quorix";
inline constexpr std::string_view AFXURLSchemeDesktopClient = "quorixdiscovery";
inline constexpr std::string_view AFXURLCommandLaunchUIManagementServiceObsolete = "launch-menu-bar-for-ui-management";
inline constexpr std::string_view AFXURLCommandRestoreIntegrityObsolete = "restore-system-integrity";
inline constexpr std::string_view AFXURLCommandRestoreIntegrity = "restore_system_integrity";
inline constexpr std::string_view AFXURLCommandLaunchApp = "launch";
inline constexpr std::string_view AFXURLCommandSignIn = "system/sign_in";
inline constexpr std::string_view AFXURLCommandRenewSubscription = "renew_subscription";
inline constexpr std::string_view AFXURLCommandOpenPreferences = "open_preferences";
inline constexpr std::string_view AFXURLCommandOpenAppsDiscovery = "open_collection";

// The customer context a redirect page is opened with.
// Value type.
struct AFXCustomerURLInfo {
    pf::Ref<AFXCustomer> customer;
    std::string accessToken;
};

// The desktop client's update feed, "com.quorix.DesktopClient.xml" on the update host, with
// "beta=1" when the shared default "AllowBetaInternalUpdates" is on and "test=1" when
// "AllowTestInternalUpdates" is (in that order).
pf::URL afx_internalUpdatesFeedURL();

// The URL of the string with the context items added to its query, every value
// percent-encoded with the query character set: "product"=Quorix, "os" (the system
// version), "lang" (up to three preferred languages, joined by ","); in the desktop
// client (or a program without bundle identifier) "version", elsewhere "vendorAppName"
// (the program's bundle name); with a customer "activationStatus" (its state's web text),
// "email" and "access_token" (each when not empty). None when the string is no URL.
std::optional<pf::URL> afx_requestURLForURLString(std::string_view URLString, const std::optional<AFXCustomerURLInfo>& info);
// The same for a given program bundle.
std::optional<pf::URL> afx_requestURLForURLString(std::string_view URLString, const std::optional<AFXCustomerURLInfo>& info,
                                                  const pf::Bundle& program);

// The redirect pages.
pf::URL afx_customerURLOnViewMyAccount(const std::optional<AFXCustomerURLInfo>& info);
pf::URL afx_customerURLOnRenewSubscription(const std::optional<AFXCustomerURLInfo>& info);
pf::URL afx_customerURLOnSpecialOffer(const std::optional<AFXCustomerURLInfo>& info);
pf::URL afx_customerURLOnCreateNewAccount();
pf::URL afx_customerURLOnSignInWithFacebook();
pf::URL afx_customerURLOnSignInWithGooglePlus();
pf::URL afx_onlineHelpURL();
pf::URL afx_siteApplicationsURL();
pf::URL afx_customerURLOnRestoreCredentialsWithEmail(std::string_view email);

// "<scheme>://<command>" with one query item per argument, in order, values percent-encoded.
pf::URL afx_customSchemeURLWithScheme(std::string_view scheme, std::string_view command, const AFXURLArguments& arguments);
pf::URL afx_launchUIManagementServiceURL();
pf::URL afx_restoreIntegrityURL();
pf::URL afx_openPreferencesURL();
// quorixdiscovery://open_collection?collection_id=<n or 0>[&app_id=][&sender_domain=][&sender=]
pf::URL afx_openAppsDiscoveryURLForCollection(std::optional<std::uint64_t> collectionID, std::optional<std::uint64_t> appID,
                                              const std::optional<std::string>& senderDomain,
                                              const std::optional<std::string>& sender);
pf::URL afx_openAppsDiscoveryURLWithDomain(const std::optional<std::string>& senderDomain);
