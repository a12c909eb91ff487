#include "Platform/Net/ResumeData.h"

#include "Platform/Foundation/ClassSet.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Net/URLError.h"

namespace pf {

namespace {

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

}  // namespace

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
    if (data.empty()) {
        refuse(error, "The resume data is empty.");
        return std::nullopt;
    }
    ArchiveLimits limits;
    limits.maxBytes = 1 << 20;
    limits.maxDepth = 4;
    limits.maxElements = 4096;
    Ref<Error> decodeError;
    const Value root = KeyedUnarchiver::unarchivedValue(
        ClassSet{&Class::dictionary(), &Class::string(), &Class::number()}, data.span(), &decodeError, limits);
    const Dictionary* archive = root.dictionary();
    if (!archive) {
        refuse(error, "The resume data is not an archive of a dictionary.", decodeError);
        return std::nullopt;
    }
    if ((*archive)["version"].int64Value() != kVersion) {
        refuse(error, "The resume data has an unknown version.");
        return std::nullopt;
    }
    const std::string* urlText = stringAt(*archive, "url");
    const auto url = urlText ? URL::fromString(*urlText) : std::nullopt;
    if (!url || (url->scheme() != "https" && url->scheme() != "http")) {
        refuse(error, "The resume data has no HTTP URL.");
        return std::nullopt;
    }
    ResumeData result;
    result.request.setURL(*url);
    if (const std::string* method = stringAt(*archive, "method")) result.request.setHTTPMethod(*method);
    if (const Dictionary* headers = (*archive)["headers"].dictionary()) {
        for (const auto& [name, value] : *headers) {
            if (name.string() && value.string()) result.request.setValueForHTTPHeaderField(*value.string(), *name.string());
        }
    }
    const double timeout = (*archive)["timeout"].doubleValue();
    if (timeout > 0) result.request.setTimeoutInterval(timeout);
    if (const std::string* tag = stringAt(*archive, "entityTag")) result.entityTag = *tag;
    if (const std::string* date = stringAt(*archive, "lastModified")) result.lastModified = *date;
    if (const std::string* path = stringAt(*archive, "partialFile")) result.partialFile = *path;
    result.bytesReceived = (*archive)["bytesReceived"].int64Value();
    result.expectedLength = (*archive)["expectedLength"].number() ? (*archive)["expectedLength"].int64Value() : -1;
    if (result.bytesReceived < 0 || result.partialFile.empty() || result.partialFile.front() != '/') {
        refuse(error, "The resume data names no partial file.");
        return std::nullopt;
    }
    return result;
}

}  // namespace pf
