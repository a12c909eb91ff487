/*
 * Tests for ResourceManifest's text form, its strict reader, its link-target rule and its
 * comparison. The round-trip test writes a manifest with toData(), reads it back with fromData()
 * and expects identical entries. The hostile-manifest test feeds hand-written texts and checks
 * that each is refused with the resources-invalid status and a message naming the expected reason.
 * The link test calls isLinkTargetInside() directly. The comparison test builds two entry lists
 * that differ in every way compare() reports.
 */
#include "Platform/Security/ResourceManifest.h"

#include <gtest/gtest.h>

#include "Platform/Security/CodeSignatureStatus.h"

namespace pf {
namespace {

// A well-formed digest of 64 lower-case hex digits, so a case meant to fail fails on something
// else.
const std::string kDigest(64, 'a');

std::string manifestText(const std::string& records) {
    // Only the version and identifier lines are fixed here; each case supplies its own records,
    // line breaks included.
    return "qx-code-resources 1\nidentifier com.example.App\n" + records;
}

TEST(ResourceManifestTest, TextFormRoundTripsEveryKindOfEntryAndOddNames) {
    ResourceManifest manifest;
    // The space in the identifier and the '%' and line break in the path only survive the round
    // trip if toData() percent-encodes them and fromData() decodes them.
    manifest.identifier = "com.example.App with space";
    ResourceManifest::Entry file;
    file.path = "Contents/Resources/100% sure\n.txt";
    file.size = 42;
    file.digest = kDigest;
    ResourceManifest::Entry tool = file;
    tool.path = "Contents/MacOS/tool";
    tool.executable = true;
    ResourceManifest::Entry link;
    link.kind = ResourceManifest::Entry::Kind::Link;
    link.path = "Contents/Resources/link";
    link.target = "../MacOS/tool";
    // The entries must already be in bytewise path order. 'M' sorts before 'R', so the tool comes
    // first, and after "Contents/Resources/" the file's '1' sorts before the link's 'l'.
    manifest.entries = {tool, file, link};
    ASSERT_LT(tool.path, file.path);
    Ref<Error> error;
    auto read = ResourceManifest::fromData(manifest.toData(), &error);
    ASSERT_TRUE(read) << error->description();
    EXPECT_EQ(read->identifier, manifest.identifier);
    EXPECT_EQ(read->entries, manifest.entries);
}

TEST(ResourceManifestTest, HostileManifestsAreRefusedWithTheLine) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each case breaks one rule. "%2E%2E" decodes to a ".." component, "%2" is a cut-off escape,
    // "%2f" uses lower-case hex and "%41" escapes a character the format leaves plain. The space
    // after "../.." makes an extra field, a size of "01" has a leading zero, and twenty nines
    // overflow 64 bits. The first and last texts lack a final line break.
    const Case cases[] = {
        {"", "line break"},
        {"qx-code-resources 2\nidentifier a\n", "version"},
        {"qx-code-resources 1\n", "identifier"},
        {"qx-code-resources 1\nidentifier \n", "identifier"},
        {manifestText("file ../escape 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("file /etc/passwd 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("file a//b 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("file a/./b 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("file a/%2E%2E/b 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("file a%00b 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("file a%2 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("file a%41 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("file a%2f 1 - " + kDigest + "\n"), "not inside the bundle"},
        {manifestText("link a/l ../.. \n"), "expected a file or a link"},
        {manifestText("link a/l ../..\n"), "out of the bundle"},
        {manifestText("link a/l /etc\n"), "out of the bundle"},
        {manifestText("link a/l b/../../..\n"), "out of the bundle"},
        {manifestText("link a/l ./x\n"), "out of the bundle"},
        {manifestText("link a/l b\nfile a/l/inside 1 - " + kDigest + "\n"), "through a link"},
        {manifestText("file a 1 - " + kDigest + "\nfile a/b 1 - " + kDigest + "\n"), "through a file"},
        {manifestText("file b 1 - " + kDigest + "\nfile a 1 - " + kDigest + "\n"), "increasing order"},
        {manifestText("file a 1 - " + kDigest + "\nfile a 1 - " + kDigest + "\n"), "increasing order"},
        {manifestText("file a 01 - " + kDigest + "\n"), "size"},
        {manifestText("file a 99999999999999999999 - " + kDigest + "\n"), "size"},
        {manifestText("file a 1 rwx " + kDigest + "\n"), "mode"},
        {manifestText("file a 1 - " + std::string(64, 'A') + "\n"), "digest"},
        {manifestText("file a 1 - abc\n"), "digest"},
        {manifestText("\n"), "expected a file or a link"},
        {manifestText("dir a\n"), "expected a file or a link"},
        {manifestText("file a 1 - " + kDigest), "line break"},
    };
    // The status alone is not enough: the message must name the reason, so a text refused by the
    // wrong rule still fails the test.
    for (const Case& c : cases) {
        Ref<Error> error;
        EXPECT_FALSE(ResourceManifest::fromData(Data::fromString(c.text), &error)) << c.text;
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->domain(), kOSStatusErrorDomain);
        EXPECT_EQ(error->code(), CodeSignatureResourcesInvalid) << c.text;
        EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos)
            << c.text << " -> " << error->localizedDescription();
    }
}

TEST(ResourceManifestTest, LinksMayClimbOnlyAsFarAsTheBundleTop) {
    struct Case {
        const char* path;
        const char* target;
        bool inside;
    };
    // Climbing starts from the link's own folder. From "Contents/Resources/l", two ".." reach the
    // bundle top and a third leaves it, while a link at the top may not climb at all. Climbing
    // after a name ("b/.."), empty components, a trailing slash, an empty text and an absolute
    // text are all refused.
    const Case cases[] = {
        {"Contents/Resources/l", "../../Info", true},   {"Contents/Resources/l", "../../../x", false},
        {"l", "Contents", true},                         {"l", "..", false},
        {"a/l", "..", true},                             {"a/l", "b/..", false},
        {"a/l", "", false},                              {"a/l", "b//c", false},
        {"a/l", "b/", false},                            {"a/l", "/a", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ResourceManifest::isLinkTargetInside(c.path, c.target), c.inside) << c.path << " -> " << c.target;
}

TEST(ResourceManifestTest, ComparisonNamesAddedMissingAndAlteredPaths) {
    ResourceManifest sealed, found;
    auto entry = [](std::string path, std::string digest) {
        ResourceManifest::Entry e;
        e.path = std::move(path);
        e.digest = std::move(digest);
        return e;
    };
    // Only path and digest are set, so the digest alone makes "d" altered. "a" is only sealed, "c"
    // and "e" are only found, and "b" matches.
    sealed.entries = {entry("a", "1"), entry("b", "2"), entry("d", "4")};
    found.entries = {entry("b", "2"), entry("c", "3"), entry("d", "5"), entry("e", "6")};
    const auto differences = ResourceManifest::compare(sealed, found);
    EXPECT_EQ(differences.missing, std::vector<std::string>{"a"});
    EXPECT_EQ(differences.added, (std::vector<std::string>{"c", "e"}));
    EXPECT_EQ(differences.altered, std::vector<std::string>{"d"});
    EXPECT_TRUE(ResourceManifest::compare(sealed, sealed).empty());
}

}  // namespace
}  // namespace pf
