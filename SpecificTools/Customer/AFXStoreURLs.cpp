/*
 * Builds three kinds of URL: redirect pages on the store's web host, the desktop client's update
 * feed, and custom-scheme command URLs. redirectPage turns an optional customer context into query
 * items with customerItems and passes them to afx_storeRedirectPageURL. afx_requestURLForURLString
 * does the same for any URL string through afx_redirectURLForURLString. Custom-scheme URLs are
 * built as text by afx_customSchemeURLWithScheme. No state is kept between calls, but the update
 * feed reads two shared defaults on each call.
 */
#include "SpecificTools/Customer/AFXStoreURLs.h"

#include "Platform/System/UserDefaults.h"
#include "SpecificTools/AFXUserDefaults.h"
#include "SpecificTools/Customer/AFXCustomerAPI.h"
#include "SpecificTools/Errors/AFXStoreHosts.h"

namespace {

// The customer's context: "activationStatus" (its state's web text), "email" and
// "access_token", each only when there is one.
AFXURLArguments customerItems(const std::optional<AFXCustomerURLInfo>& info) {
    // Items are added in a fixed order: activationStatus, email, then access_token.
    AFXURLArguments items;
    // Without a customer, no items are added at all, even when an access token is set.
    if (!info || !info->customer)
        return items;
    // A subscription state with no web text adds no activationStatus item.
    if (auto status = AFXCustomerSubscriptionStateWebText(info->customer->subscriptionState())) {
        items.emplace_back("activationStatus", *status);
    }
    if (!info->customer->accountName().empty())
        items.emplace_back("email", info->customer->accountName());
    if (!info->accessToken.empty())
        items.emplace_back("access_token", info->accessToken);
    return items;
}

// The context defaults to none, so pages without a customer carry only the program's items.
pf::URL redirectPage(std::string_view path, const std::optional<AFXCustomerURLInfo>& info = std::nullopt) {
    return afx_storeRedirectPageURL(path, customerItems(info));
}

}  // namespace

pf::URL afx_internalUpdatesFeedURL() {
    const pf::URL feed = AFXStoreWebHostURL().byAppendingPathComponent("com.quorix.DesktopClient.xml");
    AFXURLArguments items;
    const auto defaults = afx_standardUserDefaults();
    // Beta is checked before test, so with both on the query reads "beta=1&test=1".
    if (defaults->boolForKey("AllowBetaInternalUpdates")) items.emplace_back("beta", "1");
    if (defaults->boolForKey("AllowTestInternalUpdates")) items.emplace_back("test", "1");
    // If the items cannot be appended, the bare feed URL is returned instead.
    return afx_URLByAppendingQueryItems(feed, items).value_or(feed);
}

std::optional<pf::URL> afx_requestURLForURLString(std::string_view URLString, const std::optional<AFXCustomerURLInfo>& info) {
    // Uses the main bundle, so the program context is that of the running program.
    return afx_requestURLForURLString(URLString, info, *pf::Bundle::mainBundle());
}

std::optional<pf::URL> afx_requestURLForURLString(std::string_view URLString, const std::optional<AFXCustomerURLInfo>& info,
                                                  const pf::Bundle& program) {
    return afx_redirectURLForURLString(URLString, customerItems(info), program);
}

pf::URL afx_customerURLOnViewMyAccount(const std::optional<AFXCustomerURLInfo>& info) { return redirectPage("view-account", info); }
pf::URL afx_customerURLOnRenewSubscription(const std::optional<AFXCustomerURLInfo>& info) {
    return redirectPage("renew-subscription", info);
}
pf::URL afx_customerURLOnSpecialOffer(const std::optional<AFXCustomerURLInfo>& info) { return redirectPage("special-offer", info); }
pf::URL afx_customerURLOnCreateNewAccount() { return redirectPage("create-new-account"); }
// The path already carries a query. The tests expect the context items to follow it after "&".
pf::URL afx_customerURLOnSignInWithFacebook() { return redirectPage("authorization?authService=facebook"); }
pf::URL afx_customerURLOnSignInWithGooglePlus() { return redirectPage("authorization?authService=google"); }
pf::URL afx_onlineHelpURL() { return redirectPage("online-help"); }
pf::URL afx_siteApplicationsURL() { return redirectPage("applications"); }

pf::URL afx_customerURLOnRestoreCredentialsWithEmail(std::string_view email) {
    // The email item is appended after the context items, and only when the email is not empty.
    const pf::URL page = redirectPage("password-retrieval");
    if (email.empty()) return page;
    // If appending fails, the page is returned without the email rather than failing.
    return afx_URLByAppendingQueryItems(page, {{"email", std::string(email)}}).value_or(page);
}

pf::URL afx_customSchemeURLWithScheme(std::string_view scheme, std::string_view command, const AFXURLArguments& arguments) {
    // The scheme and the command are joined unencoded; only the argument values go through
    // afx_queryStringWithItems.
    std::string text = std::string(scheme) + "://" + std::string(command);
    if (!arguments.empty())
        text += "?" + afx_queryStringWithItems(arguments);
    // Text that does not parse yields a default-constructed URL instead of an error.
    return pf::URL::fromString(text).value_or(pf::URL());
}

pf::URL afx_launchUIManagementServiceURL() {
    return afx_customSchemeURLWithScheme(AFXURLSchemeAgent, AFXURLCommandLaunchUIManagementServiceObsolete, {});
}

pf::URL afx_restoreIntegrityURL() {
    return afx_customSchemeURLWithScheme(AFXURLSchemeAgent, AFXURLCommandRestoreIntegrityObsolete, {});
}

pf::URL afx_openPreferencesURL() {
    return afx_customSchemeURLWithScheme(AFXURLSchemeDesktopClient, AFXURLCommandOpenPreferences, {});
}

pf::URL afx_openAppsDiscoveryURLForCollection(std::optional<std::uint64_t> collectionID, std::optional<std::uint64_t> appID,
                                              const std::optional<std::string>& senderDomain,
                                              const std::optional<std::string>& sender) {
    // collection_id is always present and first. It is "0" when there is no collection, so no
    // collection with app 217 gives "collection_id=0&app_id=217".
    AFXURLArguments arguments{{"collection_id", std::to_string(collectionID.value_or(0))}};
    if (appID) arguments.emplace_back("app_id", std::to_string(*appID));
    if (senderDomain) arguments.emplace_back("sender_domain", *senderDomain);
    if (sender) arguments.emplace_back("sender", *sender);
    return afx_customSchemeURLWithScheme(AFXURLSchemeDesktopClient, AFXURLCommandOpenAppsDiscovery, arguments);
}

pf::URL afx_openAppsDiscoveryURLWithDomain(const std::optional<std::string>& senderDomain) {
    // Only the sender domain is passed, so the result is "collection_id=0" followed by
    // sender_domain when one is given.
    return afx_openAppsDiscoveryURLForCollection(std::nullopt, std::nullopt, senderDomain, std::nullopt);
}
