#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/URL.h"
#include "SpecificTools/Catalogue/AFXResource.h"
#include "SpecificTools/Catalogue/AFXResourceMissingStatus.h"
#include "SpecificTools/Model/AFXCodedModelObject.h"

// The value form of a downloadable resource of the catalogue: its identifier, where it is
// downloaded from and its status on this machine. Abstract: each kind is a subclass with a
// stored twin (see AFXManagedResource). Equal to any resource, of either twin, with the same
// identifier.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXCodedResource : public AFXCodedModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXCodedResource)

public:
    // A resource of kind T for the URL: identified by the SHA-1 of the URL, status missing.
    template <class T>
    static pf::Ref<T> resourceWithDownloadURL(const pf::URL& downloadURL) {
        auto resource = pf::make<T>();
        resource->identifier_ = AFXResourceIdentifierForURL(downloadURL);
        resource->downloadURL_ = downloadURL;
        resource->status_ = AFXResourceMissingStatus::make();
        return resource;
    }

    virtual AFXResourceKind kind() const;
    std::optional<std::string_view> statsdID() const { return AFXResourceKindGetStatsdID(static_cast<std::int64_t>(kind())); }

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const pf::URL& downloadURL() const { return downloadURL_; }
    const pf::Ref<AFXResourceStatus>& status() const { return status_; }
    void setStatus(pf::Ref<AFXResourceStatus> status);
    // The downloaded file while it can be reached.
    pf::URL downloadedURL() const { return status_ ? status_->downloadedResourceURL() : pf::URL(); }

    // As AFXResourceIsEqual and AFXResourceHash, read straight from the members.
    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override { return pf::Value(identifier_).hash(); }
    std::string description() const override { return AFXResourceDescription(pf::Object::description(), *this); }

protected:
    AFXCodedResource() = default;

    std::string identifier_;
    pf::URL downloadURL_;
    pf::Ref<AFXResourceStatus> status_;
};
