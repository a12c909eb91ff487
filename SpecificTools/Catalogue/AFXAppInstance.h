#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Foundation/URL.h"
#include "Platform/Registry/Workspace.h"
#include "Platform/System/FileReference.h"
#include "SpecificTools/Model/AFXBaseMutableModelObject.h"

class AFXRunningApplication;

// The kinds of installed copy of a store application.
enum class AFXAppInstanceKind : std::uint64_t { Teaser = 1, Vendor = 2 };

// An installed copy of a store application: its store identifier and a file reference URL
// to the bundle, so the copy is followed through renames and moves. The URL travels as the
// bundle's file path URL and is turned back into a reference when decoded. The instance
// holds the bundle's file reference while it lives; a bundle that was deleted does not
// exist, even while that reference (or any other) still holds the removed folder open.
// Abstract: AFXTeaserAppInstance and AFXVendorAppInstance are the kinds.
//
// Thread rule: owned by one queue at a time (its owner's); not synchronised.
class AFXAppInstance : public AFXBaseMutableModelObject {
    KT_DECLARE_REFLECTED_CLASS(AFXAppInstance)

public:
    virtual AFXAppInstanceKind kind() const;

    std::int64_t appID() const { return appID_; }
    // The file reference URL of the bundle (its path URL when it was gone when decoded).
    const pf::URL& URL() const { return URL_; }
    // The bundle's current path; nullopt once it is gone.
    std::optional<std::string> filePath() const;

    // LSApplicationCategoryType made readable ("public.app-category.music" gives "Music");
    // "Other" without one. Worked out once.
    const std::string& appCategory() const;
    std::string localizedAppCategory() const;

    // The bundle is still there and neither in the trash nor in a backup.
    bool exists() const;
    bool existsOnRootVolume() const;
    // The first running application whose bundle is this copy; null when none is.
    pf::Ref<AFXRunningApplication> runningApplication(pf::Workspace& workspace) const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    std::string description() const override;

protected:
    AFXAppInstance() = default;
    // False when the URL has no file reference form (nothing is there).
    bool setUpWithAppIDURL(std::int64_t appID, const pf::URL& url);
    // A copy still being put in place: the file URL of where it will be, until a reference can be had.
    void setUpWithAppIDPlannedURL(std::int64_t appID, const pf::URL& fileURL);
    bool awakeAfterDecoding(pf::KeyedUnarchiver& coder) override;

private:
    std::int64_t appID_ = 0;
    pf::URL URL_;
    pf::Ref<pf::FileReference> reference_;
    mutable std::optional<std::string> appCategory_;
};
