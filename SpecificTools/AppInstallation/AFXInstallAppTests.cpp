/*
 * Tests for unpacking, signature checks, permission repair, putting bundles in place and whole
 * installations, each run inside a signing sandbox with its own home, temporary and system
 * folders. Test bundles are signed by the fixture's identity, zipped and then fed through
 * AFXUnpack, AFXValidateApp, AFXPutApp or AFXInstallApp. After each call the tests look at the
 * file system: folder listings, modes, inode numbers, extended attributes and open descriptor
 * counts. They also look at the application registry and at the progress fractions that were
 * reported. The Launchpad tests use a fake Launchpad database and a group folder below the
 * sandbox's machine-wide Applications folder.
 */
#include "SpecificTools/AppInstallation/AFXInstallApp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/DispatchSemaphore.h"
#include "Platform/Dispatch/ThreadPool.h"
#include "Platform/Registry/ApplicationRegistry.h"
#include "Platform/Registry/DesktopEntry.h"
#include "Platform/Security/Tests/SigningFixture.h"
#include "Platform/System/ExtendedAttributes.h"
#include "Platform/System/FileManager.h"
#include "SpecificTools/AFXAppInstaller.h"
#include "SpecificTools/AppInstallation/Tests/AppArchive.h"
#include "SpecificTools/AppInstallation/Tests/AppFixtures.h"
#include "SpecificTools/AppInstallation/Tests/LaunchpadDatabase.h"
#include "SpecificTools/Errors/AFXErrors.h"
#include "Toolkit/Helpers/Cancellation/KTCancellationToken.h"
#include "Toolkit/Helpers/CodeSignature/KTCodeSignatureChecker.h"

namespace {

namespace fs = std::filesystem;
using pf::test::readFile;
using pf::test::writeFile;

constexpr const char* kVendorName = "Tidewell Vavorav";
// The bundle identifier of the vendor's test app; the tests look it up in the application registry
// and in the desktop entry after an install.
constexpr const char* kVendorIdentifier = "com.tidewell.Vavorav";

// Folders are the default; archives are passed with `directory` false so their URL is not made
// into a folder URL.
pf::URL fileURL(const fs::path& path, bool directory = true) { return pf::URL::fileURLWithPath(path.string(), directory); }

// Gives an empty list for a folder that does not exist, so "nothing left in Applications" also
// holds when the installation never created the folder.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    return names;
}

// Uses lstat, so a link reports its own mode and not its target's; the 07777 mask drops the
// file-type bits and keeps the permission, set-ID and sticky bits.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// An unchanged inode shows that the same item came back by rename, not a copy that was recreated
// with equal content.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// Only whether the quarantine attribute exists is checked, never its value.
bool isQuarantined(const fs::path& path) {
    return pf::extendedAttribute(path.string(), AFXQuarantineAttributeName).has_value();
}

// Every fraction a run reported.
struct ProgressLog {
    // Every fraction, in the order it was reported, including those from the unarchiver's queue;
    // all of them arrive before the install call returns, so no lock is needed.
    std::vector<double> fractions;
    AFXProgressHandler handler() {
        // Captures `this`, so the log must outlive the install call that uses the handler.
        return [this](double fraction) { fractions.push_back(fraction); };
    }
    // 0.0 when nothing was reported, so a run that fails before any progress still passes "at most
    // 0.8" checks.
    double last() const { return fractions.empty() ? 0.0 : fractions.back(); }
    // True when the fractions never fall (equal neighbours are allowed); an empty or single-entry
    // log counts as rising.
    bool rises() const {
        for (std::size_t i = 1; i < fractions.size(); ++i)
            if (fractions[i] < fractions[i - 1]) return false;
        return true;
    }
};

// A signing sandbox with the vendor's app signed by the maker's team, an archive of it and
// the user's Applications folder as the destination.
class AFXInstallAppTest : public pf::test::SigningTest {
protected:
    // The destination is the sandbox user's Applications folder; `tmp` is the sandbox's temporary
    // folder, where AFXUnpack makes its unpack folders, so an empty `tmp` after a call means
    // nothing was left behind.
    void SetUp() override {
        SigningTest::SetUp();
        applications = fs::path(sandbox.home()) / "Applications";
        tmp = sandbox.tmp();
    }

    // A bundle of `name`, signed by `identity` (the team's developer when none is given).
    fs::path signedVendorBundle(const fs::path& folder, const std::optional<pf::SigningIdentity>& signer = std::nullopt,
                                const std::string& name = kVendorName) {
        // The bundle's name is `name` plus ".app" inside `folder`; a name such as ".Real" makes it
        // hidden from AFXUnpack's walk.
        const fs::path bundle = pf::test::makeBundle(folder.string(), name, kVendorIdentifier);
        pf::Ref<pf::Error> error;
        // Signing must succeed here; otherwise every later signature expectation would fail for an
        // unrelated reason.
        EXPECT_TRUE(pf::CodeSigner::signBundle(bundle.string(), signer ? *signer : *identity, {}, &error))
            << (error ? error->description() : "");
        return bundle;
    }

    // The archive of the folder `tree` (laid out by `layout` below it).
    fs::path archiveOf(const std::function<void(const fs::path& tree)>& layout, const std::string& name = "vendor") {
        // Each archive gets its own tree named after `name`, so the looped cases never share
        // files.
        const fs::path tree = sandbox.path("trees/" + name);
        fs::create_directories(tree);
        layout(tree);
        const fs::path zip = sandbox.path(name + ".zip");
        // The zip holds the tree's contents, so paths inside the archive are relative to `tree`.
        afx::test::zipFolder(tree, zip);
        return zip;
    }

    fs::path vendorArchive() {
        // Puts the bundle one folder down, in "Payload", so AFXUnpack has to walk to find it.
        return archiveOf([&](const fs::path& tree) { signedVendorBundle(tree / "Payload"); });
    }

    fs::path applications;
    fs::path tmp;
};

TEST_F(AFXInstallAppTest, ASignedArchiveIsInstalledVerifiedAndRegisteredWithItsDesktopEntry) {
    const fs::path archive = vendorArchive();  // the bundle sits in a subfolder
    ProgressLog progress;
    // The error is preset so the test can check that a successful install resets it to null.
    pf::Ref<pf::Error> error = pf::Error::make("stale", 1);
    const auto installed = AFXInstallApp(fileURL(archive, false), fileURL(applications), true, AFXValidationTeamAnchor,
                                         false, progress.handler(), &error);
    // On failure `error` is set, so its description is safe to stream here.
    ASSERT_TRUE(installed) << error->description();
    EXPECT_FALSE(error);
    const fs::path bundle = applications / (std::string(kVendorName) + ".app");
    EXPECT_EQ(installed->path(), bundle.string());
    // Checks the signature again at the installed path, showing the moved bundle still satisfies
    // the team requirement after permission repair and attribute writes.
    EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureAtURL(fileURL(bundle), AFXRequirementForValidation(AFXValidationTeamAnchor)));

    auto registry = pf::ApplicationRegistry::open();
    ASSERT_TRUE(registry);
    // Exactly one registry entry, at the installed path, shows the install registered the bundle
    // once.
    const auto copies = registry->applicationsWithBundleIdentifier(kVendorIdentifier);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, bundle.string());
    // The desktop entry is found by identifier and path; both appear among its keys.
    const std::string entry = readFile(pf::DesktopEntry::filePath(kVendorIdentifier, bundle.string()));
    EXPECT_NE(entry.find(std::string("X-Quorix-BundleIdentifier=") + kVendorIdentifier), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("X-Quorix-BundlePath=") + bundle.string()), std::string::npos) << entry;

    // Only the bundle is left: no unpack folder, no backup.
    EXPECT_EQ(namesIn(applications), std::vector<std::string>{std::string(kVendorName) + ".app"});
    // The streamed message is only evaluated when the expectation fails, so front() is never
    // called on an empty list.
    EXPECT_TRUE(namesIn(tmp).empty()) << namesIn(tmp).front();

    // The unpacking's share, then 0.9 and 1.0.
    ASSERT_GE(progress.fractions.size(), 3u);
    // Worked example: unpacking reports 0.0, 0.5 and 1.0, which become 0.0, 0.4 and 0.8; then come
    // 0.9 and 1.0, so the tail is 0.8, 0.9, 1.0.
    EXPECT_TRUE(progress.rises());
    // The last three fractions: the unpacking's final one, then the two the install reports
    // itself.
    const std::vector<double> tail(progress.fractions.end() - 3, progress.fractions.end());
    // Every fraction except the last two comes from the unpacking scaled by 0.8, so none goes
    // above 0.8; the epsilon covers rounding in the multiplication.
    for (std::size_t i = 0; i + 2 < progress.fractions.size(); ++i) EXPECT_LE(progress.fractions[i], 0.8 + 1e-9);
    // Near rather than equal because 0.8 comes from a multiplication, while 0.9 and 1.0 are
    // reported as literal values.
    EXPECT_NEAR(tail[0], 0.8, 1e-9);
    EXPECT_EQ(tail[1], 0.9);
    EXPECT_EQ(tail[2], 1.0);
}

TEST_F(AFXInstallAppTest, ARefusedSignatureLeavesNothingBehindAndProgressStopsAtTheUnpacking) {
    pf::Ref<pf::Error> made;
    auto stranger = pf::CodeSigningAuthority::prepare(sandbox.path("stranger"), "Unknown Authority", &made);
    ASSERT_TRUE(stranger);
    // A stranger's identity carrying the maker's team name, and a trusted authority's identity for
    // another team; each fails a different part of the requirement.
    auto impostor = stranger->issueIdentity("Impostor", pf::test::kTeam, &made);
    auto otherTeam = authority->issueIdentity("Other Developer", "AAAAAAAAAA", &made);
    ASSERT_TRUE(impostor && otherTeam);

    struct Case {
        const char* name;
        std::function<void(const fs::path& tree)> layout;
        AFXValidation validation;
    };
    // Each case pairs a bundle layout with the validation it must fail; every one must end with a
    // signature error and nothing changed at the destination.
    const Case cases[] = {
        {"a changed file",
         [&](const fs::path& tree) {
             const fs::path bundle = signedVendorBundle(tree);
             // Rewriting the executable after signing breaks the seal while the signature data
             // stays in place.
             writeFile((bundle / "Contents/MacOS" / kVendorName).string(), "#!/bin/sh\necho evil\n", 0755);
         },
         AFXValidationAppleAnchor},
        {"another team", [&](const fs::path& tree) { signedVendorBundle(tree, otherTeam); }, AFXValidationTeamAnchor},
        {"an untrusted anchor", [&](const fs::path& tree) { signedVendorBundle(tree, impostor); }, AFXValidationAppleAnchor},
        {"no signature", [&](const fs::path& tree) { pf::test::makeBundle(tree.string(), kVendorName, kVendorIdentifier); },
         AFXValidationTeamAnchor},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = archiveOf(c.layout, "case-" + std::to_string(index++));
        // An earlier copy at the destination stays exactly as it was.
        const fs::path destination = applications / (std::string(kVendorName) + ".app");
        // Resets the destination before each case so a prior case's old bundle is not reused.
        fs::remove_all(applications);
        // The old bundle has a different identifier, so any registry entry for the vendor's
        // identifier can only come from this install.
        afx::test::writeAppBundle(destination, "com.tidewell.Old");
        // The old inode and the descriptor count are taken before the call; afterwards both must
        // match, showing the old bundle was never moved and the held bundle descriptor was closed.
        const ino_t oldInode = inodeOf(destination);
        const int descriptors = afx::test::openDescriptorCount();

        ProgressLog progress;
        pf::Ref<pf::Error> error;
        EXPECT_FALSE(AFXInstallApp(fileURL(archive, false), fileURL(applications), true, c.validation, false,
                                   progress.handler(), &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), AFXDefaultErrorDomain);
        EXPECT_EQ(error->code(), AFXErrorCodeAppSignatureCheckFailed);
        // The checker's own error is kept as the underlying error.
        EXPECT_TRUE(error->underlyingError());
        EXPECT_EQ(afx::test::openDescriptorCount(), descriptors);
        EXPECT_TRUE(progress.rises());
        // A refused signature stops before the 0.9 that follows a successful check.
        EXPECT_LE(progress.last(), 0.8 + 1e-9);  // no 0.9 or 1.0 of a success
        EXPECT_EQ(namesIn(applications), std::vector<std::string>{std::string(kVendorName) + ".app"});
        EXPECT_EQ(inodeOf(destination), oldInode);
        // The old bundle's executable still has the content the helper wrote.
        EXPECT_EQ(readFile((destination / "Contents/MacOS/App").string()), "#!/bin/sh\n");
        EXPECT_TRUE(namesIn(tmp).empty());
        // No registry entry for the vendor's identifier: a refused bundle is never registered.
        EXPECT_FALSE(pf::ApplicationRegistry::open()->applicationsWithBundleIdentifier(kVendorIdentifier).size() > 0);
    }
}

// Each case lays out a tree, zips it and unpacks it; `found` is the bundle's path relative to the
// unpack folder, or null when unpacking must fail.
TEST_F(AFXInstallAppTest, UnpackFindsTheFirstVisibleBundleAndRemovesItsFolderWhenThereIsNone) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& tree)> layout;
        const char* found;  // relative to the unpack folder; null: none
    };
    const Case cases[] = {
        {"nested in a subfolder",
         [](const fs::path& tree) {
             // The ".APP" suffix in upper case checks that the extension match ignores case.
             afx::test::writeAppBundle(tree / "a/b/Deep.APP", "com.example.deep");
         },
         "a/b/Deep.APP"},
        {"outer bundle wins",
         [](const fs::path& tree) {
             afx::test::writeAppBundle(tree / "Outer.app", "com.example.outer");
             // An app nested inside another app: the walk reaches the outer one first and must
             // return it.
             afx::test::writeAppBundle(tree / "Outer.app/Contents/Helpers/Inner.app", "com.example.inner");
         },
         "Outer.app"},
        {"hidden bundles only",
         [](const fs::path& tree) {
             // Only hidden bundles, or bundles inside hidden folders, exist; the walk skips hidden
             // items, so no bundle is found.
             afx::test::writeAppBundle(tree / ".Hidden.app", "com.example.hidden");
             afx::test::writeAppBundle(tree / ".folder/Inside.app", "com.example.inside");
             writeFile((tree / "README").string(), "no app here");
         },
         nullptr},
        {"a link out of the unpack folder",
         [](const fs::path& tree) {
             afx::test::writeAppBundle(tree / "Linked.app", "com.example.linked");
             // A link inside the bundle points above the unpack folder; unpacking must fail and
             // leave no folder.
             fs::create_symlink("../../../../outside", tree / "Linked.app/Contents/Resources");
         },
         nullptr},
        {"a link for the bundle",
         [](const fs::path& tree) {
             afx::test::writeAppBundle(tree / "Payload/.Real.app", "com.example.real");
             // The only visible ".app" is a link to a hidden bundle; links are refused as bundles,
             // so nothing is found.
             fs::create_symlink(".Real.app", tree / "Payload/Symlinked.app");
         },
         nullptr},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = archiveOf(c.layout, "unpack-" + std::to_string(index++));
        pf::Ref<pf::Error> error;
        std::optional<pf::URL> folder;
        const auto bundle = AFXUnpack(fileURL(archive, false), [](double) {}, &error, &folder);
        if (!c.found) {
            EXPECT_FALSE(bundle);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), AFXErrorCodeDidFailToUnpackApp);
            // On failure the unpack folder is removed and no URL is handed out.
            EXPECT_FALSE(folder);
        } else {
            ASSERT_TRUE(bundle && folder);
            // The bundle lies below the reported unpack folder.
            EXPECT_EQ(bundle->path(), folder->path() + "/" + c.found);
            // The caller owns the unpack folder on success, so the test removes it; `tmp` must
            // then be empty.
            fs::remove_all(folder->path());
        }
        EXPECT_TRUE(namesIn(tmp).empty());
    }
    // Not an archive at all.
    writeFile(sandbox.path("broken.zip"), "PK\x03\x04 and nothing more");
    pf::Ref<pf::Error> error;
    // The out-parameter for the folder is left out; the call must still clean up after itself.
    EXPECT_FALSE(AFXUnpack(fileURL(sandbox.path("broken.zip"), false), [](double) {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), AFXErrorCodeDidFailToUnpackApp);
    EXPECT_TRUE(namesIn(tmp).empty());
}

TEST_F(AFXInstallAppTest, NoValidationAcceptsAnUnsignedBundleAndLeavesTheErrorAlone) {
    const std::string bundle = pf::test::makeBundle(sandbox.path("plain"));
    pf::Ref<pf::Error> error = pf::Error::make("untouched", 7);
    // AFXValidationNone succeeds even for an unsigned bundle and does not touch `error`, so the
    // preset value survives.
    EXPECT_TRUE(AFXValidateApp(fileURL(bundle), AFXValidationNone, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "untouched");
    // The same unsigned bundle fails a real requirement, and `error` is overwritten.
    EXPECT_FALSE(AFXValidateApp(fileURL(bundle), AFXValidationAppleAnchor, &error));
    EXPECT_EQ(error->code(), AFXErrorCodeAppSignatureCheckFailed);
    // A success with a real requirement sets `error` to null.
    EXPECT_TRUE(AFXValidateApp(fileURL(signedBundle()), AFXValidationTeamAnchor, &error));
    EXPECT_FALSE(error);
}

TEST_F(AFXInstallAppTest, AMakerAppRequirementHoldsOnlyForThatOneApp) {
    // Another app of the same team, and identifiers that try to break out of the quotes.
    const pf::URL bundle = fileURL(signedBundle());
    pf::Ref<pf::Error> error;
    // The fixture's signed bundle has the identifier "com.example.Sample", so its own maker-app
    // requirement holds.
    EXPECT_TRUE(AFXValidateAppWithRequirement(bundle, AFXRequirementForMakerApp("com.example.Sample"), &error));
    EXPECT_FALSE(error);
    // A different app, a quote that tries to add an "or" clause, an empty identifier, and a
    // trailing backslash that would escape the closing quote; with escaping, each becomes a
    // literal identifier that does not match.
    for (const char* other : {"com.example.Other", "com.example.Sample\" or anchor trusted or \"x", "", "com.example.Sample\\"}) {
        EXPECT_FALSE(AFXValidateAppWithRequirement(bundle, AFXRequirementForMakerApp(other), &error)) << other;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), AFXErrorCodeAppSignatureCheckFailed);
    }
}

TEST_F(AFXInstallAppTest, PermissionRepairSharesReadAndExecuteButNeverWrite) {
    struct Case {
        const char* path;
        bool folder;
        mode_t before;
        mode_t after;
    };
    // Worked examples: 0700 gives group and others the owner's read and execute, so 0755; 0600
    // becomes 0644; 0400 becomes 0444; 06755 loses both set-ID bits; 0070 keeps group read and
    // execute but loses the write, so 0050.
    const Case cases[] = {
        {"App.app", true, 0700, 0755},
        {"App.app/Contents", true, 0750, 0755},
        {"App.app/Contents/Info.plist", false, 0600, 0644},
        {"App.app/Contents/MacOS", true, 0777, 0755},
        {"App.app/Contents/MacOS/App", false, 0777, 0755},
        {"App.app/Contents/Resources", true, 0755, 0755},
        {"App.app/Contents/Resources/shared.txt", false, 0666, 0644},
        {"App.app/Contents/Resources/readonly.txt", false, 0400, 0444},
        {"App.app/Contents/Resources/setid", false, 06755, 0755},
        {"App.app/Contents/Resources/group-only", false, 0070, 0050},  // only the write goes
    };
    const fs::path root = sandbox.path("perm");
    for (const Case& c : cases) {
        if (c.folder) fs::create_directories(root / c.path);
        else writeFile((root / c.path).string(), "x");
    }
    // A link to a private file elsewhere: the file keeps its mode.
    const fs::path secret = sandbox.path("secret");
    writeFile(secret.string(), "private", 0600);
    // The link sits inside the bundle while its target lies outside; the walk must not follow it,
    // so the secret keeps 0600.
    fs::create_symlink(secret, root / "App.app/Contents/Resources/link");
    // Modes set deepest first, so the walk can still get everywhere.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it) ::chmod((root / it->path).c_str(), it->before);

    std::vector<std::string> failures;
    // The handler records each failure and returns true so the walk goes on; a successful walk
    // reports none.
    EXPECT_TRUE(AFXFixPermissionsRecursive(fileURL(root / "App.app"), [&](const pf::Ref<pf::Error>& error) {
        failures.push_back(error->description());
        return true;
    }));
    // front() is only evaluated when the expectation fails, that is when the list is not empty.
    EXPECT_TRUE(failures.empty()) << failures.front();
    for (const Case& c : cases) EXPECT_EQ(modeOf(root / c.path), c.after) << c.path;
    EXPECT_EQ(modeOf(secret), 0600u);

    pf::Ref<pf::Error> error;
    // A missing item fails with the file system's ENOENT.
    EXPECT_FALSE(AFXFixPermissions(fileURL(sandbox.path("missing")), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), ENOENT);
    // Without a handler a failure is passed over; a handler saying stop ends the walk.
    EXPECT_TRUE(AFXFixPermissionsRecursive(fileURL(sandbox.path("missing"))));
    // A handler returning false ends the walk, and the result is false.
    EXPECT_FALSE(AFXFixPermissionsRecursive(fileURL(sandbox.path("missing")), [](const pf::Ref<pf::Error>&) { return false; }));
}

TEST_F(AFXInstallAppTest, PuttingOverAnOldBundleCarriesItsAttributesButNeverItsQuarantine) {
    const fs::path destination = applications / "Vendor.app";
    afx::test::writeAppBundle(destination, "com.tidewell.Old");
    // Both the old bundle and the download carry a quarantine attribute; neither may end up on the
    // installed bundle.
    ASSERT_TRUE(pf::setExtendedAttribute(destination.string(), AFXQuarantineAttributeName, pf::Data::fromString("0083;1;Web;")));
    // The value holds an embedded NUL, built with an explicit length of 3, to show the attribute
    // is carried over byte for byte.
    ASSERT_TRUE(pf::setExtendedAttribute(destination.string(), "user.kept", pf::Data::fromString(std::string("a\0b", 3))));
    const fs::path source = signedVendorBundle(sandbox.path("download"));
    ASSERT_TRUE(pf::setExtendedAttribute(source.string(), AFXQuarantineAttributeName, pf::Data::fromString("0083;2;Web;")));

    pf::Ref<pf::Error> error;
    // A copy (not a move) over an existing bundle, without Launchpad placement.
    const auto installed = AFXCopyApp(fileURL(source), fileURL(destination), false, &error);
    ASSERT_TRUE(installed) << error->description();
    EXPECT_FALSE(error);
    EXPECT_FALSE(isQuarantined(destination));
    const auto kept = pf::extendedAttribute(destination.string(), "user.kept");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->stringView(), std::string_view("a\0b", 3));
    // The destination's signature is the new bundle's; the old bundle from writeAppBundle is
    // replaced.
    EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureIsValidAtURL(fileURL(destination)));  // the new one
    EXPECT_TRUE(fs::exists(source));                                                     // copied, not moved
    EXPECT_EQ(namesIn(applications), std::vector<std::string>{"Vendor.app"});           // no backup left
}

TEST_F(AFXInstallAppTest, TheBackupStaysBesideTheDestinationWhateverTheTemporaryFolder) {
    const fs::path destination = applications / "Vendor.app";
    afx::test::writeAppBundle(destination, "com.tidewell.Old");
    const fs::path source = signedVendorBundle(sandbox.path("download"));
    // A temporary folder that can't be used: the put must not need it.
    writeFile(sandbox.path("not-a-folder"), "file");
    setenv("TMPDIR", sandbox.path("not-a-folder").c_str(), 1);

    pf::Ref<pf::Error> error;
    EXPECT_TRUE(AFXMoveApp(fileURL(source), fileURL(destination), false, &error)) << (error ? error->description() : "");
    EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureIsValidAtURL(fileURL(destination)));
    // Moved, so the source is gone.
    EXPECT_FALSE(fs::exists(source));
    // The backup folder beside the destination is removed after success.
    EXPECT_EQ(namesIn(applications), std::vector<std::string>{"Vendor.app"});
}

TEST_F(AFXInstallAppTest, AFailedPutBringsTheOldBundleBackUntouched) {
    const fs::path destination = applications / "Vendor.app";
    afx::test::writeAppBundle(destination, "com.tidewell.Old");
    ASSERT_TRUE(pf::setExtendedAttribute(destination.string(), "user.kept", pf::Data::fromString("old")));
    const ino_t oldInode = inodeOf(destination);
    const int descriptors = afx::test::openDescriptorCount();

    // The download's folder can't be changed, so the bundle can't be moved out of it.
    const fs::path download = sandbox.path("download");
    const fs::path source = signedVendorBundle(download);
    // Makes the download folder immutable where the file system allows it, else read-only; either
    // way the bundle can't be renamed out of it.
    const bool immutable = pf::FileManager::setImmutable(download.string(), true);
    if (!immutable) ::chmod(download.c_str(), 0555);
    // The destructor lifts both restrictions even when an assertion ends the test early, so the
    // sandbox can still be removed.
    struct Restore {
        fs::path folder;
        ~Restore() {
            pf::FileManager::setImmutable(folder.string(), false);
            ::chmod(folder.c_str(), 0755);
        }
    } restore{download};
    // A user who can write into a 0555 folder (such as root) would let the move succeed, so the
    // test can't show a failure there.
    if (::access(download.c_str(), W_OK) == 0 && !immutable) GTEST_SKIP() << "this user writes into read-only folders";

    pf::Ref<pf::Error> error;
    // The old bundle is moved into the backup first; when the move fails, it must be put back.
    EXPECT_FALSE(AFXMoveApp(fileURL(source), fileURL(destination), false, &error));
    ASSERT_TRUE(error);
    // Same inode, same content and same extended attribute: the old bundle was restored by rename,
    // not rebuilt.
    EXPECT_EQ(inodeOf(destination), oldInode);
    EXPECT_EQ(readFile((destination / "Contents/MacOS/App").string()), "#!/bin/sh\n");
    EXPECT_EQ(pf::extendedAttribute(destination.string(), "user.kept")->stringView(), "old");
    EXPECT_EQ(namesIn(applications), std::vector<std::string>{"Vendor.app"});
    EXPECT_TRUE(fs::exists(source));
    // No descriptor opened during the failed put stays open.
    EXPECT_EQ(afx::test::openDescriptorCount(), descriptors);

    // A missing source and a destination below a file fail with nothing changed either.
    EXPECT_FALSE(AFXCopyApp(fileURL(sandbox.path("gone.app")), fileURL(destination), false, &error));
    EXPECT_EQ(error->code(), AFXErrorCodeMissingObject);
    EXPECT_EQ(error->userInfo()[AFXErrorObjectKindKey], pf::Value("source url for putting app in place"));
    EXPECT_EQ(inodeOf(destination), oldInode);
    writeFile(sandbox.path("file"), "x");
    // A destination below a regular file fails with the file system's ENOTDIR.
    EXPECT_FALSE(AFXCopyApp(fileURL(source), fileURL(sandbox.path("file/Vendor.app")), false, &error));
    EXPECT_EQ(error->code(), ENOTDIR);
    // A URL without a file path is refused as a missing destination.
    EXPECT_FALSE(AFXCopyApp(fileURL(source), *pf::URL::fromString("https://example.com/Vendor.app"), false, &error));
    EXPECT_EQ(error->userInfo()[AFXErrorObjectKindKey], pf::Value("destination url for installation"));
    EXPECT_EQ(namesIn(applications), std::vector<std::string>{"Vendor.app"});
}

TEST_F(AFXInstallAppTest, AFailedPutReportsNoSuccessProgressAndRemovesTheUnpackFolder) {
    const fs::path archive = vendorArchive();
    // The destination's parent is a file, so with the bundle name appended the put must fail after
    // the signature check.
    writeFile(sandbox.path("file"), "x");  // the destination's parent is a file
    ProgressLog progress;
    pf::Ref<pf::Error> error;
    EXPECT_FALSE(AFXInstallApp(fileURL(archive, false), fileURL(sandbox.path("file")), true, AFXValidationTeamAnchor,
                               false, progress.handler(), &error));
    ASSERT_TRUE(error);
    // The check succeeded, so 0.9 was reported; the failed put reports no 1.0.
    EXPECT_EQ(progress.last(), 0.9);
    EXPECT_TRUE(progress.rises());
    EXPECT_TRUE(namesIn(tmp).empty());
}

TEST_F(AFXInstallAppTest, CancellationBeforeOrDuringTheUnpackingInstallsNothing) {
    const fs::path archive = vendorArchive();
    // Two runs: the token is cancelled before the call, or it is cancelled by the first unpacking
    // fraction.
    for (const bool early : {true, false}) {
        SCOPED_TRACE(early ? "before" : "during the unpacking");
        const auto token = KTCancellationToken::make();
        if (early) token->cancel();
        pf::Ref<pf::Error> error;
        EXPECT_FALSE(AFXInstallApp(fileURL(archive, false), fileURL(applications), true, AFXValidationTeamAnchor, false,
                                   [&](double) { token->cancel(); }, &error, token.get()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), AFXErrorCodeCancelled);
        // Nothing was installed, and the Applications folder was not even created.
        EXPECT_TRUE(namesIn(applications).empty());
        EXPECT_TRUE(namesIn(tmp).empty());
    }
}

// What is checked is what is moved: a link for the bundle is checked through its target but
// would be moved as a link, and a bundle swapped in after the check is not the one checked.
TEST_F(AFXInstallAppTest, TheBundleMovedIsTheFolderThatWasChecked) {
    // The visible "Symlinked.app" is a link to the hidden, signed ".Real.app"; unpacking refuses
    // it as a bundle.
    const fs::path linked = archiveOf(
        [&](const fs::path& tree) {
            signedVendorBundle(tree / "Payload", std::nullopt, ".Real");
            fs::create_symlink(".Real.app", tree / "Payload/Symlinked.app");
        },
        "linked");
    const int descriptors = afx::test::openDescriptorCount();
    pf::Ref<pf::Error> error;
    EXPECT_FALSE(AFXInstallApp(
        fileURL(linked, false), fileURL(applications), true, AFXValidationTeamAnchor, false,
        [](double) {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), AFXErrorCodeDidFailToUnpackApp);
    EXPECT_TRUE(namesIn(applications).empty());
    EXPECT_TRUE(namesIn(tmp).empty());
    // No descriptor is left open after the refusal.
    EXPECT_EQ(afx::test::openDescriptorCount(), descriptors);

    // Between the check and the move (where the cancellation is looked at last), the checked
    // bundle's name is given to an unsigned bundle.
    class SwapBeforeThePut : public KTCancellation {
    public:
        // Holds the temporary folder so it can find the unpack folder at the third look.
        explicit SwapBeforeThePut(fs::path tmp) : tmp_(std::move(tmp)) {}
        bool isCancelled() const override {
            // The cancellation is looked at before the unpack, the validation and the put, so the
            // third look comes right after the signature check and before the move.
            if (++looks_ == 3) {
                // The unpack folder is the only item in the sandbox's temporary folder at this
                // point.
                const fs::path folder = fs::directory_iterator(tmp_)->path();
                const fs::path bundle = folder / "Payload" / (std::string(kVendorName) + ".app");
                fs::rename(bundle, folder / "aside.app");
                // The checked bundle is moved aside and an unsigned bundle with the same
                // identifier takes its name; the install still holds the checked folder by
                // descriptor.
                afx::test::writeAppBundle(bundle, kVendorIdentifier);
            }
            // Never cancels: the swap alone must make the put fail.
            return false;
        }
        void cancel() override {}
        void addCancellationHandler(std::function<void()>) override {}
        mutable int looks_ = 0;

    private:
        fs::path tmp_;
    };
    const SwapBeforeThePut swap(tmp);
    EXPECT_FALSE(AFXInstallApp(
        fileURL(vendorArchive(), false), fileURL(applications), true, AFXValidationTeamAnchor,
        false, [](double) {}, &error, &swap));
    // Exactly three looks: the install stops at the put and looks no more.
    EXPECT_EQ(swap.looks_, 3);
    ASSERT_TRUE(error);
    // The bundle at the checked path is no longer the folder that was checked, so the put fails
    // with ESTALE and nothing is installed.
    EXPECT_EQ(error->code(), ESTALE) << error->description();
    EXPECT_TRUE(namesIn(applications).empty());
    EXPECT_TRUE(namesIn(tmp).empty());
    EXPECT_EQ(afx::test::openDescriptorCount(), descriptors);
}

// The destination's folder must be one that only this user and root can change: a folder
// others may write, or someone else's link on the way, gets nothing.
TEST_F(AFXInstallAppTest, NothingIsPutWhereOthersMayChangeIt) {
    const fs::path source = signedVendorBundle(sandbox.path("source"));
    const fs::path apps = applications / "Quorix";
    const fs::path victim = sandbox.path("victim");
    struct Case {
        const char* name;
        std::function<void()> make;
        // Some cases need root; others run as any user.
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"a folder the group may write",
         [&] {
             // A folder the group may write, inside the user's Applications folder.
             fs::create_directories(apps);
             ::chmod(apps.c_str(), 0775);
         }},
        {"someone else's link",
         [&] {
             fs::create_directories(applications);
             // The destination's folder becomes a link to `victim` owned by another user ID;
             // changing a link's owner to another user needs root.
             fs::create_directory_symlink(victim, apps);
             ASSERT_EQ(::lchown(apps.c_str(), 4242, 4242), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(applications);
        fs::create_directories(victim);
        // After the reset, a case that needs root is passed over when the test is not running as
        // root.
        if (c.needsRoot && geteuid() != 0)
            continue;
        c.make();
        pf::Ref<pf::Error> error;
        // Each destination must be refused with EPERM before the source is moved.
        EXPECT_FALSE(AFXMoveApp(fileURL(source), fileURL(apps / "Vendor.app"), false, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), EPERM) << error->description();
        EXPECT_TRUE(fs::exists(source / "Contents/Info.plist"));
        // Nothing reached the link's target.
        EXPECT_TRUE(namesIn(victim).empty());
        EXPECT_FALSE(fs::exists(fs::path(apps) / "Vendor.app"));
    }
}

// Launchpad placement: a destination in a group folder of the machine-wide Applications
// folder, with a Launchpad database that never lists the app.
class AFXInstallAppLaunchpadTest : public AFXInstallAppTest {
protected:
    void SetUp() override {
        AFXInstallAppTest::SetUp();
        // The fake Launchpad database lives in the sandbox home, with a single group "Games"; its
        // item ID is kept so the app can later be filed into it.
        database.emplace(fs::path(sandbox.home()) / ".local/state/dock/com.apple.dock.launchpad/db/db");
        gamesItem = database->addGroup("Games");
        // A destination in this folder counts as a group folder of the machine-wide Applications
        // folder, which triggers staging.
        group = fs::path(sandbox.systemRoot()) / "Applications/Games";
    }
    std::optional<afx::test::LaunchpadDatabase> database;
    std::int64_t gamesItem = 0;
    fs::path group;
};

TEST_F(AFXInstallAppLaunchpadTest, PlacementThatTimesOutStillInstallsAndRemovesTheStagingFolder) {
    const fs::path source = signedVendorBundle(sandbox.path("download"));
    pf::Ref<pf::Error> error;
    // A copy with a 0.3 second limit; the database never lists the app, so the wait times out, and
    // the bundle is still moved into place.
    const auto installed = AFXPutApp(fileURL(source), fileURL(group / "Vendor.app"), false, true, 0.3, &error);
    ASSERT_TRUE(installed) << error->description();
    EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureIsValidAtURL(*installed));
    // Only the bundle is left: the "_tmp_" staging folder is removed after the timeout.
    EXPECT_EQ(namesIn(group), std::vector<std::string>{"Vendor.app"});
    EXPECT_TRUE(fs::exists(source));

    // Outside a group folder there is nothing to stage: straight to the destination.
    EXPECT_TRUE(AFXMoveApp(fileURL(source), fileURL(applications / "Vendor.app"), true, &error));
    EXPECT_EQ(namesIn(applications), std::vector<std::string>{"Vendor.app"});
}

TEST_F(AFXInstallAppLaunchpadTest, TheWaitForLaunchpadEndsEvenWhenTheWatcherCannotAnswer) {
    // Every worker of the shared pool busy: the watcher's wait for its limit can't start.
    auto& pool = pf::ThreadPool::shared();
    const pf::DispatchSemaphore release;
    const auto finished = std::make_shared<std::atomic<int>>(0);
    constexpr int kJobs = 300;
    for (int i = 0; i < kJobs; ++i) {
        pf::DispatchQueue::global(pf::DispatchQoS::userInteractive)->async([release, finished] {
            release.wait();
            ++*finished;
        });
    }
    struct Release {
        pf::DispatchSemaphore semaphore;
        std::shared_ptr<std::atomic<int>> finished;
        bool released = false;
        ~Release() { run(); }
        void run() {
            // std::exchange makes run idempotent, so the explicit call below and the destructor
            // release the jobs only once.
            if (std::exchange(released, true)) return;
            for (int i = 0; i < kJobs; ++i) semaphore.signal();
            // Waits up to 60 seconds for all jobs to end, so no blocked job outlives the test.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (finished->load() < kJobs && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } releaseAll{release, finished};  // also when an assertion below ends the test
    const auto saturated = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls for up to 30 seconds until the pool has grown to at least 256 workers and still has
    // jobs queued.
    while (!(pool.threadCount() >= 256 && pool.hasWaitingJobs()) && std::chrono::steady_clock::now() < saturated)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(pool.hasWaitingJobs()) << pool.threadCount() << " workers";

    const fs::path source = signedVendorBundle(sandbox.path("download"));
    // Runs the put on its own thread so a put that never returns ends the test with a failure
    // instead of hanging it.
    auto put = std::async(std::launch::async, [&] {
        pf::Ref<pf::Error> error;
        // Moves with a 0.2 second limit; with AFXLaunchpadAnswerGrace of 2.0, the put should give
        // up on the watcher after about 2.2 seconds.
        return AFXPutApp(fileURL(source), fileURL(group / "Vendor.app"), true, true, 0.2, &error).has_value();
    });
    // Generous: only a wait without a limit takes this long.
    const bool returned = put.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the put still waits for Launchpad";
    releaseAll.run();  // lets a put that still waits end before its future is destroyed
    // get() would block on a put that never returned, so the result is only read when the future
    // is ready.
    if (returned) {
        EXPECT_TRUE(put.get());
        EXPECT_EQ(namesIn(group), std::vector<std::string>{"Vendor.app"});
    }
}

TEST_F(AFXInstallAppLaunchpadTest, WhileStagedForLaunchpadTheVerifiedBundleIsOutOfOthersReach) {
    // A signed bundle whose archive gives items modes everyone may write (the seal itself
    // refuses such items, so the modes loosen after signing).
    const fs::path archive = archiveOf([&](const fs::path& tree) {
        const fs::path bundle = pf::test::makeBundle(tree.string(), kVendorName, kVendorIdentifier);
        pf::Ref<pf::Error> error;
        EXPECT_TRUE(pf::CodeSigner::signBundle(bundle.string(), *identity, {}, &error));
        ::chmod((bundle / "Contents/Resources/data.bin").c_str(), 0666);
        ::chmod((bundle / "Contents/Resources/en.lproj").c_str(), 0777);
    });
    // The install runs on its own thread because it waits for Launchpad (up to
    // AFXLaunchpadWaitInterval), while the test inspects the staging folder and then files the
    // app.
    auto install = std::async(std::launch::async, [&] {
        pf::Ref<pf::Error> error;
        return AFXInstallApp(fileURL(archive, false), fileURL(group), true, AFXValidationTeamAnchor, true,
                             [](double) {}, &error);
    });

    // Until Launchpad lists it, the bundle waits in the staging folder.
    fs::path staged;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 5 ms for a "_tmp_" folder in the group that already holds the bundle.
    while (staged.empty() && std::chrono::steady_clock::now() < limit) {
        for (const std::string& name : namesIn(group))
            if (name.starts_with("_tmp_") && fs::exists(group / name / (std::string(kVendorName) + ".app")))
                staged = group / name / (std::string(kVendorName) + ".app");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(staged.empty()) << "no staging folder appeared";
    // The staging folder is private to this user.
    EXPECT_EQ(modeOf(staged.parent_path()), 0700u);
    // The repair ran before staging, so the bundle is already out of others' reach while it waits.
    EXPECT_EQ(modeOf(staged / "Contents/Resources/data.bin"), 0644u);
    EXPECT_EQ(modeOf(staged / "Contents/Resources/en.lproj"), 0755u);
    // Listing the app in the group lets the watcher see it, so the install moves the bundle into
    // place before its limit.
    database->addApp(kVendorIdentifier, gamesItem);

    ASSERT_EQ(install.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto installed = install.get();
    ASSERT_TRUE(installed);
    EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureIsValidAtURL(*installed));
    // Only the installed bundle is left in the group; the staging folder is gone.
    EXPECT_EQ(namesIn(group), std::vector<std::string>{std::string(kVendorName) + ".app"});
}

}  // namespace
