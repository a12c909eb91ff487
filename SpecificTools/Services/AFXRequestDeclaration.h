#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "SpecificTools/Services/AFXFields.h"
#include "SpecificTools/Services/AFXManagementOperations.h"
#include "Toolkit/FoundationExtensions/KTAssert.h"

template <class Operation>
struct AFXOperationTraits;
template <class Service_, class... Parameter>
struct AFXOperationTraits<void (Service_::*)(Parameter...)> {
    using Service = Service_;
    using Parameters = std::tuple<std::remove_cvref_t<Parameter>...>;
    static constexpr std::size_t count = sizeof...(Parameter);
};

template <class T>
inline constexpr bool afx_isFunction = false;
template <class... A>
inline constexpr bool afx_isFunction<std::function<void(A...)>> = true;

// What a management request is, declared once next to its class:
//   using Declaration = AFXRequestDeclaration<&AFXAppsManagementService::installVendorApp,
//       AFXInstallVendorAppResponse,
//       AFXField<"app", &AFXInstallVendorAppRequest::app>,
//       AFXField<"shouldLaunch", &AFXInstallVendorAppRequest::shouldLaunch, true>,
//       AFXField<"installationIdentifier", &AFXInstallVendorAppRequest::installationIdentifier>>;
// The service operation it performs; the response it is answered with; its fields, which
// carry the operation's arguments in order. A request that reports progress declares its
// report class too (AFXReportingRequestDeclaration): the operation's progress handler, an
// argument of type std::function, takes the report's fields in order.
//
// The operation's last argument, when there is one more argument than fields (and progress
// handler), is its completion; its shape decides the answer:
//   AFXResultCallback<T>      a value or an error: the value is the response's one field;
//   AFXErrorCallback          an error, or success with an empty response;
//   std::function<void(A...)> the response's fields, in order (none for AFXDoneCallback);
// without a completion the request is answered at once with an empty response.
//
// From this follow the client's call (send), the server's dispatch (perform: the request's
// performOnService through AFXDeclaredRequest) and the reflection of the request's fields.
// Thread rule: a type; send and perform run on the caller's queue and answer on the queues
// the answer arrives on.
template <auto Operation, class Response_, class Report_, class... Field>
struct AFXRequestDeclarationOf {
    using Traits = AFXOperationTraits<decltype(Operation)>;
    using Service = typename Traits::Service;
    using Response = Response_;
    using Report = Report_;
    using Fields = AFXFields<Field...>;
    using Result = AFXInterprocessRequest::Result;
    using ReportHandler = AFXInterprocessRequest::ReportHandler;
    using ResponseHandler = AFXInterprocessRequest::ResponseHandler;

    static constexpr std::size_t kArguments = Traits::count;
    static constexpr bool kReports = !std::is_void_v<Report>;
    static constexpr bool kAnswers = kArguments == Fields::count + kReports + 1;
    static_assert(kAnswers || kArguments == Fields::count + kReports,
                  "a request declares one field per argument of its operation");

    template <std::size_t I>
    using Argument = std::tuple_element_t<I, typename Traits::Parameters>;

    static const pf::Class* reportClass() {
        if constexpr (kReports)
            return &Report::staticClass();
        else
            return nullptr;
    }

    // --- Serving side ------------------------------------------------------------------

    // Calls the operation on the service with the request's fields and answers once.
    template <class Request>
    static void perform(const Request& request, AFXBaseService& service,
                        ReportHandler reportHandler, ResponseHandler responseHandler) {
        if constexpr (!kReports)
            KT_PARAMETER_ASSERT_TEXT(reportHandler == nullptr, "nil == reportHandler");
        auto* target = afx::management::serviceFor<Service>(service, request, responseHandler);
        if (!target)
            return;
        if constexpr (kAnswers) {
            callOperation(*target, request, reportHandler, std::move(responseHandler),
                          std::make_index_sequence<kArguments>{});
        } else {
            callOperation(*target, request, reportHandler, nullptr,
                          std::make_index_sequence<kArguments>{});
            afx::management::answerNow<Response>(responseHandler);
        }
    }

    // --- Client side -------------------------------------------------------------------

    // Sends a request of the class with the operation's arguments (fields, progress handler,
    // completion, in the operation's order) through `client`, and turns the answer back into
    // the completion's arguments.
    template <class Request, class Client, class... Arguments>
    static void send(Client& client, Arguments&&... arguments) {
        static_assert(sizeof...(Arguments) == kArguments, "the operation's arguments, in order");
        auto all = std::forward_as_tuple(std::forward<Arguments>(arguments)...);
        auto respond = responder(all);
        auto request = client.template makeRequestOfClass<Request>();
        if (!request)
            return respond(afx::management::servicesFactoryGone());
        assignFields(*request, all, std::make_index_sequence<kArguments>{});
        client.performRequest(request, reportHandlerFor(all), std::move(respond));
    }

private:
    // Where the progress handler stands among the operation's arguments.
    static constexpr std::size_t reportIndex() {
        if constexpr (kReports)
            return firstFunctionIndex(std::make_index_sequence<kArguments>{});
        else
            return kArguments;
    }
    template <std::size_t... I>
    static constexpr std::size_t firstFunctionIndex(std::index_sequence<I...>) {
        std::size_t index = kArguments;
        ((index == kArguments && afx_isFunction<Argument<I>> ? (index = I, 0) : 0), ...);
        return index;
    }
    static constexpr bool isField(std::size_t i) {
        return i != reportIndex() && !(kAnswers && i == kArguments - 1);
    }
    static constexpr std::size_t fieldIndex(std::size_t i) { return i > reportIndex() ? i - 1 : i; }

    template <class Request, std::size_t... I>
    static void callOperation(Service& target, const Request& request,
                              const ReportHandler& reportHandler, ResponseHandler responseHandler,
                              std::index_sequence<I...>) {
        (target.*Operation)(argument<I>(request, reportHandler, responseHandler)...);
    }

    template <std::size_t I, class Request>
    static decltype(auto) argument(const Request& request, const ReportHandler& reportHandler,
                                   ResponseHandler& responseHandler) {
        if constexpr (kReports && I == reportIndex())
            return reportsTo(static_cast<Argument<I>*>(nullptr), reportHandler);
        else if constexpr (kAnswers && I == kArguments - 1)
            return answerTo(static_cast<Argument<I>*>(nullptr), std::move(responseHandler));
        else
            return (request.*Fields::template At<fieldIndex(I)>::member);
    }

    // The progress handler the operation gets: each call becomes a report.
    template <class... A>
    static std::function<void(A...)> reportsTo(std::function<void(A...)>*,
                                               ReportHandler reportHandler) {
        return [reportHandler](A... values) {
            if (!reportHandler)
                return;  // the sender wants no progress
            auto report = pf::make<Report>();
            Report::Fields::assign(*report, values...);
            reportHandler(report);
        };
    }

    template <class T>
    static AFXResultCallback<T> answerTo(AFXResultCallback<T>*, ResponseHandler responseHandler) {
        return afx::management::answerValue<Response, T>(
            std::move(responseHandler),
            [](Response& response, const T& value) { Response::Fields::assign(response, value); });
    }
    static AFXErrorCallback answerTo(AFXErrorCallback*, ResponseHandler responseHandler) {
        return afx::management::answerErrorOrEmpty<Response>(std::move(responseHandler));
    }
    template <class... A>
    static std::function<void(A...)> answerTo(std::function<void(A...)>*,
                                              ResponseHandler responseHandler) {
        return [responseHandler = std::move(responseHandler)](A... values) {
            auto response = pf::make<Response>();
            if constexpr (sizeof...(A) > 0)
                Response::Fields::assign(*response, values...);
            responseHandler(pf::Ref<AFXInterprocessResponse>(response));
        };
    }

    template <class Request, class All, std::size_t... I>
    static void assignFields(Request& request, All& all, std::index_sequence<I...>) {
        (assignField<I>(request, all), ...);
    }
    template <std::size_t I, class Request, class All>
    static void assignField(Request& request, All& all) {
        if constexpr (isField(I))
            request.*Fields::template At<fieldIndex(I)>::member = std::get<I>(all);
    }

    template <class All>
    static ReportHandler reportHandlerFor(All& all) {
        if constexpr (kReports) {
            return afx::management::reportsOfClass<Report>(
                [handler = std::get<reportIndex()>(all)](const Report& report) {
                    if (handler)
                        std::apply(handler, Report::Fields::values(report));
                });
        } else {
            return nullptr;
        }
    }

    // The handler of the answer: calls the operation's completion with what came back.
    template <class All>
    static ResponseHandler responder(All& all) {
        if constexpr (kAnswers)
            return responderFor(std::get<kArguments - 1>(all));
        else
            return [](const Result&) {};  // the answer is not waited for
    }
    template <class T>
    static ResponseHandler responderFor(AFXResultCallback<T> callback) {
        return [callback = std::move(callback)](const Result& result) {
            if (callback)
                callback(afx::management::valueOfResponse<Response, T>(
                    result,
                    [](const Response& response) { return response.*Fields0<Response>::member; }));
        };
    }
    static ResponseHandler responderFor(AFXErrorCallback callback) {
        return [callback = std::move(callback)](const Result& result) {
            if (callback)
                callback(result.error());
        };
    }
    template <class... A>
    static ResponseHandler responderFor(std::function<void(A...)> callback) {
        return [callback = std::move(callback)](const Result& result) {
            if (!callback)
                return;
            if constexpr (sizeof...(A) == 0) {
                callback();
            } else if (const auto response = afx::management::responseOf<Response>(result)) {
                std::apply(callback, Response::Fields::values(*response));
            } else {
                callback(std::remove_cvref_t<A>{}...);  // an error: the completion's defaults
            }
        };
    }

    template <class Message>
    using Fields0 = typename Message::Fields::template At<0>;
};

template <auto Operation, class Response, class... Field>
using AFXRequestDeclaration = AFXRequestDeclarationOf<Operation, Response, void, Field...>;

template <auto Operation, class Response, class Report, class... Field>
using AFXReportingRequestDeclaration =
    AFXRequestDeclarationOf<Operation, Response, Report, Field...>;
