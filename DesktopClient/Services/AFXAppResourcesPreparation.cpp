/*
 * Downloads an app's icon and screenshots into a resources folder one at a time, then answers once
 * with the whole set. prepare builds a shared preparation object from resourcesToPrepare and calls
 * fetchNext. Each skip or download ends in didPrepare, which records the first error, advances the
 * shared index, reports progress and calls fetchNext again until the index passes the list. Files
 * already present as regular files are not downloaded again. Writes go through a descriptor on the
 * folder opened without following links, into a temporary file that is then renamed into place.
 */
#include "DesktopClient/Services/AFXAppResourcesPreparation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Platform/Foundation/UUID.h"
#include "Platform/IPC/FileDescriptor.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/SystemError.h"
#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXResource.h"
#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

// Seconds allowed for each resource request.
constexpr double kRequestTimeout = 30;

bool isListed(const pf::Array& identifiers, const std::string& identifier) {
    return std::any_of(identifiers.begin(), identifiers.end(), [&](const pf::Value& listed) {
        // Entries that are not strings never match.
        return listed.string() && *listed.string() == identifier;
    });
}

// The resources folder, held by a descriptor (made when missing; a link in its place is
// refused), so every file is made below the folder itself.
int openResourcesFolder(const std::string& folder, pf::Ref<pf::Error>* error) {
    // The folder is created first, so a missing folder is made rather than failing the open below.
    if (!pf::FileManager::createDirectory(folder, true, error))
        return -1;
    // O_NOFOLLOW makes the open fail when the folder's last component is a symbolic link.
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        pf::reportPOSIXError(error, errno, "Couldn't open", folder);
    return fd;
}

// Whether the folder holds a regular file (not a link) called `name`.
bool holdsFile(const std::string& folder, const std::string& name) {
    const pf::FileDescriptor fd(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // A folder that can't be opened counts as not holding the file, as does a name that is
    // missing, a link or not a regular file. In each of these cases the resource is downloaded.
    return fd.get() >= 0 && ::fstatat(fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

// Writes the bytes to a fresh temporary file of the folder and renames it to `name`, which
// replaces whatever entry was there (a planted link included) instead of writing through it.
bool writeResourceFile(const std::string& folder, const std::string& name, const pf::Data& body,
                       pf::Ref<pf::Error>* error) {
    const pf::FileDescriptor directory(openResourcesFolder(folder, error));
    if (directory.get() < 0)
        return false;
    // The random UUID in the hidden temporary name keeps concurrent writers apart. O_EXCL below
    // makes creation fail rather than reuse an existing entry.
    const std::string temporary = "." + name + "." + pf::UUID::random().string() + ".tmp";
    const pf::FileDescriptor file(
        pf::openBeneath(directory.get(), temporary, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (file.get() < 0)
        return pf::reportPOSIXError(error, errno, "Couldn't create a file in", folder);
    // Flushing before the rename means the final name only ever shows a fully written file.
    if (!pf::writeAll(file.get(), body.bytes(), body.size()) || ::fsync(file.get()) != 0 ||
        ::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
        // errno is saved before unlinkat can overwrite it, and the temporary file is removed so a
        // failure leaves no stray file.
        const int code = errno;
        ::unlinkat(directory.get(), temporary.c_str(), 0);
        return pf::reportPOSIXError(error, code, "Couldn't write", folder + "/" + name);
    }
    ::fsync(directory.get());
    return true;
}

}  // namespace

std::vector<pf::Ref<AFXCodedAppResource>> AFXAppResourcesPreparation::resourcesToPrepare(
    const AFXCodedApp& app) {
    std::vector<pf::Ref<AFXCodedAppResource>> resources;
    // A missing icon, or one of another class, is skipped.
    if (auto icon = std::dynamic_pointer_cast<AFXCodedAppResource>(app.iconResource()))
        resources.push_back(icon);
    const auto version = std::dynamic_pointer_cast<AFXCodedAppVersion>(app.pickAppVersion());
    // Without a version, or when the version lists no screenshot IDs, the list stays empty and
    // every screenshot of the app qualifies.
    const pf::Array listed = version ? version->screenshotResourcesIDs_ : pf::Array();
    std::vector<pf::Ref<AFXCodedAppResource>> screenshots;
    for (const pf::Value& member : app.resources_) {
        auto screenshot = std::dynamic_pointer_cast<AFXCodedScreenshotResource>(member.object());
        // A version that names its screenshots gets those; otherwise every screenshot of the app.
        if (screenshot && (listed.empty() || isListed(listed, screenshot->identifier())))
            screenshots.push_back(screenshot);
    }
    // Sorting by identifier fixes the download order: the icon first, then the screenshots in
    // identifier order, so IDs "b", "a" are fetched as "a", "b".
    std::sort(screenshots.begin(), screenshots.end(),
              [](const auto& a, const auto& b) { return a->identifier() < b->identifier(); });
    resources.insert(resources.end(), screenshots.begin(), screenshots.end());
    return resources;
}

void AFXAppResourcesPreparation::prepare(const pf::Ref<AFXCodedApp>& app,
                                         std::string resourcesFolder,
                                         std::function<void(double)> reportHandler,
                                         AFXResultCallback<pf::Set> callback) {
    // The object must be owned by a shared_ptr before fetchNext runs, because each download's
    // completion captures shared_from_this. That capture is what keeps the object alive until the
    // final callback.
    std::shared_ptr<AFXAppResourcesPreparation> preparation(
        new AFXAppResourcesPreparation(resourcesToPrepare(*app), std::move(resourcesFolder),
                                       std::move(reportHandler), std::move(callback)));
    preparation->fetchNext();
}

AFXAppResourcesPreparation::AFXAppResourcesPreparation(
    std::vector<pf::Ref<AFXCodedAppResource>> resources, std::string folder,
    std::function<void(double)> reportHandler, AFXResultCallback<pf::Set> callback)
    : resources_(std::move(resources)),
      folder_(std::move(folder)),
      reportHandler_(std::move(reportHandler)),
      callback_(std::move(callback)) {}

std::string AFXAppResourcesPreparation::fileName(const AFXCodedAppResource& resource) {
    const pf::URL& url = resource.downloadURL();
    const std::string extension = url.pathExtension();
    // The extension is kept only if it is 1 to 8 letters or digits. A URL ending in image.png
    // gives the identifier plus ".png", while an extension of nine characters or one containing a
    // hyphen is dropped, leaving the bare identifier.
    const bool plainExtension = !extension.empty() && extension.size() <= 8 &&
                                std::all_of(extension.begin(), extension.end(), [](char c) {
                                    return std::isalnum(static_cast<unsigned char>(c));
                                });
    return AFXResourceIdentifierForURL(url) + (plainExtension ? "." + extension : "");
}

void AFXAppResourcesPreparation::fetchNext() {
    pf::Ref<AFXCodedAppResource> resource;
    {
        std::lock_guard lock(mutex_);
        if (next_ < resources_.size())
            resource = resources_[next_];
    }
    // Once past the last resource, the callback gets the first recorded error if there is one.
    // Otherwise it gets the set of every resource in the list.
    if (!resource) {
        pf::Set prepared;
        for (const auto& each : resources_)
            prepared.insert(pf::Value(pf::Ref<pf::Object>(each)));
        pf::Ref<pf::Error> error;
        {
            std::lock_guard lock(mutex_);
            error = firstError_;
        }
        if (error)
            callback_(error);
        else
            callback_(prepared);
        return;
    }
    const std::string name = fileName(*resource);
    // A file already present counts as prepared without a download. didPrepare then calls
    // fetchNext directly, so a run of present files is handled on this thread without waiting.
    if (holdsFile(folder_, name))
        return didPrepare(resource, nullptr);

    auto self = shared_from_this();
    pf::URLRequest request(resource->downloadURL(),
                           pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData,
                           kRequestTimeout);
    // The response is checked before anything is written, so an HTTP or transport error leaves the
    // folder untouched. A write failure is reported through the same error.
    auto task = pf::URLSession::shared()->dataTaskWithRequest(
        request,
        [self, resource, name](const pf::Data& body, const pf::Ref<pf::HTTPURLResponse>& response,
                               const pf::Ref<pf::Error>& networkError) {
            pf::Ref<pf::Error> error = afx_interpretNetworkResponse(
                response, "resource " + resource->identifier(), networkError);
            if (!error)
                writeResourceFile(self->folder_, name, body, &error);
            self->didPrepare(resource, error);
        });
    // Caps the body at kMaximumResourceSize, which is 32 MiB.
    task->setMaximumBodySize(kMaximumResourceSize);
    task->resume();
}

void AFXAppResourcesPreparation::didPrepare(const pf::Ref<AFXCodedAppResource>& resource,
                                            const pf::Ref<pf::Error>& error) {
    double fraction = 0;
    {
        std::lock_guard lock(mutex_);
        // Only the first error is kept; later failures are only logged. The index advances either
        // way, so one failure does not stop the remaining resources.
        if (error && !firstError_)
            firstError_ = error;
        ++next_;
        // Progress is resources done over total, so after the second of four resources the handler
        // gets 0.5. An empty list never reaches this line, because fetchNext answers before any
        // didPrepare.
        fraction = static_cast<double>(next_) / static_cast<double>(resources_.size());
    }
    if (error)
        KT_LOG_ERROR("Did fail to prepare resource %@: %@", resource->identifier(), error);
    else
        resource->setStatus(AFXResourceExistsStatus::makeWithStorageURL(
            pf::URL::fileURLWithPath(folder_ + "/" + fileName(*resource))));
    if (reportHandler_)
        reportHandler_(fraction);
    fetchNext();
}
