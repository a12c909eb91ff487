/*
 * Sends one auth-token request as a URL-encoded form POST and reduces the answer to a token or an
 * error for the callback. The network layer's outcome is checked first, and only a successful
 * exchange has its body parsed as JSON.
 */
#include "SpecificTools/Customer/AFXCustomerAPI.h"

#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/JSON/KTJSONDecoding.h"
#include "Toolkit/Helpers/JSON/KTJSONParser.h"

namespace {

// The operation name put into errors for every call of AFXFetchAuthToken, whichever subpath the
// URL names.
constexpr std::string_view kRequestID = "v3/auth_token";
// Answers are capped at 1 << 20 = 1,048,576 bytes.
constexpr std::int64_t kMaximumAnswerSize = 1 << 20;

}  // namespace

void AFXFetchAuthToken(const pf::URL& url, const AFXFormFields& fields, AFXAuthTokenCallback callback) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        // Names are written as given and only values are encoded:
        // {"email","a@b"},{"password","x&y"} gives "email=a%40b&password=x%26y".
        body += name + "=" + afx_percentEncodeQueryValue(value);
    }
    pf::URLRequest request(url, pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, AFXCustomerAPIAuthTokenTimeout);
    request.setHTTPMethod("POST");
    request.setHTTPBody(pf::Data::fromString(body));
    // A session of its own, which lets go of itself once the request is done.
    auto session = pf::URLSession::make();
    auto task = session->dataTaskWithRequest(
        request, [callback = std::move(callback)](const pf::Data& answer, const pf::Ref<pf::HTTPURLResponse>& response,
                                                  const pf::Ref<pf::Error>& networkError) {
            // A transport failure or refused status ends here with the customer form of the error,
            // and the body is not looked at.
            if (pf::Ref<pf::Error> error = afx_customerError(afx_interpretNetworkResponse(response, kRequestID, networkError))) {
                callback(error);
                return;
            }
            pf::Ref<pf::Error> error;
            const pf::Value json = KTJSONObjectWithText(answer.stringView(), &error);
            std::optional<std::string> token;
            if (!json.isNil()) {
                pf::Ref<KTJSONParser> parser = KTJSONParser::make(json);
                // A JSON value the parser will not take is replaced by an empty dictionary. The
                // key-path lookup then fails, and lastError names the reason.
                if (!parser) parser = KTJSONParser::make(pf::Dictionary());
                token = parser->stringForKeyPath("data.id");
                error = parser->lastError();
            }
            // Reached when the body was not JSON (the error comes from the JSON reader) and when
            // "data.id" was missing or not a string.
            if (!token) {
                KT_LOG_ERROR("Did fail to parse refresh token with error %@", error);
                callback(afx_makeServerResponseParsingErrorOnOperation(kRequestID, error));
                return;
            }
            callback(*token);
        });
    task->setMaximumBodySize(kMaximumAnswerSize);
    task->resume();
    // Called after resume, so the running task still finishes before the session lets go of
    // itself.
    session->finishTasksAndInvalidate();
}
