#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/Set.h"
#include "SpecificTools/Catalogue/AFXCodedApp.h"
#include "SpecificTools/Catalogue/AFXCodedAppResource.h"
#include "SpecificTools/Services/AFXManagementOperations.h"

// Brings an app's presentation resources onto the machine: its icon and the screenshots of
// the version the system supports are downloaded into the environment's resources folder,
// one file per resource (a resource already there is not fetched again). A file is named
// after the SHA-1 of its download URL, never after what the app object says, and is made
// below the folder's descriptor without following links, so no app object can have a file
// written anywhere else. After each resource the report handler gets the fraction of resources
// done; the callback gets the resources with their status (present with the file's URL, or
// missing), or the first download error once every resource has been tried.
//
// Thread rule: thread-safe; reports and the callback come from the URL session's queue, one
// after the other.
class AFXAppResourcesPreparation : public std::enable_shared_from_this<AFXAppResourcesPreparation> {
public:
    // A screenshot or icon is a few megabytes at most.
    static constexpr std::int64_t kMaximumResourceSize = 32 << 20;

    static void prepare(const pf::Ref<AFXCodedApp>& app, std::string resourcesFolder, std::function<void(double)> reportHandler,
                        AFXResultCallback<pf::Set> callback);

    // The resources prepared for the app: its icon and the picked version's screenshots.
    static std::vector<pf::Ref<AFXCodedAppResource>> resourcesToPrepare(const AFXCodedApp& app);

private:
    AFXAppResourcesPreparation(std::vector<pf::Ref<AFXCodedAppResource>> resources, std::string folder,
                               std::function<void(double)> reportHandler, AFXResultCallback<pf::Set> callback);
    void fetchNext();
    void didPrepare(const pf::Ref<AFXCodedAppResource>& resource, const pf::Ref<pf::Error>& error);
    // The resource's file in the folder: the SHA-1 (hex) of its download URL (what the
    // catalogue's own identifiers are), plus the URL's extension when that is a few letters
    // and digits.
    static std::string fileName(const AFXCodedAppResource& resource);

    const std::vector<pf::Ref<AFXCodedAppResource>> resources_;
    const std::string folder_;
    const std::function<void(double)> reportHandler_;
    const AFXResultCallback<pf::Set> callback_;
    std::mutex mutex_;  // guards the two below
    std::size_t next_ = 0;
    pf::Ref<pf::Error> firstError_;
};
