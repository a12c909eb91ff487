/*
 * Tests attribute snapshots in a sandbox: a snapshot taken from one file is applied onto another,
 * and links are neither followed nor written through. Helpers make files whose content is their
 * name and set or read attributes directly, reading without following links.
 */
#include "SpecificTools/AppInstallation/AFXAttributesStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Platform/System/ExtendedAttributes.h"
#include "Platform/System/Tests/Sandbox.h"
#include "Platform/Registry/Tests/TestBundle.h"

namespace {

namespace fs = std::filesystem;

class AFXAttributesStorageTest : public pf::test::SandboxedTest {
protected:
    fs::path file(const std::string& name) {
        const fs::path path = sandbox.path(name);
        pf::test::writeTextFile(path, name);
        return path;
    }
    static pf::URL url(const fs::path& path) { return pf::URL::fileURLWithPath(path.string()); }
    static void set(const fs::path& path, const std::string& name, const std::string& value) {
        ASSERT_TRUE(pf::setExtendedAttribute(path.string(), name, pf::Data::fromString(value)));
    }
    static std::string get(const fs::path& path, const std::string& name) {
        const auto value = pf::extendedAttribute(path.string(), name, pf::XattrOptions::NoFollow);
        return value ? std::string(value->stringView()) : "<none>";
    }
};

TEST_F(AFXAttributesStorageTest, ASnapshotCarriesEveryAttributeWholeOntoAnotherFile) {
    const fs::path old = file("old");
    // Eight bytes with a NUL and 0xff inside, so the value must survive as raw data and not as a C
    // string.
    const std::string binary("\0\x01\xff tail", 8);
    set(old, "user.binary", binary);
    set(old, "user.empty", "");
    set(old, "user.com.apple.quarantine", "0083;1;Web;");

    const auto storage = AFXAttributesStorage::storageForURL(url(old));
    // Exactly the three attributes set above; the file's content adds none.
    EXPECT_EQ(storage->attributesByName().size(), 3u);
    EXPECT_EQ(storage->attributesByName()["user.binary"], pf::Value(pf::Data::fromString(binary)));

    // The fresh file already holds one name that is replaced and one the snapshot lacks.
    const fs::path fresh = file("fresh");
    set(fresh, "user.binary", "replaced");
    set(fresh, "user.own", "kept");
    storage->setAttributesForURL(url(fresh));
    EXPECT_EQ(get(fresh, "user.binary"), binary);
    EXPECT_EQ(get(fresh, "user.empty"), "");
    EXPECT_EQ(get(fresh, "user.com.apple.quarantine"), "0083;1;Web;");
    // An attribute absent from the snapshot is left on the target, not removed.
    EXPECT_EQ(get(fresh, "user.own"), "kept");

    // Applying onto a missing file does nothing and does not fail.
    storage->setAttributesForURL(url(sandbox.path("missing")));
    EXPECT_FALSE(fs::exists(sandbox.path("missing")));
}

TEST_F(AFXAttributesStorageTest, LinksAreNeitherFollowedWhenReadNorWhenWritten) {
    const fs::path target = file("target");
    set(target, "user.secret", "target's");
    const fs::path link = sandbox.path("link");
    fs::create_symlink(target, link);

    // On Linux, user attributes can't sit on a symlink itself, and the target's are not read
    // through the link, so the snapshot is empty.
    EXPECT_TRUE(AFXAttributesStorage::storageForURL(url(link))->attributesByName().empty());
    EXPECT_TRUE(AFXAttributesStorage::storageForURL(url(sandbox.path("missing")))->attributesByName().empty());
    AFXAttributesStorage::makeWithAttributesByName({{"user.secret", pf::Data::fromString("overwritten")}})
        ->setAttributesForURL(url(link));
    // Writing onto the link is refused by the file system, and since the link is not followed the
    // target keeps its value.
    EXPECT_EQ(get(target, "user.secret"), "target's");
}

}  // namespace
