/*
 * Checks AFXTrackedApp on real bundles in a sandbox. The tests follow a copy through a rename,
 * into the trash and out of existence. They check that folders which are not readable bundles are
 * refused, test equality and hashing and the archive round trip, and test the KT bundle readers
 * the class relies on. Bundles come from writeAppBundle or from Info.plist files written by hand.
 * Descriptor counts taken before and after show that file references and readers close what they
 * open.
 */
#include "SpecificTools/AppInstallation/AFXTrackedApp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "Platform/System/Tests/Sandbox.h"
#include "SpecificTools/AppInstallation/Bundles/KTBundleInformation.h"
#include "SpecificTools/AppInstallation/Tests/AppFixtures.h"

namespace {

namespace fs = std::filesystem;
using afx::test::writeAppBundle;

class AFXTrackedAppTest : public pf::test::SandboxedTest {};

TEST_F(AFXTrackedAppTest, FollowsTheCopyThroughMovesAndKnowsWhenItIsGone) {
    // Taken outside the block so the check after it covers the app's FileReference, which goes
    // away with app.
    const int descriptorsBefore = afx::test::openDescriptorCount();
    {
        const std::string original = sandbox.path("home/Applications/App.app");
        writeAppBundle(original, "com.example.App", "3.1");
        const auto app = AFXTrackedApp::withURL(pf::URL::fileURLWithPath(original, true));
        ASSERT_TRUE(app);
        EXPECT_EQ(app->bundleID(), "com.example.App");
        EXPECT_EQ(app->version(), "3.1");
        EXPECT_TRUE(pf::FileReference::isFileReferenceURL(app->url()));
        EXPECT_TRUE(app->exists());

        const std::string renamed = sandbox.path("home/Applications/Renamed.app");
        fs::rename(original, renamed);
        // filePath follows the reference to the new name without the object being touched.
        EXPECT_EQ(app->filePath(), renamed);
        const std::optional<pf::FileIdentity> identity = app->identity();
        ASSERT_TRUE(identity);
        // The identity's pathHint already carries the new path, and forIdentity resolves it back
        // to the same reference URL.
        EXPECT_EQ(identity->pathHint, renamed);
        const auto found = pf::FileReference::forIdentity(*identity);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->referenceURL(), app->url());
        EXPECT_TRUE(app->exists());
        // The part before the first " - " holds the object's address, which varies, so only the
        // rest is compared.
        EXPECT_EQ(app->description().substr(app->description().find(" - ")),
                  " - com.example.App - 3.1 - " + renamed);

        // Moving the bundle under the user's Trash folder makes exists() false while the bundle is
        // still on disk.
        const std::string trashed = sandbox.path("home/.local/share/Trash/files/Renamed.app");
        fs::create_directories(fs::path(trashed).parent_path());
        fs::rename(renamed, trashed);
        EXPECT_FALSE(app->exists()) << "a copy in the trash is lost";

        fs::remove_all(trashed);
        // Once the bundle is deleted, filePath gives nullopt as well, because the reference no
        // longer resolves.
        EXPECT_FALSE(app->exists());
        EXPECT_FALSE(app->filePath().has_value());
    }
    // An exact match: once the block ends, every descriptor the tracked app held must be closed.
    EXPECT_EQ(afx::test::openDescriptorCount(), descriptorsBefore);
}

TEST_F(AFXTrackedAppTest, RefusesWhatIsNoBundle) {
    const int descriptorsBefore = afx::test::openDescriptorCount();
    // Three refusals follow: a Contents folder with no Info.plist, no folder at all, and an
    // Info.plist that doesn't parse.
    fs::create_directories(sandbox.path("home/Empty.app/Contents"));
    EXPECT_FALSE(AFXTrackedApp::withURL(pf::URL::fileURLWithPath(sandbox.path("home/Empty.app"), true)));
    EXPECT_FALSE(AFXTrackedApp::withURL(pf::URL::fileURLWithPath(sandbox.path("home/Missing.app"), true)));
    pf::test::writeTextFile(sandbox.path("home/Broken.app/Contents/Info.plist"), "<plist><dict><key>");
    EXPECT_FALSE(AFXTrackedApp::withURL(pf::URL::fileURLWithPath(sandbox.path("home/Broken.app"), true)));
    // A FIFO where the Info.plist belongs is refused at once instead of blocking the reader.
    fs::create_directories(sandbox.path("home/Fifo.app/Contents"));
    ASSERT_EQ(::mkfifo(sandbox.path("home/Fifo.app/Contents/Info.plist").c_str(), 0644), 0);
    // No writer ever opens the FIFO, and a plain blocking open for reading would wait for one;
    // both readers must return nothing instead.
    EXPECT_FALSE(AFXTrackedApp::withURL(pf::URL::fileURLWithPath(sandbox.path("home/Fifo.app"), true)));
    EXPECT_FALSE(KTBundleIDFromBundleAtURL(pf::URL::fileURLWithPath(sandbox.path("home/Fifo.app"), true)));
    EXPECT_EQ(afx::test::openDescriptorCount(), descriptorsBefore);
}

TEST_F(AFXTrackedAppTest, EqualityFollowsReferenceAndIdentifier) {
    const std::string path = sandbox.path("root/Applications/App.app");
    writeAppBundle(path, "com.example.App");
    const pf::URL url = pf::URL::fileURLWithPath(path, true);
    const auto first = AFXTrackedApp::withURL(url);
    // The same URL and identifier with a different version still compare equal and hash equal.
    const auto second = AFXTrackedApp::withBundleID("com.example.App", "other version", url);
    const auto otherID = AFXTrackedApp::withBundleID("com.example.Other", "42", url);
    ASSERT_TRUE(first && second && otherID);
    EXPECT_TRUE(first->isEqual(*second));
    EXPECT_EQ(first->hash(), second->hash());
    EXPECT_FALSE(first->isEqual(*otherID));

    writeAppBundle(sandbox.path("root/Applications/Copy.app"), "com.example.App");
    const auto copy = AFXTrackedApp::withURL(pf::URL::fileURLWithPath(sandbox.path("root/Applications/Copy.app"), true));
    ASSERT_TRUE(copy);
    // A second bundle with the same identifier is a different copy with its own reference, so the
    // two are unequal.
    EXPECT_FALSE(first->isEqual(*copy));
}

TEST_F(AFXTrackedAppTest, ArchivesThePathAndDecodesAReference) {
    const std::string path = sandbox.path("root/Applications/App.app");
    writeAppBundle(path, "com.example.App", "5");
    const auto app = AFXTrackedApp::withURL(pf::URL::fileURLWithPath(path, true));
    ASSERT_TRUE(app);
    pf::Ref<pf::Error> error;
    const pf::Data bytes = pf::KeyedArchiver::archivedData(pf::Value(app), &error);
    ASSERT_FALSE(error);
    // The archive's raw bytes are searched for the plain path, which shows that the path form was
    // stored and not the reference.
    EXPECT_NE(bytes.stringView().find(path), std::string_view::npos) << "the archive carries the file path";

    const auto back = pf::KeyedUnarchiver::unarchivedObject<AFXTrackedApp>(bytes.span(), &error);
    ASSERT_TRUE(back) << (error ? error->description() : "");
    EXPECT_TRUE(back->isEqual(*app));
    EXPECT_EQ(back->version(), "5");
    // Decoding has rebuilt a reference URL from the stored path.
    EXPECT_TRUE(pf::FileReference::isFileReferenceURL(back->url()));

    // A copy gone since archiving comes back with its path URL.
    fs::remove_all(path);
    // Decoding still succeeds once the bundle is removed: setURL keeps the path URL, and exists()
    // reports the copy gone.
    const auto gone = pf::KeyedUnarchiver::unarchivedObject<AFXTrackedApp>(bytes.span(), &error);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->exists());
}

TEST_F(AFXTrackedAppTest, BundleInformationReaders) {
    const std::string path = sandbox.path("home/Applications/Reader.app");
    // CFBundleName holds an integer, not a string, so the name reader below must return nothing.
    pf::test::writeTextFile(path + "/Contents/Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>com.example.Reader</string>
  <key>CFBundleVersion</key><string>77</string>
  <key>CFBundleShortVersionString</key><string>7.7</string>
  <key>CFBundleName</key><integer>12</integer>
</dict></plist>
)");
    const pf::URL url = pf::URL::fileURLWithPath(path, true);
    EXPECT_EQ(KTBundleIDFromBundleAtURL(url), "com.example.Reader");
    // The version reader returns CFBundleVersion ("77"), not CFBundleShortVersionString.
    EXPECT_EQ(KTVersionStringFromBundleAtURL(url), "77");
    EXPECT_EQ(KTShortVersionStringFromBundleAtURL(url), "7.7");
    EXPECT_EQ(KTNameFromBundleAtURL(url), std::nullopt) << "a value of the wrong type reads as nothing";

    const auto info = KTInfoDictionaryForBundleAtURL(url);
    ASSERT_TRUE(info);
    EXPECT_EQ(KTBundleIDFromInfoDictionary(*info), "com.example.Reader");
    EXPECT_EQ(KTVersionStringFromInfoDictionary(*info), "77");

    // Reference URLs are read where the bundle is now.
    const auto reference = pf::FileReference::fileReferenceURL(url);
    ASSERT_TRUE(reference);
    EXPECT_EQ(KTVersionStringFromBundleAtURL(*reference), "77");

    EXPECT_FALSE(KTInfoDictionaryForBundleAtURL(pf::URL::fileURLWithPath(sandbox.path("home/None.app"), true)));
    // A URL that is not a file URL has no bundle to read, so the reader returns nothing.
    EXPECT_FALSE(KTBundleIDFromBundleAtURL(*pf::URL::fromString("https://example.com/App.app")));
}

}  // namespace
