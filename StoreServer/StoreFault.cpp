/*
 * Builds StoreFault values in three ways. The named factories set a kind, its parameters and
 * `times`. fromJSON parses an admin endpoint body and checks every member. toJSON writes a fault
 * back out for the admin listings. kKindNames is the one table between kinds and their JSON names,
 * used by kindName, fromJSON and toJSON. Each validation failure goes through fail, which sets an
 * InvalidFault error, and no fault is returned.
 */
#include "StoreServer/StoreFault.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace store {

namespace {

// Entries follow the enum's order; both directions of lookup are a linear scan over these six
// pairs.
constexpr std::pair<StoreFault::Kind, std::string_view> kKindNames[] = {
    {StoreFault::Kind::Cut, "cut"},
    {StoreFault::Kind::Stall, "stall"},
    {StoreFault::Kind::Status, "status"},
    {StoreFault::Kind::WrongLength, "wrongLength"},
    {StoreFault::Kind::Drip, "drip"},
    {StoreFault::Kind::Substitute, "substitute"},
};

// Always returns false so callers can end with it. When error is null only the false result
// reports the failure.
bool fail(pf::Ref<pf::Error>* error, std::string reason) {
    if (error) *error = storeError(StoreErrorCode::InvalidFault, "Invalid fault: " + reason);
    return false;
}

// Reads an unsigned integer member within [0, maximum].
bool readUnsigned(const nlohmann::json& value, std::string_view name, std::uint64_t maximum, std::uint64_t& out,
                  pf::Ref<pf::Error>* error) {
    // Accepts both integer forms nlohmann may store; negatives such as -5, floats such as 1.5,
    // booleans and strings all take the error branch.
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
    } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        out = static_cast<std::uint64_t>(value.get<std::int64_t>());
    } else {
        return fail(error, "\"" + std::string(name) + "\" must be a non-negative integer");
    }
    // Example: "status": 1000 against a maximum of 999 is refused here as too large.
    if (out > maximum) return fail(error, "\"" + std::string(name) + "\" is too large");
    return true;
}

// Only visible ASCII passes. Space, control bytes, DEL and every byte from 0x80 fail the range
// test whether char is signed or not. The listed separators are refused too, so a name cannot
// split or end a header line.
bool isFieldName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c > 0x20 && c < 0x7f && c != ':' && c != '"' && c != '(' && c != ')' && c != ',';
    });
}

// Empty values pass; only CR, LF and NUL are refused, so a value cannot begin a second header
// line.
bool isFieldValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

StoreFault StoreFault::cut(std::uint64_t afterBytes, unsigned times) {
    StoreFault fault;
    fault.kind = Kind::Cut;
    fault.afterBytes = afterBytes;
    fault.times = times;
    return fault;
}

StoreFault StoreFault::stall(std::uint64_t afterBytes, std::chrono::milliseconds duration, unsigned times) {
    StoreFault fault;
    fault.kind = Kind::Stall;
    fault.afterBytes = afterBytes;
    fault.duration = duration;
    fault.times = times;
    return fault;
}

// The handler waits before any header is written; afterBytes stays 0 and the provider skips the
// stall for this form.
StoreFault StoreFault::stallBeforeHeaders(std::chrono::milliseconds duration, unsigned times) {
    StoreFault fault = stall(0, duration, times);
    fault.beforeHeaders = true;
    return fault;
}

StoreFault StoreFault::answer(int status, unsigned times) {
    StoreFault fault;
    fault.kind = Kind::Status;
    fault.status = status;
    fault.times = times;
    return fault;
}

StoreFault StoreFault::wrongLength(std::int64_t lengthDelta, unsigned times) {
    StoreFault fault;
    fault.kind = Kind::WrongLength;
    fault.lengthDelta = lengthDelta;
    fault.times = times;
    return fault;
}

// A zero piece size becomes 1, so every drip piece carries at least one byte.
StoreFault StoreFault::drip(std::size_t bytes, std::chrono::milliseconds interval, unsigned times) {
    StoreFault fault;
    fault.kind = Kind::Drip;
    fault.dripBytes = bytes == 0 ? 1 : bytes;
    fault.duration = interval;
    fault.times = times;
    return fault;
}

StoreFault StoreFault::substituteFile(std::string path, unsigned times) {
    StoreFault fault;
    fault.kind = Kind::Substitute;
    fault.substitute = std::move(path);
    fault.times = times;
    return fault;
}

// A value missing from the table falls back to "cut".
std::string_view StoreFault::kindName(Kind kind) {
    for (const auto& [k, name] : kKindNames) {
        if (k == kind) return name;
    }
    return "cut";
}

std::optional<StoreFault> StoreFault::fromJSON(std::string_view json, std::string* path, pf::Ref<pf::Error>* error) {
    // Parses without exceptions, so malformed text gives a discarded value instead of throwing. A
    // valid top-level array, string or number is refused as well.
    const nlohmann::json document = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) {
        fail(error, "the body is not a JSON object");
        return std::nullopt;
    }
    StoreFault fault;
    bool haveKind = false;
    std::string faultPath;
    // One day in milliseconds: 24 × 3600 × 1000 = 86,400,000.
    constexpr std::uint64_t kMaxDuration = 24ull * 3600 * 1000;
    // nlohmann's default object keeps its keys sorted, so members are checked in alphabetical
    // order and the first bad one in that order names the error.
    for (const auto& [key, value] : document.items()) {
        std::uint64_t number = 0;
        if (key == "path") {
            if (!value.is_string() || value.get<std::string>().empty()) {
                fail(error, "\"path\" must be a non-empty string");
                return std::nullopt;
            }
            faultPath = value.get<std::string>();
        } else if (key == "kind") {
            if (!value.is_string()) {
                fail(error, "\"kind\" must be a string");
                return std::nullopt;
            }
            const std::string name = value.get<std::string>();
            // Names match exactly and with case: "Cut" is an unknown kind.
            for (const auto& [kind, kindName] : kKindNames) {
                if (name == kindName) {
                    fault.kind = kind;
                    haveKind = true;
                }
            }
            if (!haveKind) {
                fail(error, "unknown kind \"" + name + "\"");
                return std::nullopt;
            }
        } else if (key == "afterBytes") {
            // Any 64-bit count is taken; a Cut or Stall point past the body's end is never
            // reached, so the whole body is sent.
            if (!readUnsigned(value, key, std::numeric_limits<std::uint64_t>::max(), fault.afterBytes, error))
                return std::nullopt;
        } else if (key == "beforeHeaders") {
            if (!value.is_boolean()) {
                fail(error, "\"beforeHeaders\" must be a boolean");
                return std::nullopt;
            }
            fault.beforeHeaders = value.get<bool>();
        } else if (key == "duration") {
            if (!readUnsigned(value, key, kMaxDuration, number, error)) return std::nullopt;
            fault.duration = std::chrono::milliseconds(number);
        } else if (key == "status") {
            if (!readUnsigned(value, key, 999, number, error)) return std::nullopt;
            // Example: 99 passes readUnsigned but fails here, while 1000 already failed there.
            if (number < 100) {
                fail(error, "\"status\" must be between 100 and 999");
                return std::nullopt;
            }
            fault.status = static_cast<int>(number);
        } else if (key == "lengthDelta") {
            // Either sign is allowed. When sent, the announced length is clamped at zero.
            if (!value.is_number_integer()) {
                fail(error, "\"lengthDelta\" must be an integer");
                return std::nullopt;
            }
            fault.lengthDelta = value.get<std::int64_t>();
        } else if (key == "dripBytes") {
            // At most 1 << 20 = 1,048,576 bytes per piece; 0 is stored as 1, as the factory does.
            if (!readUnsigned(value, key, 1u << 20, number, error)) return std::nullopt;
            fault.dripBytes = number == 0 ? 1 : static_cast<std::size_t>(number);
        } else if (key == "headers") {
            if (!value.is_object()) {
                fail(error, "\"headers\" must be an object of strings");
                return std::nullopt;
            }
            // Pairs are appended in key order. Each name must be a token and each value a string
            // without CR, LF or NUL.
            for (const auto& [name, field] : value.items()) {
                if (!isFieldName(name) || !field.is_string() || !isFieldValue(field.get<std::string>())) {
                    fail(error, "\"headers\" must map field names to values without line breaks");
                    return std::nullopt;
                }
                fault.headers.emplace_back(name, field.get<std::string>());
            }
        } else if (key == "substitute") {
            // Only the leading slash is checked here. A missing file shows up per request as a 404
            // when serveFile opens it. Any kind may carry this member.
            if (!value.is_string() || !value.get<std::string>().starts_with("/")) {
                fail(error, "\"substitute\" must be a path of the root, starting with /");
                return std::nullopt;
            }
            fault.substitute = value.get<std::string>();
        } else if (key == "times") {
            // Bounded by unsigned's maximum so the cast below cannot truncate.
            if (!readUnsigned(value, key, std::numeric_limits<unsigned>::max(), number, error)) return std::nullopt;
            fault.times = static_cast<unsigned>(number);
        } else {
            fail(error, "unknown member \"" + key + "\"");
            return std::nullopt;
        }
    }
    // The required members are checked after the loop because they may appear anywhere in the
    // object.
    if (faultPath.empty()) {
        fail(error, "\"path\" is missing");
        return std::nullopt;
    }
    if (!haveKind) {
        fail(error, "\"kind\" is missing");
        return std::nullopt;
    }
    // A Substitute fault needs a target. Other kinds may carry one, but toJSON writes it only for
    // Substitute.
    if (fault.kind == Kind::Substitute && fault.substitute.empty()) {
        fail(error, "a substitute fault names its \"substitute\"");
        return std::nullopt;
    }
    // The path is handed out only on success; on failure *path is left untouched.
    if (path) *path = std::move(faultPath);
    return fault;
}

std::string StoreFault::toJSON(std::string_view path) const {
    // Every member is written, including those the kind ignores, so the listing shows the whole
    // state of the fault.
    nlohmann::json document{
        {"path", std::string(path)},
        {"kind", std::string(kindName(kind))},
        {"afterBytes", afterBytes},
        {"beforeHeaders", beforeHeaders},
        {"duration", static_cast<std::uint64_t>(duration.count())},
        {"status", status},
        {"lengthDelta", lengthDelta},
        {"dripBytes", dripBytes},
        {"times", times},
    };
    if (kind == Kind::Substitute) document["substitute"] = substitute;
    nlohmann::json fields = nlohmann::json::object();
    // Header pairs become object members, so a repeated name keeps its last value.
    for (const auto& [name, value] : headers) fields[name] = value;
    document["headers"] = std::move(fields);
    // Compact output. Invalid UTF-8 in any string is replaced instead of throwing.
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace store
