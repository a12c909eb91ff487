#pragma once

#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Platform/Foundation/Error.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "SpecificTools/Interprocess/AFXInterprocessRequest.h"
#include "SpecificTools/Services/AFXBaseService.h"
#include "Toolkit/FoundationExtensions/KTLog.h"
#include "Toolkit/Helpers/ValueOrError/KTValueOrError.h"

// The shapes of the management services' completions, and the few steps every request of
// the catalogues repeats: on the serving side, finding the service interface and turning a
// completion into the response; on the client side, turning the response back into the
// completion's arguments.

template <class T>
using AFXResultCallback = std::function<void(const KTValueOrError<T>&)>;
using AFXErrorCallback = std::function<void(const pf::Ref<pf::Error>& error)>;  // null: success
using AFXDoneCallback = std::function<void()>;

namespace afx::management {

using Result = AFXInterprocessRequest::Result;
using ResponseHandler = AFXInterprocessRequest::ResponseHandler;

// --- Serving side ----------------------------------------------------------------------

// The service as the interface the request calls; null, with the request answered by the
// missing-service error, when the object serving the request's ID does not offer it.
template <class Service>
Service* serviceFor(AFXBaseService& service, const AFXInterprocessRequest& request,
                    const ResponseHandler& responseHandler) {
    auto* typed = dynamic_cast<Service*>(&service);
    if (!typed)
        responseHandler(
            afx_makeErrorOfMissingServiceNamed(service.className(), request.className()));
    return typed;
}

// A completion with a value or an error: the value goes into a new Response through `fill`.
template <class Response, class T, class Fill>
AFXResultCallback<T> answerValue(ResponseHandler responseHandler, Fill fill) {
    return [responseHandler = std::move(responseHandler),
            fill = std::move(fill)](const KTValueOrError<T>& result) {
        if (!result.hasValue())
            return responseHandler(result.error());
        auto response = pf::make<Response>();
        fill(*response, result.value());
        responseHandler(pf::Ref<AFXInterprocessResponse>(response));
    };
}

// A completion with an error or null: the error, or a new empty Response.
template <class Response>
AFXErrorCallback answerErrorOrEmpty(ResponseHandler responseHandler) {
    return [responseHandler = std::move(responseHandler)](const pf::Ref<pf::Error>& error) {
        if (error)
            return responseHandler(error);
        responseHandler(pf::Ref<AFXInterprocessResponse>(pf::make<Response>()));
    };
}

// A completion without arguments: a new empty Response.
template <class Response>
AFXDoneCallback answerEmpty(ResponseHandler responseHandler) {
    return [responseHandler = std::move(responseHandler)] {
        responseHandler(pf::Ref<AFXInterprocessResponse>(pf::make<Response>()));
    };
}

// An operation without completion is answered at once.
template <class Response>
void answerNow(const ResponseHandler& responseHandler) {
    responseHandler(pf::Ref<AFXInterprocessResponse>(pf::make<Response>()));
}

// What an operation answers when the serving object does not implement it: the
// missing-service error (which is logged), or, for a completion that takes no error, its
// arguments' defaults. The default body of every service operation.
inline void answerUnsupported(std::string_view service, std::string_view operation) {
    afx_makeErrorOfMissingServiceNamed(service, operation);
}
template <class T>
void answerUnsupported(std::string_view service, std::string_view operation, const AFXResultCallback<T>& callback) {
    const auto error = afx_makeErrorOfMissingServiceNamed(service, operation);
    if (callback)
        callback(error);
}
inline void answerUnsupported(std::string_view service, std::string_view operation, const AFXErrorCallback& callback) {
    const auto error = afx_makeErrorOfMissingServiceNamed(service, operation);
    if (callback)
        callback(error);
}
template <class... A>
void answerUnsupported(std::string_view service, std::string_view operation,
                       const std::function<void(A...)>& callback) {
    afx_makeErrorOfMissingServiceNamed(service, operation);
    if (callback)
        callback(std::remove_cvref_t<A>{}...);
}

// --- Client side -------------------------------------------------------------------------

// What an operation answers when its request cannot be made: the factory is gone.
inline pf::Ref<pf::Error> servicesFactoryGone() {
    return afx_makeErrorOfMissingServiceNamed("self as AFXServicesFactory",
                                              "make interprocess request");
}

// The response as its expected class; null for an error or a response of another class.
template <class Response>
pf::Ref<Response> responseOf(const Result& result) {
    return result.hasValue() ? std::dynamic_pointer_cast<Response>(result.value()) : nullptr;
}

// The value `get` reads from the response; an error passes through. A response of another
// class, or one without the value, is the missing-object error: another process sent it.
template <class Response, class T, class Get>
KTValueOrError<T> valueOfResponse(const Result& result, Get get) {
    if (!result.hasValue())
        return result.error();
    const auto response = std::dynamic_pointer_cast<Response>(result.value());
    if (!response)
        return afx_makeErrorOfMissingObjectOfKind(Response::staticClass().name());
    T value = get(*response);
    if (kt::detail::isNil(value))
        return afx_makeErrorOfMissingObjectOfKind(Response::staticClass().name() + " value");
    return value;
}

// A report handler that hands reports of the class to `handle` and drops any other: a
// service that sends another class misbehaves, and the caller's handler never sees it.
template <class Report, class Handle>
AFXInterprocessRequest::ReportHandler reportsOfClass(Handle handle) {
    return [handle = std::move(handle)](const pf::Ref<AFXBaseMutableModelObject>& report) {
        const auto typed = std::dynamic_pointer_cast<Report>(report);
        if (!typed) {
            KT_LOG_ERROR("Dropped report %@, expected a %@", pf::Value(report),
                         Report::staticClass().name());
            return;
        }
        handle(*typed);
    };
}

}  // namespace afx::management
