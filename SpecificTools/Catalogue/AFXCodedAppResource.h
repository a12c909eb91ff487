#pragma once

#include <cstdint>

#include "SpecificTools/Catalogue/AFXCodedResource.h"

// A resource that belongs to one application of the catalogue (every kind but the
// desktop client's internal updates): a resource plus the application's identifier.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedAppResource : public AFXCodedResource {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedAppResource)

public:
    // A resource of kind T for the URL, belonging to `app` (either twin).
    template <class T>
    static pf::Ref<T> resourceWithDownloadURL(const pf::URL& downloadURL, const pf::Object& app) {
        auto resource = AFXCodedResource::resourceWithDownloadURL<T>(downloadURL);
        resource->appID_ = app.valueForKey("identifier").int64Value();
        return resource;
    }

    std::int64_t appID() const { return appID_; }

protected:
    AFXCodedAppResource() = default;

    std::int64_t appID_ = 0;
};
