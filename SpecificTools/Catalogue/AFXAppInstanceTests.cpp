/*
 * Tests for the catalogue model: app instances built from bundles written into a fresh temporary
 * folder, how they track their bundle through moves, deletion and the trash, their equality,
 * archiving and category names; then teaser version conversion, resource status merging, workflow
 * observation and archiving, and running-application snapshots. SetUp makes one folder per fixture
 * test with mkdtemp, and TearDown removes it with everything the test moved into it. roundTrip
 * archives an object with the keyed archiver and decodes it again. openDescriptorCount lets a test
 * check that no descriptor outlives the objects it made.
 */
#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/Registry/Tests/TestBundle.h"
#include "SpecificTools/Catalogue/AFXAppWorkflow.h"
#include "SpecificTools/Catalogue/AFXExecutableInfo.h"
#include "SpecificTools/Catalogue/AFXResourceExistsStatus.h"
#include "SpecificTools/Catalogue/AFXResourceMissingStatus.h"
#include "SpecificTools/Catalogue/AFXRunningApplication.h"
#include "SpecificTools/Catalogue/AFXTeaserAppInstance.h"
#include "SpecificTools/Catalogue/AFXTeaserVersion.h"
#include "SpecificTools/Catalogue/AFXTeaserWorkflow.h"
#include "SpecificTools/Catalogue/AFXVendorAppInstance.h"

namespace {

namespace fs = std::filesystem;

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor the open DIR
// itself holds, so only a comparison of two counts taken the same way means anything. Where the
// folder cannot be opened it returns 0, and such a comparison then holds trivially.
int openDescriptorCount() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder)) ++count;
        ::closedir(folder);
    }
    return count;
}

// Uses EXPECT rather than ASSERT, so a failed step still returns, possibly with null; callers
// check the result themselves with ASSERT_NE before using it.
template <class T>
pf::Ref<T> roundTrip(const pf::Ref<T>& object) {
    pf::Ref<pf::Error> error;
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(object), &error);
    EXPECT_FALSE(bytes.empty()) << (error ? error->description() : "");
    auto decoded = pf::KeyedUnarchiver::unarchivedObject<T>(bytes.span(), &error);
    EXPECT_NE(decoded, nullptr) << (error ? error->description() : "");
    return decoded;
}

class AFXAppInstanceTests : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing six X characters inside the buffer it is given, which is
        // why the pattern is a writable std::string passed through data().
        std::string pattern = (fs::temp_directory_path() / "qx-instances-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    // remove_all also takes away whatever a test moved inside the folder, such as the .Trash
    // folder or Moved.app.
    void TearDown() override { fs::remove_all(folder_); }

    // A bundle whose Info.plist holds `entries` (raw plist key/value text) and versions.
    pf::URL makeBundle(const std::string& name, const std::string& entries = {}) {
        // Every bundle made here shares one identifier, short version 4.2 and build 420. The extra
        // entries are spliced in just before the closing dict, and the URL is made as a directory
        // URL.
        const fs::path bundle = folder_ / name;
        pf::test::writeTextFile(bundle / "Contents/Info.plist",
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                "<key>CFBundleIdentifier</key><string>com.tidewell.vavorav-quorix</string>\n"
                                "<key>CFBundleShortVersionString</key><string>4.2</string>\n"
                                "<key>CFBundleVersion</key><string>420</string>\n" +
                                    entries + "</dict>\n</plist>\n");
        return pf::URL::fileURLWithPath(bundle.string(), true);
    }

    fs::path folder_;
};

TEST_F(AFXAppInstanceTests, InstancesAreMadeOnlyFromBundlesThatSayWhatTheyAre) {
    // The same teaser key written as a string here and as an integer in the next bundle; only the
    // string form gives a teaser instance.
    const auto teaser = makeBundle("Teaser.app", "<key>AFXTeaserInternalVersion</key><string>0.5</string>\n");
    const auto numbered = makeBundle("Numbered.app", "<key>AFXTeaserInternalVersion</key><integer>5</integer>\n");
    const auto plain = makeBundle("Plain.app");
    fs::create_directories(folder_ / "Empty.app");
    const auto empty = pf::URL::fileURLWithPath((folder_ / "Empty.app").string(), true);
    const auto nowhere = pf::URL::fileURLWithPath((folder_ / "Nowhere.app").string(), true);

    auto instance = AFXTeaserAppInstance::makeWithAppIDURL(217, teaser);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->version(), "0.5");
    // appVersion 5 is the old numeric form of "0.5", as in the AFXTeaserVersionTests cases below.
    EXPECT_EQ(instance->appVersion(), 5);
    EXPECT_TRUE(pf::FileReference::isFileReferenceURL(instance->URL()));
    // The notification text carries the bundle's path, not the file reference URL checked just
    // above.
    EXPECT_EQ(instance->objectForNotification(), "217 - " + (folder_ / "Teaser.app").string());
    EXPECT_EQ(AFXTeaserAppInstance::makeWithAppIDURL(217, numbered), nullptr);  // a number is not recognised
    EXPECT_EQ(AFXTeaserAppInstance::makeWithAppIDURL(217, plain), nullptr);
    // Empty.app has no Info.plist, so it yields neither kind of instance.
    EXPECT_EQ(AFXTeaserAppInstance::makeWithAppIDURL(217, empty), nullptr);

    // The vendor kind needs no teaser key, so the plain bundle qualifies: appVersionID comes from
    // CFBundleShortVersionString ("4.2") and appVersion from CFBundleVersion ("420").
    auto vendor = AFXVendorAppInstance::makeWithAppIDURL(217, plain);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->appVersionID(), "4.2");
    EXPECT_EQ(vendor->appVersion(), "420");
    EXPECT_EQ(AFXVendorAppInstance::makeWithAppIDURL(217, empty), nullptr);
    // Nowhere.app was never created, so its URL has no file reference form and no instance is
    // made.
    EXPECT_EQ(AFXVendorAppInstance::makeWithAppIDURL(217, nowhere), nullptr);
}

TEST_F(AFXAppInstanceTests, ADeletedBundleDoesNotExistWhileAReferenceStillHoldsIt) {
    // Taken before the scope opens: once the instance, the holder and the decoded copy are
    // destroyed at its end, the count must be back to this value.
    const int descriptorsBefore = openDescriptorCount();
    {
        const auto url = makeBundle("Vavorav.app");
        auto instance = AFXVendorAppInstance::makeWithAppIDURL(217, url);
        ASSERT_NE(instance, nullptr);
        // This second reference keeps the folder's descriptor open after deletion, so exists()
        // must not take an open descriptor as proof that the bundle is still there.
        auto holder = pf::FileReference::forURL(url);  // someone else holds the folder too
        ASSERT_NE(holder, nullptr);
        EXPECT_TRUE(instance->exists());

        // Moved: followed.
        fs::rename(folder_ / "Vavorav.app", folder_ / "Moved.app");
        // A rename inside the same folder is followed by the reference, and filePath reports the
        // new place.
        EXPECT_TRUE(instance->exists());
        EXPECT_EQ(instance->filePath(), (folder_ / "Moved.app").string());

        // Deleted: gone, though descriptors keep the removed folder open.
        fs::remove_all(folder_ / "Moved.app");
        EXPECT_FALSE(instance->exists());
        EXPECT_FALSE(instance->existsOnRootVolume());
        EXPECT_EQ(instance->filePath(), std::nullopt);
        // Something new at the old place is not the bundle either.
        makeBundle("Moved.app");
        EXPECT_FALSE(instance->exists());
        // A decoded copy agrees.
        EXPECT_FALSE(roundTrip(instance)->exists());
    }
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

TEST_F(AFXAppInstanceTests, ABundleInTheTrashDoesNotExist) {
    const auto url = makeBundle("Vavorav.app");
    auto instance = AFXVendorAppInstance::makeWithAppIDURL(217, url);
    ASSERT_NE(instance, nullptr);
    // Moving the bundle under a folder named .Trash inside the test folder is enough for exists()
    // to report false, although the files are still present.
    fs::create_directories(folder_ / ".Trash");
    fs::rename(folder_ / "Vavorav.app", folder_ / ".Trash/Vavorav.app");
    EXPECT_FALSE(instance->exists());
}

TEST_F(AFXAppInstanceTests, EqualityCodingAndCategories) {
    // One bundle serves both kinds, since it has the teaser key and the plain version keys.
    const auto url = makeBundle("Teaser.app", "<key>AFXTeaserInternalVersion</key><string>0.5</string>\n"
                                              "<key>LSApplicationCategoryType</key>"
                                              "<string>public.app-category.music-creation</string>\n");
    auto teaser = AFXTeaserAppInstance::makeWithAppIDURL(217, url);
    auto vendor = AFXVendorAppInstance::makeWithAppIDURL(217, url);
    ASSERT_TRUE(teaser && vendor);
    // Same app identifier and same bundle, yet a teaser and a vendor instance are never equal.
    EXPECT_FALSE(teaser->isEqual(*vendor));  // same app and bundle, other kind
    EXPECT_FALSE(teaser->isEqual(*AFXResourceMissingStatus::make()));
    // "public.app-category.music-creation" loses its prefix, and each hyphenated word is
    // capitalised and joined with a space.
    EXPECT_EQ(teaser->appCategory(), "Music Creation");

    auto decoded = roundTrip(teaser);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isEqual(*teaser));
    EXPECT_EQ(decoded->hash(), teaser->hash());
    EXPECT_EQ(decoded->version(), "0.5");

    // Each case sets at most one of the two version forms and expects the decoded copy to carry
    // both: appVersion 7 gives "0.7", "0.12" gives 12, and neither gives "0.0" and 0.
    struct VersionCase {
        std::optional<std::int64_t> appVersion;
        std::optional<std::string> version;
        std::string expectedVersion;
        std::int64_t expectedAppVersion;
    };
    const VersionCase versions[] = {{7, std::nullopt, "0.7", 7}, {std::nullopt, "0.12", "0.12", 12},
                                    {std::nullopt, std::nullopt, "0.0", 0}};
    for (const auto& c : versions) {
        teaser->setVersion(c.version);
        teaser->setAppVersion(c.appVersion);
        auto copy = roundTrip(teaser);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->version(), c.expectedVersion);
        EXPECT_EQ(copy->appVersion(), c.expectedAppVersion);
    }

    struct CategoryCase {
        const char* entry;
        const char* category;
    };
    // An absent or empty category gives "Other"; a value without the public.app-category. prefix
    // only has its first letter raised, so "games-arcade" gives "Games-arcade".
    const CategoryCase categories[] = {
        {"", "Other"},
        {"<key>LSApplicationCategoryType</key><string></string>\n", "Other"},
        {"<key>LSApplicationCategoryType</key><string>public.app-category.developer-tools</string>\n", "Developer Tools"},
        {"<key>LSApplicationCategoryType</key><string>games-arcade</string>\n", "Games-arcade"},
    };
    int index = 0;
    for (const auto& c : categories) {
        // Each case gets its own bundle, named C0.app to C3.app, because all bundles are written
        // into the same folder.
        auto instance = AFXVendorAppInstance::makeWithAppIDURL(1, makeBundle("C" + std::to_string(index++) + ".app", c.entry));
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->appCategory(), c.category) << c.entry;
    }
}

// The old form is the second dot-separated part read as a number: "0.5.0" gives 5, "1.2.x" gives 2
// and the empty string gives 0.
TEST(AFXTeaserVersionTests, OldAndNewForms) {
    struct Case {
        const char* version;
        std::int64_t old;
    };
    const Case cases[] = {{"0.5", 5}, {"0.5.0", 5}, {"0.0", 0}, {"0.12", 12}, {"", 0}, {"1.2.x", 2}};
    for (const auto& c : cases) EXPECT_EQ(AFXTeaserVersionToOldTeaserVersion(c.version), c.old) << c.version;
    EXPECT_EQ(AFXTeaserVersionFromOldTeaserVersion(7), "0.7");
    // Only a string is accepted as a teaser app version; the number 5 gives nullopt.
    EXPECT_EQ(AFXTeaserAppVersionMake(pf::Value(5)), std::nullopt);
    EXPECT_EQ(AFXTeaserAppVersionMake(pf::Value("0.5")), "0.5");
}

// The fresh status wins except when it says missing and the old one says the resource exists.
// EXPECT_EQ compares the references themselves, so {missing, otherMissing} must return the fresh
// object, and a null old status simply yields the fresh one.
TEST(AFXResourceStatusTests, MergeKeepsWhatTheMachineKnows) {
    const auto missing = AFXResourceMissingStatus::make();
    const auto otherMissing = AFXResourceMissingStatus::make();
    const auto here = AFXResourceExistsStatus::makeWithStorageURL(pf::URL::fileURLWithPath("/var/cache/a"));
    const auto there = AFXResourceExistsStatus::makeWithStorageURL(pf::URL::fileURLWithPath("/var/cache/b"));
    struct Case {
        pf::Ref<AFXResourceStatus> old, fresh, expected;
    };
    const Case cases[] = {{here, missing, here}, {missing, otherMissing, otherMissing}, {here, there, there},
                          {missing, here, here}, {nullptr, missing, missing}};
    for (const auto& c : cases) EXPECT_EQ(AFXResourceStatus::mergeOldStatus(c.old, c.fresh), c.expected);

    EXPECT_TRUE(here->isEqual(*AFXResourceExistsStatus::makeWithStorageURL(pf::URL::fileURLWithPath("/var/cache/a"))));
    EXPECT_FALSE(here->isEqual(*there));
    EXPECT_FALSE(here->downloadedResourceURL().isValid());  // nothing is there
    EXPECT_FALSE(missing->downloadedResourceURL().isValid());
    auto decoded = roundTrip(here);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isEqual(*here));
}

TEST(AFXAppWorkflowTests, ProgressIsObservableAndTravels) {
    auto workflow = AFXAppWorkflow::makeWithAppIDInstallURL(217, pf::URL::fileURLWithPath("/Applications/Vavorav.app", true));
    std::vector<double> seen;
    // Only fractionCompleted is observed, so the two state changes add nothing to seen and exactly
    // 0.25 and 1.0 are recorded.
    auto token = workflow->addObserver("fractionCompleted", pf::ObservingOptions::New,
                                       [&](const auto&, const auto&, const pf::KeyValueChange& change) {
                                           seen.push_back(change.newValue.doubleValue());
                                       });
    workflow->setState(AFXAppWorkflowState::Installing);
    workflow->setFractionCompleted(0.25);
    workflow->setFractionCompleted(1.0);
    workflow->setState(AFXAppWorkflowState::Installed);
    EXPECT_EQ(seen, (std::vector<double>{0.25, 1.0}));
    EXPECT_EQ(workflow->objectForNotification(), "217 - /Applications/Vavorav.app");

    auto decoded = roundTrip(workflow);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->state(), AFXAppWorkflowState::Installed);
    EXPECT_EQ(decoded->fractionCompleted(), 1.0);
    EXPECT_EQ(decoded->appURL(), workflow->appURL());
    // Equality goes by appID alone: an empty install URL still matches the decoded workflow, while
    // appID 218 with the same URL does not.
    EXPECT_TRUE(decoded->isEqual(*AFXAppWorkflow::makeWithAppIDInstallURL(217, pf::URL())));
    EXPECT_FALSE(decoded->isEqual(*AFXAppWorkflow::makeWithAppIDInstallURL(218, workflow->appURL())));

    workflow->setTemporaryAppURL(pf::URL::fileURLWithPath("/tmp/Vavorav.app", true));
    // Built from a null instance and the plain workflow; 2u is the raw value of Installed, carried
    // over along with the progress and the temporary URL.
    auto teaserWorkflow = AFXTeaserWorkflow::makeWithAppInstanceAppWorkflow(nullptr, workflow);
    EXPECT_EQ(teaserWorkflow->state(), 2u);
    EXPECT_EQ(teaserWorkflow->fractionCompleted(), 1.0);
    EXPECT_EQ(teaserWorkflow->temporaryAppURL(), workflow->temporaryAppURL());

    // The arguments must come back after archiving in the same order.
    auto info = AFXExecutableInfo::makeWithPathArguments("/usr/bin/env", {"-i", "true"});
    auto infoCopy = roundTrip(info);
    ASSERT_NE(infoCopy, nullptr);
    EXPECT_EQ(infoCopy->arguments(), (std::vector<std::string>{"-i", "true"}));
}

TEST(AFXRunningApplicationTests, ASnapshotIsItsProcess) {
    pf::RunningApplication running;
    running.processIdentifier = 4242;
    running.application.bundleIdentifier = "ABCDE12345.com.tidewell.vavorav-quorix.agent";
    running.application.name = "Vavorav Agent";
    running.application.path = "/nowhere/Vavorav Agent.app";
    auto snapshot = AFXRunningApplication::makeFromRunningApplication(running);
    EXPECT_EQ(snapshot->name(), "Vavorav Agent");
    ASSERT_NE(snapshot->quorixBundleID(), nullptr);
    // The leading component and the trailing ".agent" component are dropped to leave the base
    // bundle identifier.
    EXPECT_EQ(snapshot->quorixBundleID()->baseBundleID(), "com.tidewell.vavorav-quorix");
    auto decoded = roundTrip(snapshot);
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isEqual(*snapshot));
    EXPECT_EQ(decoded->hash(), snapshot->hash());
    EXPECT_EQ(decoded->processIdentifier(), 4242);
    // Only the process identifier changes, and that alone makes the snapshots unequal.
    running.processIdentifier = 4243;
    EXPECT_FALSE(AFXRunningApplication::makeFromRunningApplication(running)->isEqual(*snapshot));
}

}  // namespace
