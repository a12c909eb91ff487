#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Data.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Net/URLRequest.h"

namespace pf {

// Where an interrupted download stands, as opaque bytes that outlive the process: the
// request, the validator of the representation being fetched (entity tag and/or
// Last-Modified date), the partial file and how many of its bytes are good.
//
// Wire form: a keyed archive of a property-list dictionary
//   {version: 1, url, method, headers: {name: value}, timeout, entityTag, lastModified,
//    partialFile, bytesReceived, expectedLength}
// (the time-out is -1 when the request had none, the expected length -1 when unknown).
// Resume data comes back from storage and from other processes, so decode() takes it as
// hostile: it refuses (with an error, never an exception) anything else, anything over its
// size limits, URLs that are not https, and validators that are not what a server may
// send (an entity tag or date with line breaks would otherwise end up in a header field).
// It never trusts the partial file's path: the session checks that it lies in its own
// download folder before touching it.
// Value type.
struct ResumeData {
    static constexpr std::int64_t kVersion = 1;

    URLRequest request;
    std::string entityTag;
    std::string lastModified;
    std::string partialFile;
    std::int64_t bytesReceived = 0;
    std::int64_t expectedLength = -1;

    // A download can resume only when the server named a validator for the bytes we have.
    bool hasValidator() const { return !entityTag.empty() || !lastModified.empty(); }

    // Validators that may be sent back in If-Range: a strong entity tag ("…" of visible
    // characters without quotes) and a date of printable ASCII, each of bounded length.
    static bool isUsableEntityTag(std::string_view tag);
    static bool isUsableDate(std::string_view date);
    // Only transfers over https resume: resume data cannot move a download to plain http.
    static bool isResumableURL(const URL& url);

    Data encoded() const;
    static std::optional<ResumeData> decode(const Data& data, Ref<Error>* error = nullptr);
};

}  // namespace pf
