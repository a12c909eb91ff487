#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/URL.h"
#include "Platform/System/FileReference.h"

// One installed copy of an application: its bundle identifier, its CFBundleVersion and a
// file reference URL to the bundle, so the copy is followed through renames and moves.
//
// The object holds the copy's FileReference, so the reference URL resolves for as long as
// the tracked app lives. Two tracked apps are equal when their reference URLs and bundle
// identifiers are. In an archive the URL travels as a file path URL ("url") and is turned
// back into a reference URL when decoded (it stays a path URL when nothing is at that path
// any more).
//
// Thread rule: immutable after creation; safe from any thread.
class AFXTrackedApp : public pf::Object {
    PF_DECLARE_CLASS(AFXTrackedApp)

public:
    // The copy at `url` (a path or reference URL), read from its Info.plist; null when the
    // bundle has no Info.plist or the URL has no file reference form (nothing is there).
    static pf::Ref<AFXTrackedApp> withURL(const pf::URL& url);
    // A copy described by the caller; a path URL is turned into its reference URL when
    // something is there.
    static pf::Ref<AFXTrackedApp> withBundleID(std::string bundleID, std::string version, const pf::URL& url);

    const std::string& bundleID() const { return bundleID_; }
    const std::string& version() const { return version_; }
    // The file reference URL (a path URL when the copy was gone when this was made).
    const pf::URL& url() const { return url_; }
    // Who the copy is, to store or send to another process (FileReference::forIdentity finds
    // it again); nullopt when the copy was gone when this was made.
    std::optional<pf::FileIdentity> identity() const;
    // The copy's current path, or nullopt once it is gone.
    std::optional<std::string> filePath() const;
    // True while the copy can be reached and is neither in the trash nor in a backup.
    bool exists() const;

    bool isEqual(const pf::Object& other) const override;
    std::size_t hash() const override;
    // "<AFXTrackedApp: 0x…> - <bundle ID> - <version> - <file path>".
    std::string description() const override;

    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    bool initWithCoder(pf::KeyedUnarchiver& coder) override;

    // Forward: a reference URL becomes its file path URL (a URL with no path form is kept).
    static pf::URL filePathURL(const pf::URL& url);
    // Reverse: a path URL becomes its reference URL (a URL with no reference form is kept).
    static pf::URL fileReferenceURL(const pf::URL& url);

private:
    AFXTrackedApp() = default;
    void setURL(const pf::URL& url);

    std::string bundleID_;
    std::string version_;
    pf::URL url_;
    pf::Ref<pf::FileReference> reference_;
};
