/*
 * Declares the method names and the two interfaces that the tests and the peer program share, and
 * builds the object that serves the test interface. A TestServiceDelegate is set on a listener.
 * For each new connection it exports testServiceInterface with the one object made by
 * makeTestService, so every connection of that listener shares the same TestServiceState. Handlers
 * that touch count or held take the state's mutex; echo handlers only bump an atomic. kHang parks
 * its Reply in held, so the call stays pending for as long as the state keeps it.
 */
#pragma once

// The interfaces and the exported object that the IPC tests and their peer program share.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Class.h"
#include "Platform/Foundation/Error.h"
#include "Platform/IPC/Connection.h"
#include "Platform/IPC/Endpoint.h"
#include "Platform/IPC/ExportedObject.h"
#include "Platform/IPC/Interface.h"
#include "Platform/IPC/Listener.h"
#include "Platform/IPC/ListenerDelegate.h"

namespace pf::test {

inline constexpr const char* kEcho = "echo:reply:";                  // any property list, answered as is
inline constexpr const char* kStrictEcho = "strictEcho:reply:";      // strings only
inline constexpr const char* kRequiredEcho = "requiredEcho:reply:";  // any property list but nil
inline constexpr const char* kHang = "hang:reply:";                  // never answered while the process lives
inline constexpr const char* kCallBack = "callBack:endpoint:reply:"; // calls ping on the endpoint, answers its reply
inline constexpr const char* kCount = "count:";                      // one-way; counted
inline constexpr const char* kTotal = "totalWithReply:";             // the count so far
inline constexpr const char* kProcessID = "processIDWithReply:";     // the serving process
inline constexpr const char* kNumberAsText = "numberAsText:reply:";  // answers a number where text is declared
inline constexpr const char* kPing = "ping:reply:";                  // exported by the endpoint's side

// Each addMethod gives the argument count, then the reply count; the one-way kCount gives only its
// argument count.
inline Interface testServiceInterface() {
    Interface interface("TestService");
    interface.addMethod(kEcho, 1, 1);
    // In setClasses and setRequired, the third argument picks the answer (true) or the arguments
    // (false). Here it is false, so strictEcho restricts its argument to strings.
    interface.addMethod(kStrictEcho, 1, 1).setClasses(kStrictEcho, 0, false, ClassSet(Class::string()));
    interface.addMethod(kRequiredEcho, 1, 1).setRequired(kRequiredEcho, 0, false);
    interface.addMethod(kHang, 1, 1);
    // Argument 1 must be an Endpoint, which the kCallBack handler below takes out with
    // objectAs<Endpoint>.
    interface.addMethod(kCallBack, 2, 1).setClasses(kCallBack, 1, false, ClassSet(Endpoint::staticClass()));
    interface.addMethod(kCount, 1);
    interface.addMethod(kTotal, 0, 1);
    interface.addMethod(kProcessID, 0, 1);
    // The class is declared for the answer, but the handler echoes the argument unchanged, so a
    // number argument produces an answer outside the declared class.
    interface.addMethod(kNumberAsText, 1, 1).setClasses(kNumberAsText, 0, true, ClassSet(Class::string()));
    return interface;
}

// The interface for calls in the other direction: the kCallBack handler uses it to call ping on
// the endpoint it was given.
inline Interface callbackInterface() {
    Interface interface("Callback");
    interface.addMethod(kPing, 1, 1);
    return interface;
}

// What the test service keeps between calls.
struct TestServiceState {
    // Guards count and held; echoes is atomic, so the echo handlers take no lock.
    std::mutex mutex;
    long count = 0;
    std::atomic<long> echoes{0};
    std::vector<Reply> held;  // answers kept unanswered by kHang
    bool announceHang = false;  // print "hanging" on standard output when a kHang call arrives
};

inline std::shared_ptr<ExportedObject> makeTestService(const std::shared_ptr<TestServiceState>& state) {
    auto object = std::make_shared<ExportedObject>();
    // kEcho and kRequiredEcho both add to echoes; kStrictEcho and kNumberAsText do not.
    object->on(kEcho, [state](const Array& arguments, Reply reply) {
        state->echoes.fetch_add(1);
        reply({arguments[0]});
    });
    object->on(kRequiredEcho, [state](const Array& arguments, Reply reply) {
        state->echoes.fetch_add(1);
        reply({arguments[0]});
    });
    object->on(kStrictEcho, [](const Array& arguments, Reply reply) { reply({arguments[0]}); });
    object->on(kNumberAsText, [](const Array& arguments, Reply reply) { reply({arguments[0]}); });
    // The reply is stored, never called. "hanging" is printed after the push, so a reader who sees
    // it knows the reply is already held.
    object->on(kHang, [state](const Array&, Reply reply) {
        std::lock_guard lock(state->mutex);
        state->held.push_back(std::move(reply));
        if (state->announceHang) {
            std::printf("hanging\n");
            std::fflush(stdout);
        }
    });
    // One-way, so Reply is ignored. For example, count(3) then count(4) makes a later kTotal
    // answer 7.
    object->on(kCount, [state](const Array& arguments, Reply) {
        std::lock_guard lock(state->mutex);
        state->count += arguments[0].int64Value();
    });
    object->on(kTotal, [state](const Array&, Reply reply) {
        std::lock_guard lock(state->mutex);
        reply({state->count});
    });
    object->on(kProcessID, [](const Array&, Reply reply) { reply({static_cast<std::int64_t>(::getpid())}); });
    // The ping answer's handler captures back, which keeps the connection alive until the answer
    // comes and then invalidates it there. If ping fails, the caller gets a text reply starting
    // "callback failed:" instead of an error.
    object->on(kCallBack, [](const Array& arguments, Reply reply) {
        auto endpoint = arguments[1].objectAs<Endpoint>();
        auto back = Connection::makeWithEndpoint(endpoint);
        back->setRemoteInterface(callbackInterface());
        back->resume();
        back->remoteProxy([reply](Ref<Error> error) { reply({"callback failed: " + error->localizedDescription()}); })
            .call(kPing, {arguments[0]}, [reply, back](Array answer) {
                reply({answer[0]});
                back->invalidate();
            });
    });
    return object;
}

// Accepts every connection with the test service exported.
class TestServiceDelegate : public ListenerDelegate {
public:
    explicit TestServiceDelegate(std::shared_ptr<TestServiceState> state = std::make_shared<TestServiceState>())
        : state_(std::move(state)), object_(makeTestService(state_)) {}

    // The connection is configured and resumed before true is returned. Every connection is
    // accepted, so accepted_ counts all of them.
    bool shouldAcceptNewConnection(Listener&, const Ref<Connection>& connection) override {
        connection->setExportedInterface(testServiceInterface());
        connection->setExportedObject(object_);
        connection->resume();
        ++accepted_;
        return true;
    }
    const std::shared_ptr<TestServiceState>& state() const { return state_; }
    int accepted() const { return accepted_.load(); }

private:
    std::shared_ptr<TestServiceState> state_;
    std::shared_ptr<ExportedObject> object_;
    std::atomic<int> accepted_{0};
};

}  // namespace pf::test
