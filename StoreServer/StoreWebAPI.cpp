/*
 * Turns StoreServer requests into the store's JSON API. install opens and seeds a StoreDatabase,
 * starts a statsd receiver and builds a StoreCatalogue. It then registers one server handler per
 * kRoutes row, plus four admin handlers. Every route handler goes through Impl::dispatch, which
 * checks the row's body limit, resolves a Bearer token to a customer on customer-only rows and
 * reads the body into a Call before it calls the row's handler. Handlers share the Impl (database,
 * receiver, catalogue) through a raw pointer, so the StoreWebAPI that owns it must outlive every
 * handler call.
 */
#include "StoreServer/StoreWebAPI.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>
#include <regex>
#include <string_view>

#include "Platform/System/Encoding.h"
#include "StoreServer/StoreCatalogue.h"

namespace store {

namespace {

// Form bodies carry only sign-in fields; this is the cap dispatch enforces on the two form routes.
constexpr std::size_t kFormBodyLimit = 16 * 1024;
// Caps both a POST /events body and the decoded bytes of a track call's data; a 70 KiB event body
// answers 413 body_too_large.
constexpr std::size_t kEventBodyLimit = 64 * 1024;
// Deepest nesting dispatch accepts while parsing a JSON body; forty nested arrays go over it and
// answer malformed_json.
constexpr std::size_t kJSONDepthLimit = 32;

// Customer rows make dispatch require a known Bearer auth token before the handler runs.
enum class Access { Anyone, Customer };
// Decides how dispatch reads the body: ignored, form-decoded into Call::form, or parsed into
// Call::json.
enum class Body { None, Form, JSON };

// What a handler gets: the request with its body already read, and the customer when the
// route is for signed-in customers.
struct Call {
    // Refers to the server's request, so a Call lives only for one dispatch.
    const StoreRequest& request;
    // Filled only on Body::Form rows; a repeated name keeps every value.
    std::multimap<std::string, std::string> form;
    // Null unless the row reads JSON; then it holds the parsed body, never a discarded value,
    // because dispatch refuses those.
    nlohmann::json json;
    // Set only on Access::Customer rows, where dispatch refuses the call while it stays empty; the
    // handlers of those rows dereference it without a check.
    std::optional<StoreCustomer> customer;
};

using Handler = void (*)(StoreWebAPI::Impl& api, const Call& call, StoreResponse& response);

// Exact paths are escaped into a regular expression by exactPattern at install; Pattern paths go
// to the server as written.
enum class Match { Exact, Pattern };

struct Route {
    std::string_view method;
    std::string_view path;  // the whole path, or a regular expression over it (Match::Pattern)
    Match match;
    Access access;
    Body body;
    // Bodies longer than this answer 413; zero means any non-empty body is refused, as on every
    // GET row.
    std::size_t maxBodyBytes;
    Handler handler;
};

void answerJSON(StoreResponse& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.contentType = "application/json";
    // Compact output; invalid UTF-8 in a string is replaced instead of making dump throw.
    response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes the API's one error shape; status 404 gives {"errors":[{"status":"404",…}]} with the
// status as a string.
void answerError(StoreResponse& response, int status, std::string_view code, std::string_view title) {
    answerJSON(response, status,
               {{"errors", nlohmann::json::array({{{"status", std::to_string(status)}, {"code", code}, {"title", title}}})}});
}

// Value of one hexadecimal digit in either case, or -1 so the caller can reject the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte. Nothing on malformed
// escapes.
std::optional<std::string> formDecode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%') {
            // Needs two characters after the '%': for "%4", i is 0, i+2 is 2 and the size is 2, so
            // the text is refused.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%2B" gives 2*16+11 = 43, a literal '+', unlike a raw '+', which became a space
            // above.
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Splits on '&' and then on the first '=', decoding the name and the value separately so that an
// encoded "%26" or "%3D" stays inside a value. Empty pairs as in "a&&b" are skipped, a pair
// without '=' gets an empty value, and one bad escape anywhere fails the whole form.
std::optional<std::multimap<std::string, std::string>> parseForm(std::string_view body) {
    std::multimap<std::string, std::string> fields;
    while (!body.empty()) {
        const std::size_t end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        // The last pair has no '&' after it, so the rest becomes empty and the loop ends.
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        auto name = formDecode(pair.substr(0, equals));
        auto value = formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!name || !value) return std::nullopt;
        fields.emplace(std::move(*name), std::move(*value));
    }
    return fields;
}

// A missing name gives an empty string, which the sign-in handlers treat as a missing field; for a
// repeated name, find returns one of its values.
std::string formValue(const Call& call, const std::string& name) {
    auto found = call.form.find(name);
    return found == call.form.end() ? std::string() : found->second;
}

// The customer as a resource with backendID as its id; the token route answers with it.
nlohmann::json customerJSON(const StoreCustomer& customer) {
    return {{"type", "customer"},
            {"id", customer.backendID},
            {"attributes",
             {{"email", customer.email},
              {"name", customer.name},
              {"subscription_state", customer.subscriptionState},
              {"subscription_expiration", customer.subscriptionExpiration}}}};
}

}  // namespace

struct StoreWebAPI::Impl {
    StoreServer* server = nullptr;
    std::unique_ptr<StoreDatabase> database;
    std::unique_ptr<StoreStatsdReceiver> statsd;
    std::unique_ptr<StoreCatalogue> catalogue;

    void dispatch(const Route& route, const StoreRequest& request, StoreResponse& response);
    void answerSignIn(StoreDatabase::SignIn outcome, const StoreCustomer& customer, StoreResponse& response);
};

namespace {

// Each endpoint's base_url is the server's own base URL plus its API path, so a client reading the
// manifest comes back to this server.
void endpointsManifest(StoreWebAPI::Impl& api, const Call&, StoreResponse& response) {
    const std::string base = api.server->baseURL();
    auto endpoint = [&](std::string_view id, const std::string& path) {
        return nlohmann::json{{"data",
                               {{"type", "endpoint"},
                                {"id", id},
                                {"attributes", {{"base_url", base + path}, {"self_sufficient", false}}}}}};
    };
    answerJSON(response, 200,
               {{"data",
                 {{"type", "endpoints_manifest"},
                  {"id", "development"},
                  {"attributes", {{"name", "Development Store"}}},
                  {"relationships",
                   {{"endpoints", nlohmann::json::array({endpoint("customer", "/api/customer/"),
                                                         endpoint("store", "/api/store/"),
                                                         endpoint("reporting", "/api/reporting/"),
                                                         endpoint("recommendations", "/api/recommendations/")})}}}}}});
}

// Both fields must be non-empty; the database check and the answer for each outcome are left to
// answerSignIn.
void authToken(StoreWebAPI::Impl& api, const Call& call, StoreResponse& response) {
    const std::string email = formValue(call, "email");
    const std::string password = formValue(call, "password");
    if (email.empty() || password.empty()) {
        answerError(response, 400, "missing_fields", "An e-mail and a password are required");
        return;
    }
    StoreCustomer customer;
    api.answerSignIn(api.database->customerWithPassword(email, password, &customer), customer, response);
}

void authByAccessToken(StoreWebAPI::Impl& api, const Call& call, StoreResponse& response) {
    const std::string accessToken = formValue(call, "access_token");
    if (accessToken.empty()) {
        answerError(response, 400, "missing_fields", "An access token is required");
        return;
    }
    StoreCustomer customer;
    // An unknown access token answers 404 invalid_token here rather than the 401 that answerSignIn
    // would give; Blocked and Accepted still go through answerSignIn.
    const auto outcome = api.database->customerWithAccessToken(accessToken, &customer);
    if (outcome == StoreDatabase::SignIn::UnknownCredentials) {
        answerError(response, 404, "invalid_token", "The access token is not known");
        return;
    }
    api.answerSignIn(outcome, customer, response);
}

// call.customer is set because this row is Access::Customer and dispatch refuses calls without
// one.
void customerInfo(StoreWebAPI::Impl&, const Call& call, StoreResponse& response) {
    answerJSON(response, 200, {{"data", customerJSON(*call.customer)}});
}

void customerIdentity(StoreWebAPI::Impl&, const Call& call, StoreResponse& response) {
    answerJSON(response, 200,
               {{"data",
                 {{"type", "customer_identity"},
                  {"id", call.customer->backendID},
                  {"attributes", {{"email", call.customer->email}, {"name", call.customer->name}}}}}});
}

// Only a JSON object is kept, so "[1, 2]" parses but answers 400 invalid_event. The stored text is
// the compact re-dump with the caller's user-agent, and the answer is 201 with the new id as a
// string.
void intakeEvent(StoreWebAPI::Impl& api, const Call& call, StoreResponse& response) {
    if (!call.json.is_object()) {
        answerError(response, 400, "invalid_event", "An event is a JSON object");
        return;
    }
    const std::int64_t id = api.database->addEvent(call.json.dump(), call.request.header("user-agent"));
    answerJSON(response, 201, {{"data", {{"type", "event"}, {"id", std::to_string(id)}}}});
}

// The public analytics service's track call: "data" is the Base64 of {"event": …,
// "properties": {…}}. It answers "1" when it took the event and "0" when it could not read it.
void trackForAnalyticsService(StoreWebAPI::Impl& api, const Call& call, StoreResponse& response) {
    // Starts as the refusal, so every early return below answers 200 with "0".
    response.status = 200;
    response.contentType = "text/plain";
    response.body = "0";
    // The query read as a form, like the service does: a "+" left unencoded is a space.
    const std::size_t question = call.request.target.find('?');
    const auto query = parseForm(question == std::string::npos ? std::string_view() : std::string_view(call.request.target).substr(question + 1));
    // A default iterator fills in when the query failed; it is never compared, because the next
    // line returns first.
    const auto data = query ? query->find("data") : decltype(query->find("data")){};
    if (!query || data == query->end()) return;
    const std::optional<pf::Data> bytes = pf::base64Decode(data->second);
    // Undecodable Base64 answers "0", and so do decoded bytes over the same cap as POST /events.
    if (!bytes || bytes->size() > kEventBodyLimit) return;
    // Parsed without exceptions: unreadable JSON becomes a discarded value, which is_object
    // rejects.
    const nlohmann::json event = nlohmann::json::parse(bytes->stringView(), nullptr, false);
    if (!event.is_object() || !event.contains("event") || !event["event"].is_string() || !event.contains("properties") ||
        !event["properties"].is_object()) {
        return;
    }
    // Wrapped as {"track": …} so that these entries stand apart from POST /events bodies in the
    // one event list.
    api.database->addEvent(nlohmann::json{{"track", event}}.dump(), call.request.header("user-agent"));
    response.body = "1";
}

// StoreCatalogue builds the JSON from the server's base URL on each request.
void catalogue(StoreWebAPI::Impl& api, const Call&, StoreResponse& response) {
    response.status = 200;
    response.contentType = "application/json";
    response.body = api.catalogue->catalogueJSON(api.server->baseURL());
}

// "/api/store/v3/apps/<ID>": the app with its versions and resources.
void catalogueApp(StoreWebAPI::Impl& api, const Call& call, StoreResponse& response) {
    // Takes the text after the last '/', which the route's pattern leaves as one non-empty
    // segment.
    const std::string_view text = std::string_view(call.request.path).substr(call.request.path.rfind('/') + 1);
    std::int64_t appID = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), appID);
    // The whole segment must be a positive decimal. "12x" stops before the end, "0" is not
    // positive, and a number too large for int64 sets an error. Each of these answers 404, like an
    // ID the catalogue has no JSON for.
    const auto answer = problem == std::errc() && end == text.data() + text.size() && appID > 0
                            ? api.catalogue->appJSON(appID, api.server->baseURL())
                            : std::nullopt;
    if (!answer) {
        answerError(response, 404, "app_not_found", "The store has no app with this ID");
        return;
    }
    response.status = 200;
    response.contentType = "application/json";
    response.body = *answer;
}

// Replaces the five characters that could open a tag or end an attribute value, so "A<b>&C"
// becomes "A&lt;b&gt;&amp;C".
std::string escapeHTML(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The page the desktop-client errors send the user to: it offers the desktop client's
// archive of this store. A program that sends its name ("vendorAppName", as the client's
// redirect URLs do) is named on the page.
void desktopClientDownloadPage(StoreWebAPI::Impl&, const Call& call, StoreResponse& response) {
    // vendorAppName is escaped before it enters the page; without it the page gives the general
    // sentence.
    const std::string_view vendorApp = call.request.queryValue("vendorAppName");
    const std::string reason = vendorApp.empty()
                                   ? "Quorix installs and updates the apps of your subscription."
                                   : "You need Quorix to use " + escapeHTML(vendorApp) + ".";
    response.status = 200;
    response.contentType = "text/html; charset=utf-8";
    response.body =
        "<!DOCTYPE html>\n<html lang=\"en\">\n"
        "<head><meta charset=\"utf-8\"><title>Download Quorix</title></head>\n"
        "<body>\n<h1>Download Quorix</h1>\n<p>" +
        reason +
        "</p>\n<p><a id=\"download\" href=\"/com.quorix.DesktopClient/Quorix.zip\">Download "
        "Quorix</a>, "
        "open the archive and move Quorix to your Applications folder.</p>\n</body>\n</html>\n";
}

// The store's routes.
const Route kRoutes[] = {
    {"GET", "/endpoints.json", Match::Exact, Access::Anyone, Body::None, 0, endpointsManifest},
    {"GET", "/download-desktop-client", Match::Exact, Access::Anyone, Body::None, 0, desktopClientDownloadPage},
    {"POST", "/api/customer/v3/auth_token", Match::Exact, Access::Anyone, Body::Form, kFormBodyLimit, authToken},
    {"POST", "/api/customer/v3/auth_by_access_token", Match::Exact, Access::Anyone, Body::Form, kFormBodyLimit,
     authByAccessToken},
    {"GET", "/api/customer/v3/token", Match::Exact, Access::Customer, Body::None, 0, customerInfo},
    {"GET", "/api/customer/v3/customer", Match::Exact, Access::Customer, Body::None, 0, customerIdentity},
    {"POST", "/events", Match::Exact, Access::Anyone, Body::JSON, kEventBodyLimit, intakeEvent},
    {"GET", "/track/", Match::Exact, Access::Anyone, Body::None, 0, trackForAnalyticsService},
    {"GET", "/api/store/v3/catalog", Match::Exact, Access::Anyone, Body::None, 0, catalogue},
    {"GET", "/api/store/v3/apps/[^/]+", Match::Pattern, Access::Anyone, Body::None, 0, catalogueApp},
};

// Backslash-escapes each regular-expression metacharacter so that an exact path matches only
// itself: "/endpoints.json" becomes "/endpoints\.json", whose dot no longer matches any character.
std::string exactPattern(std::string_view path) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(std::string(path), special, R"(\$&)");
}

}  // namespace

// Maps each database outcome to an answer: 401 for unknown credentials, 403 for a blocked account,
// and, for an accepted one, a new auth token issued for the customer's e-mail and returned as the
// resource id.
void StoreWebAPI::Impl::answerSignIn(StoreDatabase::SignIn outcome, const StoreCustomer& customer, StoreResponse& response) {
    switch (outcome) {
        case StoreDatabase::SignIn::UnknownCredentials:
            answerError(response, 401, "invalid_credentials", "The e-mail or the password is wrong");
            return;
        case StoreDatabase::SignIn::Blocked:
            answerError(response, 403, "blocked", "The account is blocked");
            return;
        case StoreDatabase::SignIn::Accepted:
            break;
    }
    const std::string token = database->issueAuthToken(customer.email);
    answerJSON(response, 200,
               {{"data",
                 {{"type", "auth_token"},
                  {"id", token},
                  {"attributes", {{"customer_id", customer.backendID}, {"email", customer.email}}}}}});
}

// Runs the checks in a fixed order. The body size comes first, so an oversized body is never
// parsed. The customer check follows, so a caller without a valid token gets 401 before any body
// error. The body reading and the handler come last.
void StoreWebAPI::Impl::dispatch(const Route& route, const StoreRequest& request, StoreResponse& response) {
    if (request.body.size() > route.maxBodyBytes) {
        answerError(response, 413, "body_too_large", "The request body is too large");
        return;
    }
    // json starts as null and customer as empty; each stays so unless the row asks for it.
    Call call{request, {}, nullptr, std::nullopt};
    if (route.access == Access::Customer) {
        const std::string_view authorization = request.header("authorization");
        constexpr std::string_view kScheme = "Bearer ";
        // Only the "Bearer " scheme with its space is read; anything else leaves customer empty
        // and answers 401 with a WWW-Authenticate header.
        if (authorization.starts_with(kScheme)) {
            call.customer = database->customerWithAuthToken(authorization.substr(kScheme.size()));
        }
        if (!call.customer) {
            response.headers.emplace_back("WWW-Authenticate", "Bearer");
            answerError(response, 401, "not_signed_in", "A valid auth token is required");
            return;
        }
    }
    if (route.body == Body::Form) {
        auto form = parseForm(request.body);
        if (!form) {
            answerError(response, 400, "malformed_form", "The form cannot be read");
            return;
        }
        call.form = std::move(*form);
    } else if (route.body == Body::JSON) {
        bool tooDeep = false;
        call.json = nlohmann::json::parse(
            request.body,
            [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                if (static_cast<std::size_t>(depth) > kJSONDepthLimit) tooDeep = true;
                return !tooDeep;
            },
            false);
        if (tooDeep || call.json.is_discarded()) {
            answerError(response, 400, "malformed_json", tooDeep ? "The JSON nests too deeply" : "The JSON cannot be read");
            return;
        }
    }
    route.handler(*this, call, response);
}

StoreWebAPI::StoreWebAPI(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StoreWebAPI::~StoreWebAPI() = default;

// Builds the Impl in order: open the database (store.sqlite in the server's data directory by
// default), seed the customers, start the statsd receiver on the server's host, seed the
// catalogue, then build the StoreCatalogue over the database. Any failure returns nullptr, with
// error filled by the failing step, before a single handler is registered.
std::unique_ptr<StoreWebAPI> StoreWebAPI::install(StoreServer& server, const StoreWebAPIOptions& options,
                                                  pf::Ref<pf::Error>* error) {
    auto impl = std::make_unique<Impl>();
    impl->server = &server;
    const std::string databasePath =
        options.databasePath.empty() ? server.dataDirectory() + "/store.sqlite" : options.databasePath;
    impl->database = StoreDatabase::open(databasePath, error);
    if (!impl->database || !impl->database->seed(storeCustomerFixtures(), error)) return nullptr;
    impl->statsd = StoreStatsdReceiver::start(server.host(), options.statsdPort, error);
    if (!impl->statsd) return nullptr;
    if (!impl->database->seedCatalogue(storeCatalogueFixtures(), error)) return nullptr;
    // Declared after database in Impl, so it is destroyed before the database it is built over.
    impl->catalogue = std::make_unique<StoreCatalogue>(*impl->database, server.rootDirectory());

    // Handlers keep this raw pointer, and the Impl moves into the returned StoreWebAPI, so that
    // object must outlive the server's handler calls.
    Impl* api = impl.get();
    // route refers into kRoutes, a namespace-scope array, so capturing it by reference holds for
    // the whole program.
    for (const Route& route : kRoutes) {
        // The row's own limit is checked in dispatch, so that it too answers as JSON.
        server.addHandler(
            std::string(route.method), route.match == Match::Exact ? exactPattern(route.path) : std::string(route.path),
            [api, &route](const StoreRequest& request, StoreResponse& response) { api->dispatch(route, request, response); },
            std::max(route.maxBodyBytes, kStoreHandlerBodyLimit));
    }

    // Stored events are re-parsed so the list shows them as JSON objects next to their id and user
    // agent.
    server.addAdminHandler("GET", "/_events", [api](const StoreRequest&, StoreResponse& response) {
        nlohmann::json events = nlohmann::json::array();
        for (const auto& event : api->database->events()) {
            events.push_back({{"id", event.id},
                              {"event", nlohmann::json::parse(event.json, nullptr, false)},
                              {"userAgent", event.userAgent}});
        }
        answerJSON(response, 200, {{"count", events.size()}, {"events", events}});
    });
    // Clearing answers the same shape as a GET of an empty list.
    server.addAdminHandler("DELETE", "/_events", [api](const StoreRequest&, StoreResponse& response) {
        api->database->clearEvents();
        answerJSON(response, 200, {{"count", 0}, {"events", nlohmann::json::array()}});
    });
    // Reports the receiver's port so a test knows where to send its datagrams.
    server.addAdminHandler("GET", "/_statsd", [api](const StoreRequest&, StoreResponse& response) {
        answerJSON(response, 200, {{"port", api->statsd->port()}, {"lines", api->statsd->lines()}});
    });
    server.addAdminHandler("DELETE", "/_statsd", [api](const StoreRequest&, StoreResponse& response) {
        api->statsd->clear();
        answerJSON(response, 200, {{"port", api->statsd->port()}, {"lines", nlohmann::json::array()}});
    });
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<StoreWebAPI>(new StoreWebAPI(std::move(impl)));
}

// Both accessors return references into the Impl, which stay valid while this StoreWebAPI lives.
StoreDatabase& StoreWebAPI::database() const {
    return *impl_->database;
}

StoreStatsdReceiver& StoreWebAPI::statsdReceiver() const {
    return *impl_->statsd;
}

}  // namespace store
