/*
 * Reads the extended attributes of one file into a name-to-data dictionary and writes such a
 * dictionary back onto another file. Reading lists the names into a fixed buffer and fetches each
 * value with a size query followed by a read, keeping only values read whole. Every call uses the
 * l-variants of the xattr functions, which act on a link itself rather than its target.
 */
#include "SpecificTools/AppInstallation/AFXAttributesStorage.h"

#include <sys/xattr.h>

#include <cstring>
#include <string>
#include <vector>

PF_DEFINE_CLASS(AFXAttributesStorage, pf::Object, )

namespace {

// The value of one attribute, or nothing when it can't be read whole (it changed size
// between the two calls, or the read failed).
std::optional<pf::Data> readWholeValue(const std::string& path, const char* name) {
    // A null buffer with size 0 asks only for the value's current length.
    const ssize_t size = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<std::uint8_t> value(static_cast<std::size_t>(size));
    const ssize_t read = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    // A value that grew between the two calls makes the read fail, and one that shrank returns
    // fewer bytes; either way it is left out. A zero-length value passes and is kept as empty
    // data.
    if (read != size) return std::nullopt;
    return pf::Data(std::move(value));
}

}  // namespace

AFXAttributesStorage::AFXAttributesStorage(pf::Dictionary attributesByName)
    : attributesByName_(std::move(attributesByName)) {}

pf::Ref<AFXAttributesStorage> AFXAttributesStorage::makeWithAttributesByName(pf::Dictionary attributesByName) {
    return pf::make<AFXAttributesStorage>(std::move(attributesByName));
}

pf::Ref<AFXAttributesStorage> AFXAttributesStorage::storageForURL(const pf::URL& url) {
    pf::Dictionary attributes;
    const std::string path = url.path();
    std::vector<char> names(kNameListCapacity);
    // An empty path is skipped; a list longer than the buffer makes llistxattr fail with -1, so
    // the loop never runs.
    const ssize_t length = path.empty() ? -1 : ::llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t offset = 0; length > 0 && offset < length;) {
        const char* name = names.data() + offset;
        // The list is NUL-separated names; strnlen stays within the returned length, so a last
        // name without a terminator cannot be read past.
        const std::size_t nameLength = ::strnlen(name, static_cast<std::size_t>(length - offset));
        offset += static_cast<ssize_t>(nameLength) + 1;
        if (nameLength == 0) continue;
        if (auto value = readWholeValue(path, name)) {
            attributes.set(pf::Value(std::string(name, nameLength)), pf::Value(std::move(*value)));
        }
    }
    return makeWithAttributesByName(std::move(attributes));
}

void AFXAttributesStorage::setAttributesForURL(const pf::URL& url) const {
    const std::string path = url.path();
    if (path.empty()) return;
    for (const auto& [key, value] : attributesByName_) {
        const pf::Data* bytes = value.data();
        // Entries whose key isn't a string or whose value isn't data are skipped. Flags 0 create
        // or replace the attribute, and the result is not checked, so a missing file gets nothing
        // and no error.
        if (!key.string() || !bytes) continue;
        ::lsetxattr(path.c_str(), std::string(*key.string()).c_str(), bytes->bytes(), bytes->size(), 0);
    }
}
