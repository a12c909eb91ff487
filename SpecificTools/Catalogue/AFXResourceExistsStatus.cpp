/*
 * Builds a status for a resource held at a storage URL and reports whether that URL still names
 * something on disk. The URL is the only reflected property and the only input to equality and
 * hashing, so equal statuses hash alike.
 */
#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"

#include <sys/stat.h>

KT_DEFINE_REFLECTED_CLASS(AFXResourceExistsStatus, AFXResourceStatus,
                          p.property("storageURL", &AFXResourceExistsStatus::storageURL_);)

pf::Ref<AFXResourceExistsStatus> AFXResourceExistsStatus::makeWithStorageURL(pf::URL storageURL) {
    auto status = pf::make<AFXResourceExistsStatus>();
    status->storageURL_ = std::move(storageURL);
    return status;
}

pf::URL AFXResourceExistsStatus::downloadedResourceURL() const {
    if (!storageURL_.isValid() || !storageURL_.isFileURL()) return {};
    struct stat info {};
    // Any entry that stat can reach counts, whether file or directory. A failed stat gives an
    // empty URL, and the check is repeated on every call.
    return ::stat(storageURL_.path().c_str(), &info) == 0 ? storageURL_ : pf::URL();
}

bool AFXResourceExistsStatus::isEqual(const pf::Object& other) const {
    const auto* status = dynamic_cast<const AFXResourceExistsStatus*>(&other);
    return status && status->storageURL_ == storageURL_;
}

std::size_t AFXResourceExistsStatus::hash() const { return pf::Value(storageURL_).hash(); }
