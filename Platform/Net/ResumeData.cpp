/*
 * Encodes ResumeData as a keyed archive of a dictionary, and decodes it back under strict checks.
 * decode() wraps decodeArchive so that any exception becomes a CannotResumeDownload error through
 * refuse(). decodeArchive unarchives with limits on bytes, depth and elements, allowing only
 * dictionaries, strings and numbers. It then checks the version, URL, headers, validators and
 * partial file in that order, stopping at the first failure. The static checks on validators and
 * URLs are shared with callers.
 */
#include "Platform/Net/ResumeData.h"

#include <algorithm>
#include <exception>

#include "Platform/Foundation/ClassSet.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Net/URLError.h"

namespace pf {

namespace {

// The error is filled only when a pointer is given: CannotResumeDownload, with the reason as
// failure reason and an optional underlying error. The result is always false.
bool refuse(Ref<Error>* error, std::string reason, Ref<Error> underlying = nullptr) {
    if (error) {
        Dictionary userInfo{
            {Value(ErrorKey::LocalizedDescription), Value(urlErrorDescription(URLErrorCode::CannotResumeDownload))},
            {Value(ErrorKey::LocalizedFailureReason), Value(std::move(reason))}};
        if (underlying) userInfo.set(Value(ErrorKey::UnderlyingError), Value(std::move(underlying)));
        *error = Error::make(std::string(kURLErrorDomain),
                             static_cast<std::int64_t>(URLErrorCode::CannotResumeDownload), std::move(userInfo));
    }
    return false;
}

const std::string* stringAt(const Dictionary& dictionary, std::string_view key) {
    return dictionary[key].string();
}

// These caps bound the lengths and counts that decode accepts.
constexpr std::size_t kMaxValidatorLength = 256;
constexpr std::size_t kMaxURLLength = 8192;
constexpr std::size_t kMaxPathLength = 4096;
constexpr std::size_t kMaxHeaderFields = 64;
constexpr std::size_t kMaxHeaderFieldLength = 8192;

std::optional<ResumeData> decodeArchive(const Data& data, Ref<Error>* error);

}  // namespace

// Examples: "\"abc\"" is usable. "W/\"abc\"" fails because it does not begin with a quote, so weak
// tags are refused. "\"a b\"" fails on the space (0x20). Bytes of 0x80 and up pass. "\"\"" has an
// empty inner part and passes.
bool ResumeData::isUsableEntityTag(std::string_view tag) {
    if (tag.size() < 2 || tag.size() > kMaxValidatorLength || tag.front() != '"' || tag.back() != '"') return false;
    const std::string_view inner = tag.substr(1, tag.size() - 2);
    return std::all_of(inner.begin(), inner.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x21 && u <= 0x7e && c != '"') || u >= 0x80;
    });
}

bool ResumeData::isUsableDate(std::string_view date) {
    // Space is allowed, but tab, CR and LF are not, so a date cannot break a header line.
    return !date.empty() && date.size() <= kMaxValidatorLength && std::all_of(date.begin(), date.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return u >= 0x20 && u <= 0x7e;
           });
}

bool ResumeData::isResumableURL(const URL& url) {
    return url.scheme() == "https" && !url.host().empty();
}

// The keys must match those read in decodeArchive. A request without a time-out is stored as -1,
// which decoding then ignores.
Data ResumeData::encoded() const {
    Dictionary headers;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) headers.set(Value(name), Value(value));
    Dictionary archive{
        {Value("version"), Value(kVersion)},
        {Value("url"), Value(request.url().absoluteString())},
        {Value("method"), Value(request.httpMethod())},
        {Value("headers"), Value(std::move(headers))},
        {Value("timeout"), Value(request.timeoutInterval().value_or(-1.0))},
        {Value("entityTag"), Value(entityTag)},
        {Value("lastModified"), Value(lastModified)},
        {Value("partialFile"), Value(partialFile)},
        {Value("bytesReceived"), Value(bytesReceived)},
        {Value("expectedLength"), Value(expectedLength)},
    };
    return KeyedArchiver::archivedData(Value(std::move(archive)));
}

std::optional<ResumeData> ResumeData::decode(const Data& data, Ref<Error>* error) {
    // The catches keep the promise that decode reports failure as an error and never throws.
    try {
        return decodeArchive(data, error);
    } catch (const std::exception& exception) {
        refuse(error, std::string("The resume data could not be read: ") + exception.what());
    } catch (...) {
        refuse(error, "The resume data could not be read.");
    }
    return std::nullopt;
}

namespace {

std::optional<ResumeData> decodeArchive(const Data& data, Ref<Error>* error) {
    if (data.empty()) {
        refuse(error, "The resume data is empty.");
        return std::nullopt;
    }
    ArchiveLimits limits;
    // 1 MiB, with depth 4, is room for the root dictionary holding a headers dictionary of
    // strings.
    limits.maxBytes = 1 << 20;
    limits.maxDepth = 4;
    limits.maxElements = 4096;
    Ref<Error> decodeError;
    const Value root = KeyedUnarchiver::unarchivedValue(
        ClassSet{&Class::dictionary(), &Class::string(), &Class::number()}, data.span(), &decodeError, limits);
    const Dictionary* archive = root.dictionary();
    if (!archive) {
        // decodeError is passed on only here, when the archive did not give a dictionary.
        refuse(error, "The resume data is not an archive of a dictionary.", decodeError);
        return std::nullopt;
    }
    if ((*archive)["version"].int64Value() != ResumeData::kVersion) {
        refuse(error, "The resume data has an unknown version.");
        return std::nullopt;
    }
    const std::string* urlText = stringAt(*archive, "url");
    // The length is checked before any URL parsing.
    const auto url = urlText && urlText->size() <= kMaxURLLength ? URL::fromString(*urlText) : std::nullopt;
    if (!url || !ResumeData::isResumableURL(*url)) {
        refuse(error, "The resume data has no https URL.");
        return std::nullopt;
    }
    ResumeData result;
    result.request.setURL(*url);
    if (const std::string* method = stringAt(*archive, "method")) result.request.setHTTPMethod(*method);
    if (const Dictionary* headers = (*archive)["headers"].dictionary()) {
        // Too many fields refuses the whole archive, while a single bad entry below is skipped
        // quietly.
        if (headers->size() > kMaxHeaderFields) {
            refuse(error, "The resume data has too many header fields.");
            return std::nullopt;
        }
        for (const auto& [name, value] : *headers) {
            const std::string* field = name.string();
            const std::string* text = value.string();
            if (!field || !text || field->size() + text->size() > kMaxHeaderFieldLength) continue;
            // Arguments are value first, then field name.
            result.request.setValueForHTTPHeaderField(*text, *field);
        }
    }
    const double timeout = (*archive)["timeout"].doubleValue();
    // A zero, negative or missing time-out leaves the request's default in place.
    if (timeout > 0) result.request.setTimeoutInterval(timeout);
    if (const std::string* tag = stringAt(*archive, "entityTag")) result.entityTag = *tag;
    if (const std::string* date = stringAt(*archive, "lastModified")) result.lastModified = *date;
    // Empty validators pass. Only those present must be usable, and hasValidator() is not required
    // here.
    if ((!result.entityTag.empty() && !ResumeData::isUsableEntityTag(result.entityTag)) ||
        (!result.lastModified.empty() && !ResumeData::isUsableDate(result.lastModified))) {
        refuse(error, "The resume data has a validator no server sends.");
        return std::nullopt;
    }
    if (const std::string* path = stringAt(*archive, "partialFile")) result.partialFile = *path;
    result.bytesReceived = (*archive)["bytesReceived"].int64Value();
    // A missing expected length becomes -1, "unknown".
    result.expectedLength = (*archive)["expectedLength"].number() ? (*archive)["expectedLength"].int64Value() : -1;
    // The path must be absolute, bounded and free of NUL bytes, and bytesReceived must not be
    // negative. Where the file lies is not checked here.
    if (result.bytesReceived < 0 || result.partialFile.empty() || result.partialFile.front() != '/' ||
        result.partialFile.size() > kMaxPathLength || result.partialFile.find('\0') != std::string::npos) {
        refuse(error, "The resume data names no partial file.");
        return std::nullopt;
    }
    return result;
}

}  // namespace

}  // namespace pf
