#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "StoreServer/StoreError.h"

namespace store {

// A misbehaviour the store server shows on purpose for one path, so that clients can be
// tested against broken networks and servers:
//
//   Cut          send `afterBytes` bytes of the body, then close the connection
//   Stall        send `afterBytes` bytes (or, with `beforeHeaders`, nothing at all), then
//                go silent for `duration` (zero: until the server stops) and carry on
//   Status       answer `status` with a short text body instead of the resource
//   WrongLength  announce a Content-Length of the true length + `lengthDelta`: a positive
//                delta closes the connection after the real bytes, a negative one sends
//                only the announced (truncated) part
//   Drip         send the body `dripBytes` at a time with `duration` between the pieces
//   Substitute   answer a file request with the file at `substitute` (a path of the root)
//                instead, under the requested path: e.g. a vendor archive whose bundle was
//                changed after signing, for clients that must refuse a broken signature
//
// `headers` are extra header fields of the answer, whatever the kind (a Location with a
// 3xx status makes a redirect, a Content-Encoding labels the bytes as encoded). Names are
// tokens; values hold no line breaks.
// `times` limits the fault to that many requests (0: every request until it is cleared).
// Value type.
struct StoreFault {
    enum class Kind { Cut, Stall, Status, WrongLength, Drip, Substitute };

    Kind kind = Kind::Cut;
    std::uint64_t afterBytes = 0;
    bool beforeHeaders = false;
    std::chrono::milliseconds duration{0};
    int status = 500;
    std::int64_t lengthDelta = 0;
    std::size_t dripBytes = 1;
    unsigned times = 0;
    std::string substitute;
    std::vector<std::pair<std::string, std::string>> headers;

    static StoreFault cut(std::uint64_t afterBytes, unsigned times = 0);
    static StoreFault stall(std::uint64_t afterBytes, std::chrono::milliseconds duration = {}, unsigned times = 0);
    static StoreFault stallBeforeHeaders(std::chrono::milliseconds duration = {}, unsigned times = 0);
    static StoreFault answer(int status, unsigned times = 0);
    static StoreFault wrongLength(std::int64_t lengthDelta, unsigned times = 0);
    static StoreFault drip(std::size_t bytes, std::chrono::milliseconds interval, unsigned times = 0);
    static StoreFault substituteFile(std::string path, unsigned times = 0);

    // The JSON form the admin endpoint takes:
    //   {"path": "/a.zip", "kind": "cut", "afterBytes": 1000, "times": 3}
    //   {"path": "/old", "kind": "status", "status": 302, "headers": {"Location": "/new"}}
    // with the members named as above ("kind" one of "cut", "stall", "status",
    // "wrongLength", "drip", "substitute"; "duration" in milliseconds; "substitute" the
    // path of the file served instead). Unknown members are refused,
    // so a typo never silently installs a different fault. The path comes back in `path`.
    static std::optional<StoreFault> fromJSON(std::string_view json, std::string* path, pf::Ref<pf::Error>* error = nullptr);
    std::string toJSON(std::string_view path) const;

    static std::string_view kindName(Kind kind);
};

}  // namespace store
