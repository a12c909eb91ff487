#include "DesktopClient/Services/AFXAppResourcesPreparation.h"

#include <algorithm>

#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"
#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "SpecificTools/Catalogue/AFXCodedAppIconResource.h"
#include "SpecificTools/Catalogue/AFXCodedAppVersion.h"
#include "SpecificTools/Catalogue/AFXCodedScreenshotResource.h"
#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"
#include "SpecificTools/Errors/AFXNetworkErrorTranslation.h"
#include "Toolkit/FoundationExtensions/KTLog.h"

namespace {

constexpr double kRequestTimeout = 30;

bool isListed(const pf::Array& identifiers, const std::string& identifier) {
    return std::any_of(identifiers.begin(), identifiers.end(),
                       [&](const pf::Value& listed) { return listed.string() && *listed.string() == identifier; });
}

}  // namespace

std::vector<pf::Ref<AFXCodedAppResource>> AFXAppResourcesPreparation::resourcesToPrepare(const AFXCodedApp& app) {
    std::vector<pf::Ref<AFXCodedAppResource>> resources;
    if (auto icon = std::dynamic_pointer_cast<AFXCodedAppResource>(app.iconResource())) resources.push_back(icon);
    const auto version = std::dynamic_pointer_cast<AFXCodedAppVersion>(app.pickAppVersion());
    const pf::Array listed = version ? version->screenshotResourcesIDs_ : pf::Array();
    std::vector<pf::Ref<AFXCodedAppResource>> screenshots;
    for (const pf::Value& member : app.resources_) {
        auto screenshot = std::dynamic_pointer_cast<AFXCodedScreenshotResource>(member.object());
        // A version that names its screenshots gets those; otherwise every screenshot of the app.
        if (screenshot && (listed.empty() || isListed(listed, screenshot->identifier()))) screenshots.push_back(screenshot);
    }
    std::sort(screenshots.begin(), screenshots.end(),
              [](const auto& a, const auto& b) { return a->identifier() < b->identifier(); });
    resources.insert(resources.end(), screenshots.begin(), screenshots.end());
    return resources;
}

void AFXAppResourcesPreparation::prepare(const pf::Ref<AFXCodedApp>& app, std::string resourcesFolder,
                                         std::function<void(double)> reportHandler, AFXResultCallback<pf::Set> callback) {
    std::shared_ptr<AFXAppResourcesPreparation> preparation(new AFXAppResourcesPreparation(
        resourcesToPrepare(*app), std::move(resourcesFolder), std::move(reportHandler), std::move(callback)));
    preparation->fetchNext();
}

AFXAppResourcesPreparation::AFXAppResourcesPreparation(std::vector<pf::Ref<AFXCodedAppResource>> resources, std::string folder,
                                                       std::function<void(double)> reportHandler,
                                                       AFXResultCallback<pf::Set> callback)
    : resources_(std::move(resources)),
      folder_(std::move(folder)),
      reportHandler_(std::move(reportHandler)),
      callback_(std::move(callback)) {}

std::string AFXAppResourcesPreparation::filePath(const AFXCodedAppResource& resource) const {
    const std::string extension = resource.downloadURL().pathExtension();
    const bool plainExtension = !extension.empty() && extension.size() <= 8 &&
                                std::all_of(extension.begin(), extension.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    return folder_ + "/" + resource.identifier() + (plainExtension ? "." + extension : "");
}

void AFXAppResourcesPreparation::fetchNext() {
    pf::Ref<AFXCodedAppResource> resource;
    {
        std::lock_guard lock(mutex_);
        if (next_ < resources_.size()) resource = resources_[next_];
    }
    if (!resource) {
        pf::Set prepared;
        for (const auto& each : resources_) prepared.insert(pf::Value(pf::Ref<pf::Object>(each)));
        pf::Ref<pf::Error> error;
        {
            std::lock_guard lock(mutex_);
            error = firstError_;
        }
        if (error) callback_(error);
        else callback_(prepared);
        return;
    }
    const std::string path = filePath(*resource);
    if (pf::FileManager::fileExists(path)) return didPrepare(resource, nullptr);

    auto self = shared_from_this();
    pf::URLRequest request(resource->downloadURL(), pf::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, kRequestTimeout);
    auto task = pf::URLSession::shared()->dataTaskWithRequest(
        request, [self, resource, path](const pf::Data& body, const pf::Ref<pf::HTTPURLResponse>& response,
                                        const pf::Ref<pf::Error>& networkError) {
            pf::Ref<pf::Error> error = afx_interpretNetworkResponse(response, "resource " + resource->identifier(), networkError);
            if (!error) {
                pf::FileManager::createDirectory(self->folder_, true, &error);
                if (!error) pf::writeFileAtomically(path, body, &error);
            }
            self->didPrepare(resource, error);
        });
    task->setMaximumBodySize(kMaximumResourceSize);
    task->resume();
}

void AFXAppResourcesPreparation::didPrepare(const pf::Ref<AFXCodedAppResource>& resource, const pf::Ref<pf::Error>& error) {
    double fraction = 0;
    {
        std::lock_guard lock(mutex_);
        if (error && !firstError_) firstError_ = error;
        ++next_;
        fraction = static_cast<double>(next_) / static_cast<double>(resources_.size());
    }
    if (error) KT_LOG_ERROR("Did fail to prepare resource %@: %@", resource->identifier(), error);
    else resource->setStatus(AFXResourceExistsStatus::makeWithStorageURL(pf::URL::fileURLWithPath(filePath(*resource))));
    if (reportHandler_) reportHandler_(fraction);
    fetchNext();
}
