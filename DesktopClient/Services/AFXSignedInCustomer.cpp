/*
 * Keeps the signed-in customer in a per-user file and, where the Secret Service answers, its auth
 * token in the keyring instead, with the file holding the customer with an empty token. signIn
 * turns e-mail and password into credentials, asks the customer API for the account with the
 * bearer token, builds the customer from the answer, and hands it to keep, which stores, writes
 * and announces it before the callback sees it. current reads the file back and fills an empty
 * token from the Secret Service. signOut removes the file first, then any keyring token, then
 * announces that nobody is signed in.
 */
#include "DesktopClient/Services/AFXSignedInCustomer.h"

#include <filesystem>

#include "DesktopClient/Services/AFXDesktopClientAnnouncements.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Secrets/SecretService.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SearchPaths.h"
#include "SpecificTools/Customer/AFCustomerAuthByPassword.h"
#include "SpecificTools/Customer/AFXCustomerAPI.h"
#include "SpecificTools/Customer/AFXCustomerCredentials.h"
#include "SpecificTools/Customer/AFXCustomerSecureSerialization.h"
#include "SpecificTools/Customer/AFXCustomerSubscriptionStateValueTransformer.h"
#include "SpecificTools/Environment/AFXEndpointsManifest.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"

namespace {

constexpr double kRequestTimeout = 30;
// 1 << 20 bytes (1 MiB) is the most of the account answer the task reads; it is set on the task
// when the request is made.
constexpr std::int64_t kMaximumAnswerSize = 1 << 20;

// The account an auth token belongs to ("v3/token": {"data": {"id", "attributes": {…}}}).
pf::Ref<AFXCustomer> customerFromAnswer(const pf::Ref<AFXCustomerCredentials>& credentials, const pf::Data& body,
                                        pf::Ref<pf::Error>& error) {
    // A static value so that member can return a reference for a missing key or a non-dictionary,
    // and the reference stays valid after the lambda returns.
    static const pf::Value nil;
    auto member = [](const pf::Value& object, const char* key) -> const pf::Value& {
        // A value that is not a dictionary yields nil, so a chain such as data → attributes →
        // subscription_expiration ends at nil without a check at each step.
        return object.dictionary() ? (*object.dictionary())[key] : nil;
    };
    // When parsing fails, the error set here becomes the underlying error wrapped when the
    // required members are found missing.
    const pf::Value json = KTJSONObjectWithText(body.stringView(), &error);
    const pf::Value& data = member(json, "data");
    const pf::Value& attributes = member(data, "attributes");
    const pf::Value& expiration = member(attributes, "subscription_expiration");
    // Only a string "data.id" and a numeric "subscription_expiration" are required;
    // "subscription_state" is not checked, and AFXCustomerSubscriptionStateFromStoredText decides
    // what a missing one becomes.
    if (!member(data, "id").string() || !expiration.number()) {
        error = afx_makeServerResponseParsingErrorOnOperation(AFXCustomerAPICustomerInfoNeedySubpath, error);
        return nullptr;
    }
    AFXCustomer::Fields fields;
    // The identifier and token come from the credentials used for the request; only the backend
    // ID, the subscription state and the expiration come from the answer.
    fields.identifier = credentials->customerID();
    fields.backendID = *member(data, "id").string();
    fields.token = credentials->authToken();
    fields.subscriptionState = AFXCustomerSubscriptionStateFromStoredText(member(attributes, "subscription_state").stringView());
    fields.subscriptionExpirationDate = pf::Date(expiration.doubleValue());
    fields.machineInfo = AFXMachineInfo::current();
    return AFXCustomer::make(std::move(fields));
}

// Programs that follow the customer learn of the change; the change itself stands either way.
void announce(const pf::Ref<AFXCustomer>& customer) {
    // A failed announcement is only logged and returns nothing, so keep and signOut still report
    // success.
    pf::Ref<pf::Error> error;
    if (!AFXDesktopClientAnnouncements::postCurrentCustomerChanged(customer, &error))
        KT_LOG_ERROR("Did fail to announce the signed-in customer: %@", error);
}

// The customer as AFXCustomer::make takes it, with another token.
pf::Ref<AFXCustomer> withToken(const pf::Ref<AFXCustomer>& customer, std::string token) {
    // Copies every field but the token, so one customer can be written without its token (keep) or
    // given back the token looked up in the keyring (current).
    AFXCustomer::Fields fields;
    fields.identifier = customer->identifier();
    fields.backendID = customer->backendID();
    fields.token = std::move(token);
    fields.subscriptionState = customer->subscriptionState();
    fields.subscriptionExpirationDate = customer->subscriptionExpirationDate();
    fields.startNotificationDate = customer->startNotificationDate();
    fields.gracePeriodExpirationDate = customer->gracePeriodExpirationDate();
    fields.hasPaymentInfo = customer->hasPaymentInfo();
    fields.machineInfo = customer->machineInfo();
    return AFXCustomer::make(std::move(fields));
}

pf::SecretService::Attributes tokenAttributes(const pf::Ref<AFXCustomer>& customer) {
    // store, lookup and remove all build the same attributes from the customer's identifier, so
    // they reach the same keyring item.
    return {{"customer", customer->identifier()->userDefaultsKey()}};
}

// The obfuscated customer in the storage file: readable by the user only, which is all that
// protects a token kept in it.
bool writeStorage(const pf::Ref<AFXCustomer>& customer, pf::Ref<pf::Error>* error) {
    // The folder is made with its parents and mode 0700, and the file is written with mode 0600.
    const std::string path = AFXSignedInCustomer::storagePath();
    if (!pf::FileManager::createDirectory(std::filesystem::path(path).parent_path().string(), true,
                                          error, 0700))
        return false;
    return pf::writeFileAtomically(path, AFXCustomerGetSecureSerialization(customer), error, 0600);
}

}  // namespace

std::string AFXSignedInCustomer::storagePath() {
    // The logs folder is "$XDG_STATE_HOME/logs": the customer lives beside it, in the state home.
    const std::filesystem::path logs = pf::searchPath(pf::SearchPathDirectory::Logs, pf::UserDomainMask);
    // Two folders below the parent of the logs folder.
    return (logs.parent_path() / "Quorix" / "Customer").string();
}

pf::Ref<AFXCustomer> AFXSignedInCustomer::current() {
    // At most 1 << 20 bytes are read; a missing or unreadable file, or content that does not
    // deserialize, gives null, which callers take as nobody signed in.
    const auto data = pf::readFileContents(storagePath(), nullptr, 1 << 20);
    const auto customer = data ? AFXCustomerMakeFromSecureSerialization(*data) : nullptr;
    // A non-empty token means the token stayed in the file because no keyring took it, so the
    // customer is complete as read.
    if (!customer || !customer->token().empty())
        return customer;
    // The token was given to the Secret Service; without it the customer cannot be acted for.
    pf::Ref<pf::Error> error;
    auto token = pf::SecretService::lookup(kTokenSchema, tokenAttributes(customer), &error);
    // A missing or empty token gives null, but the file stays, so a later call can succeed once
    // the Secret Service answers again.
    if (!token || token->empty()) {
        KT_LOG_ERROR("Did fail to find the signed-in customer's token in the Secret Service: %@",
                     error);
        return nullptr;
    }
    return withToken(customer, std::move(*token));
}

bool AFXSignedInCustomer::keep(const pf::Ref<AFXCustomer>& customer, pf::Ref<pf::Error>* error) {
    pf::Ref<pf::Error> secretError;
    // The keyring is tried first: when it takes the token, the file gets the customer with an
    // empty token; when it does not, the file keeps the token.
    const bool inSecretService =
        pf::SecretService::store(kTokenSchema, tokenAttributes(customer), "Quorix customer token",
                                 customer->token(), &secretError);
    if (!inSecretService)
        KT_LOG_DEBUG("The customer's token is kept in its private file (no keyring: %@)",
                     secretError ? secretError->localizedDescription() : std::string("none answered"));
    // A failed write returns false and nothing is announced.
    if (!writeStorage(inSecretService ? withToken(customer, {}) : customer, error))
        return false;
    announce(customer);
    return true;
}

bool AFXSignedInCustomer::signOut(pf::Ref<pf::Error>* error) {
    const std::string path = storagePath();
    // No file means nobody is signed in: true, with no announcement.
    if (!pf::FileManager::fileExists(path))
        return true;
    // Read before removal, so that the keyring item's attributes can still be built from the
    // customer.
    const auto data = pf::readFileContents(path, nullptr, 1 << 20);
    const auto customer = data ? AFXCustomerMakeFromSecureSerialization(*data) : nullptr;
    // When removal fails, the keyring is left untouched and nothing is announced.
    if (!pf::FileManager::removeItem(path, error))
        return false;
    // A token in the Secret Service goes too; none is there unless one answers.
    if (customer && customer->token().empty())
        pf::SecretService::remove(kTokenSchema, tokenAttributes(customer));
    announce(nullptr);
    return true;
}

void AFXSignedInCustomer::signIn(const std::string& email, const std::string& password,
                                 const pf::Ref<AFXEnvironment>& environment, CustomerCallback callback) {
    const auto auth = AFCustomerAuthByPassword::make(email, password);
    AFXCustomerCredentials::makeWithCustomerAuth(
        *auth, environment, nullptr,
        [environment, callback = std::move(callback)](const KTValueOrError<pf::Ref<AFXCustomerCredentials>>& credentials) {
            // A credentials failure goes to the callback at once, and no account request is made.
            if (!credentials.hasValue()) return callback(afx_customerError(credentials.error()));
            const auto endpoint = environment->endpointsManifest()->endpointForCustomerAPI();
            pf::URLRequest request(endpoint->URLForSubpath(AFXCustomerAPICustomerInfoNeedySubpath),
                                   pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, kRequestTimeout);
            // The value comes first and the header name second in this call.
            request.setValueForHTTPHeaderField("Bearer " + credentials.value()->authToken(), "Authorization");
            auto task = pf::URLSession::shared()->dataTaskWithRequest(
                request, [credentials = credentials.value(), callback](const pf::Data& body,
                                                                        const pf::Ref<pf::HTTPURLResponse>& response,
                                                                        const pf::Ref<pf::Error>& networkError) {
                    // A transport failure or an unsuccessful status becomes a customer error here;
                    // when there is none, the body is parsed.
                    pf::Ref<pf::Error> error =
                        afx_customerError(afx_interpretNetworkResponse(response, AFXCustomerAPICustomerInfoNeedySubpath, networkError));
                    pf::Ref<AFXCustomer> customer = error ? nullptr : customerFromAnswer(credentials, body, error);
                    // A customer that cannot be kept is dropped, and the callback gets keep's
                    // error instead of it.
                    if (customer && !keep(customer, &error)) customer = nullptr;
                    if (customer) callback(customer);
                    else callback(error ? error : afx_makeErrorOfMissingObjectOfKind("customer"));
                });
            task->setMaximumBodySize(kMaximumAnswerSize);
            task->resume();
        });
}
