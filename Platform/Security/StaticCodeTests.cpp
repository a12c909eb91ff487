/*
 * End-to-end tests of StaticCode on bundles that the SigningTest fixture makes and signs. check()
 * runs the path a caller takes: createWithPath(), an optional Requirement compiled from text, then
 * checkValidity(). It returns the status, plus the error only on failure. Each case changes one
 * thing (files, signature folder, anchors or the signer's certificate) and expects the status of
 * the first stage that refuses it. The last tests compare hashing on one and four threads and
 * bound memory while a 1 GiB sparse file is sealed and checked.
 */
#include "Platform/Security/StaticCode.h"

#include <gtest/gtest.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Platform/Foundation/Tests/IsolatedRun.h"
#include "Platform/Security/CodeSignatureStatus.h"
#include "Platform/Security/ResourceManifest.h"
#include "Platform/Security/Tests/SigningFixture.h"
#include "Platform/Security/internal/OpenSSLHandles.h"
#include "Platform/System/Digest.h"

namespace pf {
namespace {

namespace fs = std::filesystem;
using test::kTeam;
using test::readFile;
using test::writeFile;

// Holds for bundles signed with the fixture's identity while its authority's anchor is known, and
// fails for any other team or anchor.
const std::string kTeamRequirement = std::string("anchor apple generic and certificate leaf[subject.OU] = \"") + kTeam + "\"";

struct Check {
    int status;
    Ref<Error> error;
};

// An empty text means no requirement. A text that doesn't compile returns its own status and
// error, so requirement-syntax cases go through the same helper.
Check check(const std::string& bundle, const std::string& requirementText = {}) {
    std::shared_ptr<StaticCode> code;
    int status = StaticCode::createWithPath(bundle, 0, &code);
    // No folder at the path: the status comes back without an error.
    if (status != CodeSignatureOK) return {status, nullptr};
    std::shared_ptr<const Requirement> requirement;
    Ref<Error> error;
    if (!requirementText.empty()) {
        status = Requirement::createWithString(requirementText, 0, &requirement, &error);
        if (status != CodeSignatureOK) return {status, error};
    }
    status = code->checkValidity(StaticCode::CheckAllArchitectures, requirement.get(), &error);
    // The error is dropped on success, so callers can assert on its presence alone.
    return {status, status == CodeSignatureOK ? nullptr : error};
}

void setMode(const std::string& path, mode_t mode) {
    // ASSERT_EQ inside a void helper only returns from the helper; the calling test carries on.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Collects the paths an error lists under one user-info key, such as the added or missing ones.
// The result is empty when there is no error or no list under the key.
std::vector<std::string> pathsUnder(const Ref<Error>& error, std::string_view key) {
    std::vector<std::string> paths;
    if (!error) return paths;
    if (const Value* list = error->userInfo().find(key); list && list->array()) {
        for (const Value& path : *list->array()) paths.emplace_back(path.stringView());
    }
    return paths;
}

class StaticCodeTest : public test::SigningTest {};

TEST_F(StaticCodeTest, ASignedBundlePassesItsRequirementsAndTellsWhoSignedIt) {
    const std::string bundle = signedBundle();
    // The empty string checks with no requirement. The others cover team and anchor, the trusted
    // anchors, the identifier with an Info.plist value, the leaf's CN, and a negated entitlement
    // the bundle lacks.
    for (const std::string& text : {std::string(), kTeamRequirement, std::string("anchor trusted"),
                                    std::string("identifier \"com.example.Sample\" and info[\"CFBundleShortVersionString\"] = \"1.2\""),
                                    std::string("certificate leaf[subject.CN] = \"Test Developer\""),
                                    std::string("!entitlement[\"com.apple.security.app-sandbox\"] exists")}) {
        const Check result = check(bundle, text);
        EXPECT_EQ(result.status, CodeSignatureOK) << text << ": " << (result.error ? result.error->description() : "");
    }

    std::shared_ptr<StaticCode> code;
    ASSERT_EQ(StaticCode::createWithPath(bundle, 0, &code), CodeSignatureOK);
    Dictionary info;
    // RequirementInformation adds the designated requirement, built from the identifier and the
    // leaf's OU.
    ASSERT_EQ(code->copySigningInformation(StaticCode::RequirementInformation, &info), CodeSignatureOK);
    EXPECT_EQ(info[StaticCode::kInfoIdentifier], Value("com.example.Sample"));
    EXPECT_EQ(info[StaticCode::kInfoTeamIdentifier], Value(kTeam));
    ASSERT_TRUE(info[StaticCode::kInfoCertificates].array());
    EXPECT_EQ(info[StaticCode::kInfoCertificates].array()->size(), 2u);  // the leaf and the authority
    EXPECT_EQ(info[StaticCode::kInfoDesignatedRequirement],
              Value("identifier \"com.example.Sample\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
                    std::string(kTeam) + "\""));
    // The main executable is the Info.plist's CFBundleExecutable under Contents/MacOS.
    EXPECT_EQ(info[StaticCode::kInfoMainExecutable].url()->path(), bundle + "/Contents/MacOS/Sample");
}

TEST_F(StaticCodeTest, EveryChangeToTheFilesBreaksTheSeal) {
    struct Case {
        const char* name;
        std::function<void(const std::string& bundle)> change;
        std::string_view key;
        std::string path;
    };
    // Each change is made to a fresh signed bundle and must be reported under exactly one key with
    // exactly one path. Dropping execute bits changes only the entry's executable flag.
    // Entitlements written after signing count as an added file, because that path is not excluded
    // from the walk.
    const Case cases[] = {
        {"a changed byte",
         [](const std::string& b) {
             std::string data = readFile(b + "/Contents/Resources/data.bin");
             // Relies on the fixture's data.bin being longer than 123456 bytes. The file keeps its
             // size, so only its digest differs.
             data[123456] = 'r';
             writeFile(b + "/Contents/Resources/data.bin", data);
         },
         CodeSignatureErrorKey::ResourceAltered, "Contents/Resources/data.bin"},
        {"an added file", [](const std::string& b) { writeFile(b + "/Contents/Resources/extra.txt", "x"); },
         CodeSignatureErrorKey::ResourceAdded, "Contents/Resources/extra.txt"},
        {"an added empty file at the top", [](const std::string& b) { writeFile(b + "/payload", ""); },
         CodeSignatureErrorKey::ResourceAdded, "payload"},
        {"a removed file", [](const std::string& b) { fs::remove(b + "/Contents/Resources/en.lproj/Localizable.strings"); },
         CodeSignatureErrorKey::ResourceMissing, "Contents/Resources/en.lproj/Localizable.strings"},
        {"a swapped link",
         [](const std::string& b) {
             fs::remove(b + "/Contents/Resources/Current.strings");
             // The link keeps its path but gets a new text, so it counts as altered rather than
             // removed and added.
             fs::create_symlink("data.bin", b + "/Contents/Resources/Current.strings");
         },
         CodeSignatureErrorKey::ResourceAltered, "Contents/Resources/Current.strings"},
        {"a link put in a file's place",
         [](const std::string& b) {
             fs::remove(b + "/Contents/Resources/data.bin");
             // A link at a file's path counts as altered, since the entry's kind and content
             // change.
             fs::create_symlink("en.lproj/Localizable.strings", b + "/Contents/Resources/data.bin");
         },
         CodeSignatureErrorKey::ResourceAltered, "Contents/Resources/data.bin"},
        {"an execute bit taken away", [](const std::string& b) { ::chmod((b + "/Contents/MacOS/Sample").c_str(), 0644); },
         CodeSignatureErrorKey::ResourceAltered, "Contents/MacOS/Sample"},
        {"a changed Info.plist",
         [](const std::string& b) {
             std::string info = readFile(b + "/Contents/Info.plist");
             // A same-length replacement; Info.plist is sealed like any other file.
             info.replace(info.find("1.2"), 3, "9.9");
             writeFile(b + "/Contents/Info.plist", info);
         },
         CodeSignatureErrorKey::ResourceAltered, "Contents/Info.plist"},
        {"entitlements added afterwards",
         [](const std::string& b) { writeFile(b + "/Contents/_CodeSignature/Entitlements.plist", "<plist><dict/></plist>"); },
         CodeSignatureErrorKey::ResourceAdded, "Contents/_CodeSignature/Entitlements.plist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = signedBundle();
        c.change(bundle);
        // Checked with a requirement the bundle would otherwise meet, so the status can only come
        // from the seal.
        const Check result = check(bundle, kTeamRequirement);
        EXPECT_EQ(result.status, CodeSignatureBadResource);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain(), kOSStatusErrorDomain);
        EXPECT_EQ(result.error->code(), CodeSignatureBadResource);
        EXPECT_EQ(pathsUnder(result.error, c.key), std::vector<std::string>{c.path});
        // The message must name the path as well as list it in the user info.
        EXPECT_NE(result.error->localizedDescription().find(c.path), std::string::npos) << result.error->description();
        // The seal is checked before any requirement, so the result is the same without one.
        EXPECT_EQ(check(bundle).status, CodeSignatureBadResource) << "without a requirement too";
        fs::remove_all(bundle);
    }
}

TEST_F(StaticCodeTest, TheSignerMustBeTheRequiredOneFromATrustedAnchor) {
    const std::string bundle = signedBundle();
    struct Case {
        std::string requirement;
        int status;
    };
    // The first four texts compile but don't hold. The team clause names a team the signer doesn't
    // have. The last three don't compile: one has a dangling "and", one has an incomplete anchor
    // and one uses an unknown subject key. These give CodeSignatureRequirementInvalid before the
    // bundle is checked.
    const Case cases[] = {
        {"anchor apple generic and certificate leaf[subject.OU] = \"AAAAAAAAAA\"", CodeSignatureRequirementFailed},
        {"identifier \"com.example.Other\"", CodeSignatureRequirementFailed},
        {"info[\"CFBundleShortVersionString\"] = \"2.0\"", CodeSignatureRequirementFailed},
        {"entitlement[\"com.apple.security.app-sandbox\"] exists", CodeSignatureRequirementFailed},
        {"anchor apple generic and", CodeSignatureRequirementInvalid},
        {"anchor apple", CodeSignatureRequirementInvalid},
        {"certificate leaf[subject.XX] = \"a\"", CodeSignatureRequirementInvalid},
    };
    for (const Case& c : cases) {
        const Check result = check(bundle, c.requirement);
        EXPECT_EQ(result.status, c.status) << c.requirement;
        ASSERT_TRUE(result.error) << c.requirement;
        // The error's code matches the status for both compile and evaluation failures, and every
        // message has text.
        EXPECT_EQ(result.error->code(), c.status);
        EXPECT_FALSE(result.error->localizedDescription().empty());
    }

    // Another authority that the platform does not know: the signature itself is sound,
    // but no anchor requirement holds.
    Ref<Error> error;
    // A second authority issues an identity with the same team, so only the anchor clauses can
    // tell the two signers apart.
    auto stranger = CodeSigningAuthority::prepare(sandbox.path("stranger"), "Unknown Authority", &error);
    ASSERT_TRUE(stranger) << error->description();
    auto strangerIdentity = stranger->issueIdentity("Impostor", kTeam, &error);
    ASSERT_TRUE(strangerIdentity);
    const std::string foreign = test::makeBundle(sandbox.path("foreign"));
    ASSERT_TRUE(CodeSigner::signBundle(foreign, *strangerIdentity, {}, &error)) << error->description();
    // Without a requirement no chain is built, so a sound signature from an unknown authority
    // passes.
    EXPECT_EQ(check(foreign).status, CodeSignatureOK);
    EXPECT_EQ(check(foreign, kTeamRequirement).status, CodeSignatureRequirementFailed);
    // Neither the platform anchors nor the library's default trust locations hold this authority.
    EXPECT_EQ(check(foreign, "anchor trusted").status, CodeSignatureRequirementFailed);

    // Anchors from the variable replace the system root's file.
    ::setenv("QUORIX_CODESIGN_ANCHORS", (sandbox.path("stranger") + "/anchor.pem").c_str(), 1);
    // With the variable set, the stranger's anchor is the only one, so the foreign bundle passes
    // and the original one fails.
    EXPECT_EQ(check(foreign, kTeamRequirement).status, CodeSignatureOK);
    EXPECT_EQ(check(bundle, kTeamRequirement).status, CodeSignatureRequirementFailed);
    ::unsetenv("QUORIX_CODESIGN_ANCHORS");
    // No anchors at all: nothing is anchored.
    fs::remove(anchors);
    // With the variable unset and the fixture's anchors file removed, no anchor can be read and
    // the anchor clause fails.
    EXPECT_EQ(check(bundle, kTeamRequirement).status, CodeSignatureRequirementFailed);
}

TEST_F(StaticCodeTest, UnsignedMissingAndTamperedSignatures) {
    const std::string unsigned_ = test::makeBundle(sandbox.path("plain"));
    const Check plain = check(unsigned_, kTeamRequirement);
    // An unsigned bundle gets the plain status message, with no detail added.
    EXPECT_EQ(plain.status, CodeSignatureUnsigned);
    ASSERT_TRUE(plain.error);
    EXPECT_EQ(plain.error->localizedDescription(), codeSignatureStatusMessage(CodeSignatureUnsigned));
    // A path with nothing at it fails in createWithPath(), before any signature is looked for.
    EXPECT_EQ(check(sandbox.path("nothing-here.app")).status, CodeSignatureStaticCodeNotFound);

    struct Case {
        const char* name;
        std::function<void(const std::string& signatureFolder)> change;
        int status;
    };
    // Damage to the signature file, or a lost manifest, gives CodeSignatureSignatureFailed. Only a
    // missing signature file reads as unsigned.
    const Case cases[] = {
        {"a flipped signature byte",
         [](const std::string& f) {
             std::string der = readFile(f + "/CodeSignature");
             // Flips the lowest bit of the byte ten bytes before the end.
             der[der.size() - 10] ^= 0x01;
             writeFile(f + "/CodeSignature", der);
         },
         CodeSignatureSignatureFailed},
        {"a truncated signature",
         [](const std::string& f) { writeFile(f + "/CodeSignature", readFile(f + "/CodeSignature").substr(0, 100)); },
         CodeSignatureSignatureFailed},
        {"garbage as signature", [](const std::string& f) { writeFile(f + "/CodeSignature", "not a signature"); },
         CodeSignatureSignatureFailed},
        {"a rewritten manifest",
         [](const std::string& f) {
             std::string manifest = readFile(f + "/CodeResources");
             // Both identifiers have 18 characters, so the manifest keeps its size and still
             // parses. Only the signature over its bytes fails.
             manifest.replace(manifest.find("com.example.Sample"), 18, "com.example.Other1");
             writeFile(f + "/CodeResources", manifest);
         },
         CodeSignatureSignatureFailed},
        {"an unknown digest algorithm",  // OpenSSL 3.0 leaked on this one; LeakSanitizer would tell
         [](const std::string& f) {
             std::string der = readFile(f + "/CodeSignature");
             // The test looks for these bytes under the name sha256.
             const std::string sha256("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01", 11);
             const std::size_t at = der.find(sha256);
             ASSERT_NE(at, std::string::npos);
             // Overwrites the last three of those bytes, so the signature names a digest algorithm
             // the verifier doesn't know.
             der.replace(at + 8, 3, "\xd9\xce\x23");
             writeFile(f + "/CodeSignature", der);
         },
         CodeSignatureSignatureFailed},
        {"a removed manifest", [](const std::string& f) { fs::remove(f + "/CodeResources"); }, CodeSignatureSignatureFailed},
        {"a removed signature", [](const std::string& f) { fs::remove(f + "/CodeSignature"); }, CodeSignatureUnsigned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bundle = signedBundle();
        // Each change gets the signature folder of a fresh signed bundle.
        c.change(bundle + "/Contents/_CodeSignature");
        const Check result = check(bundle);
        EXPECT_EQ(result.status, c.status);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code(), c.status);
        fs::remove_all(bundle);
    }
}

TEST_F(StaticCodeTest, EntitlementsAreSealedAndAnswerRequirements) {
    // Signed with one boolean and one string entitlement, so both "exists" and "=" requirements
    // can be tested.
    const std::string sandboxed = signedBundle(Dictionary{{Value("com.apple.security.app-sandbox"), Value(true)},
                                                          {Value("com.example.group"), Value("team.shared")}},
                                               "Boxed");
    EXPECT_EQ(check(sandboxed, "entitlement[\"com.apple.security.app-sandbox\"] exists").status, CodeSignatureOK);
    EXPECT_EQ(check(sandboxed, "entitlement[\"com.example.group\"] = \"team.shared\"").status, CodeSignatureOK);
    EXPECT_EQ(check(sandboxed, "entitlement[\"com.example.group\"] = \"other\"").status, CodeSignatureRequirementFailed);

    // Taking the entitlements away (or changing them) breaks the seal instead of quietly
    // dropping the sandbox.
    fs::remove(sandboxed + "/Contents/_CodeSignature/Entitlements.plist");
    // The negated requirement would hold once the file is gone, so only the seal stops the bundle
    // passing without its sandbox entitlement.
    const Check removed = check(sandboxed, "!entitlement[\"com.apple.security.app-sandbox\"] exists");
    EXPECT_EQ(removed.status, CodeSignatureBadResource);
    EXPECT_EQ(pathsUnder(removed.error, CodeSignatureErrorKey::ResourceMissing),
              std::vector<std::string>{"Contents/_CodeSignature/Entitlements.plist"});

    // Signing again without entitlements leaves none behind.
    ASSERT_TRUE(CodeSigner::signBundle(sandboxed, *identity, {}));
    // After signing again without entitlements, the file must be gone and a requirement on it must
    // now fail, while the seal itself holds.
    EXPECT_FALSE(fs::exists(sandboxed + "/Contents/_CodeSignature/Entitlements.plist"));
    EXPECT_EQ(check(sandboxed, "entitlement[\"com.apple.security.app-sandbox\"] exists").status,
              CodeSignatureRequirementFailed);
}

TEST_F(StaticCodeTest, ItemsTheSealCantHoldAreRefusedAtSigningAndAtChecking) {
    struct Case {
        const char* name;
        std::function<void(const std::string& bundle)> plant;
        int status;
    };
    // Each item must be refused, with the same status, both when signing a fresh bundle and when
    // checking a bundle signed before the item was planted. 04755 and 02755 add the set-user-ID
    // and set-group-ID bits. 0666 and 0777 let everyone write.
    const Case cases[] = {
        {"a link out of the bundle",
         [](const std::string& b) {
             // From Contents/Resources, two ".." reach the bundle top and the third leaves it.
             fs::create_symlink("../../../outside", b + "/Contents/Resources/escape");
         },
         CodeSignatureInvalidSymlink},
        {"an absolute link",
         [](const std::string& b) { fs::create_symlink("/etc/passwd", b + "/Contents/passwd"); },
         CodeSignatureInvalidSymlink},
        {"a link climbing after a name",
         [](const std::string& b) { fs::create_symlink("Resources/../../..", b + "/Contents/up"); },
         CodeSignatureInvalidSymlink},
        {"a pipe", [](const std::string& b) { ::mkfifo((b + "/Contents/pipe").c_str(), 0644); },
         CodeSignatureBadBundleFormat},
        {"a set-user-ID program",
         [](const std::string& b) { setMode(b + "/Contents/MacOS/Sample", 04755); },
         CodeSignatureBadBundleFormat},
        {"a set-group-ID program",
         [](const std::string& b) { setMode(b + "/Contents/MacOS/Sample", 02755); },
         CodeSignatureBadBundleFormat},
        {"a file anyone can write",
         [](const std::string& b) { setMode(b + "/Contents/Info.plist", 0666); },
         CodeSignatureBadBundleFormat},
        {"a folder anyone can write",
         [](const std::string& b) { setMode(b + "/Contents/Resources", 0777); },
         CodeSignatureBadBundleFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fresh = test::makeBundle(sandbox.path("fresh"));
        c.plant(fresh);
        Ref<Error> error;
        EXPECT_FALSE(CodeSigner::signBundle(fresh, *identity, {}, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.status);
        // A refused signing leaves no signature file behind.
        EXPECT_FALSE(fs::exists(fresh + "/Contents/_CodeSignature/CodeSignature"));
        fs::remove_all(fresh);

        // Signed with an entitlement so the folder holds all three files whose bytes are compared
        // below.
        const std::string bundle = signedBundle(Dictionary{{Value("com.example.entitled"), Value(true)}});
        c.plant(bundle);
        // The planted item reaches checkValidity() through ofBundle(), so its own status comes
        // back instead of CodeSignatureBadResource.
        EXPECT_EQ(check(bundle).status, c.status);
        // Signing again fails and leaves the earlier signature as it was.
        const std::string folder = bundle + "/Contents/_CodeSignature";
        const std::string before = readFile(folder + "/CodeSignature") + readFile(folder + "/CodeResources") +
                                   readFile(folder + "/Entitlements.plist");
        EXPECT_FALSE(CodeSigner::signBundle(bundle, *identity, {}));
        EXPECT_EQ(readFile(folder + "/CodeSignature") + readFile(folder + "/CodeResources") +
                      readFile(folder + "/Entitlements.plist"),
                  before);
        fs::remove_all(bundle);
    }
}

TEST_F(StaticCodeTest, HashesEveryFileWhateverTheThreadCount) {
    const std::string bundle = test::makeBundle(sandbox.path("many"));
    // File r<i> holds i × 997 copies of one letter, cycling a to z. r0 is empty, so empty files
    // are hashed too.
    for (int i = 0; i < 200; ++i) writeFile(bundle + "/Contents/Resources/r" + std::to_string(i), std::string(i * 997, char('a' + i % 26)));
    std::optional<ResourceManifest> single, several;
    single = ResourceManifest::ofBundle(bundle, "x", {}, nullptr, 1);
    // The same bundle walked on one thread and on four must give equal entries in the same order.
    several = ResourceManifest::ofBundle(bundle, "x", {}, nullptr, 4);
    ASSERT_TRUE(single && several);
    EXPECT_EQ(single->entries, several->entries);
    // The 200 files written here plus five entries from the bundle makeBundle creates.
    EXPECT_EQ(single->entries.size(), 205u);
    // The digest of a file is the digest of its bytes.
    const auto r3 = std::find_if(single->entries.begin(), single->entries.end(),
                                 [](const auto& entry) { return entry.path == "Contents/Resources/r3"; });
    ASSERT_NE(r3, single->entries.end());
    // For i = 3 the file holds 2991 bytes of 'd' ('a' + 3), and its digest is the SHA-256 of
    // exactly those bytes.
    EXPECT_EQ(r3->digest, sha256HexString(Data::fromString(std::string(3 * 997, 'd'))));
    EXPECT_EQ(r3->size, 3u * 997);
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

// A certificate the authority issued for something else (TLS servers): its signature over
// the manifest is sound, but it may not sign code.
TEST_F(StaticCodeTest, ASignerThatMayNotSignCodeIsRefused) {
    using namespace security;
    // Builds a leaf with the same team but only the TLS server key usage, issued by the fixture's
    // authority, and re-signs the unchanged manifest with it.
    const std::string bundle = signedBundle();
    const std::string authorityFolder = sandbox.path("authority");
    // The authority's key and certificate come from the fixture's folder, so the new leaf chains
    // to the known anchor.
    KeyPtr authorityKey = privateKeyFromPEM(readFile(authorityFolder + "/anchor-key.pem"));
    auto authorityCerts = certificatesFromPEM(readFile(authorityFolder + "/anchor.pem"));
    ASSERT_TRUE(authorityKey && !authorityCerts.empty());

    KeyPtr key(EVP_EC_gen("P-256"));
    X509Ptr leaf(X509_new());
    ASSERT_TRUE(key && leaf);
    X509_set_version(leaf.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(leaf.get()), 77);
    // Valid from an hour ago to an hour from now, so only the key usage can make it fail.
    X509_gmtime_adj(X509_getm_notBefore(leaf.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(leaf.get()), 3600);
    X509_set_pubkey(leaf.get(), key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(leaf.get()), "OU", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(kTeam), -1, -1, 0);
    X509_set_issuer_name(leaf.get(), X509_get_subject_name(authorityCerts.front().get()));
    X509V3_CTX context;
    X509V3_set_ctx(&context, authorityCerts.front().get(), leaf.get(), nullptr, nullptr, 0);
    // The extended key usage lists server authentication only, not code signing.
    X509_EXTENSION* usage = X509V3_EXT_conf_nid(nullptr, &context, NID_ext_key_usage, "serverAuth");
    ASSERT_TRUE(usage);
    X509_add_ext(leaf.get(), usage, -1);
    X509_EXTENSION_free(usage);
    ASSERT_GT(X509_sign(leaf.get(), authorityKey.get(), EVP_sha256()), 0);

    const std::string manifest = readFile(bundle + "/Contents/_CodeSignature/CodeResources");
    BIOPtr input = memoryBIO(manifest);
    // A detached, binary signature over the manifest bytes as they are on disk, with no extra
    // certificates and no S/MIME capabilities attribute.
    CMSPtr cms(CMS_sign(leaf.get(), key.get(), nullptr, input.get(), CMS_BINARY | CMS_DETACHED | CMS_NOSMIMECAP));
    ASSERT_TRUE(cms);
    unsigned char* der = nullptr;
    // i2d allocates the DER buffer, which is freed with OPENSSL_free after it is written.
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    ASSERT_GT(length, 0);
    writeFile(bundle + "/Contents/_CodeSignature/CodeSignature", std::string(reinterpret_cast<char*>(der), length));
    OPENSSL_free(der);

    const Check result = check(bundle, kTeamRequirement);
    // Manifest and files are untouched, so the refusal comes from the signer's key usage, which
    // the message names.
    EXPECT_EQ(result.status, CodeSignatureSignatureFailed);
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->localizedDescription().find("not for code signing"), std::string::npos)
        << result.error->localizedDescription();
}

}  // namespace
}  // namespace pf


namespace pf {
namespace {

// A 1 GiB file is streamed through the hash on both ends, never held in memory.
TEST_F(StaticCodeTest, AGigabyteFileIsSealedAndCheckedWithoutHoldingIt) {
    const std::string bundle = test::makeBundle(sandbox.path("big"));
    const std::string big = bundle + "/Contents/Resources/big.bin";
    test::writeFile(big, "");
    std::filesystem::resize_file(big, std::uintmax_t{1} << 30);  // sparse: the disk holds nothing
    // Signs and checks inside runIsolated, whose outcome tells whether the run finished, its
    // result and its peak memory growth. A result of 1 means signing failed; 2 means the check
    // failed.
    const auto outcome = testing::runIsolated([&] {
        if (!CodeSigner::signBundle(bundle, *identity, {})) return 1;
        return check(bundle, kTeamRequirement).status == CodeSignatureOK ? 0 : 2;
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, 0);
    // 64 × 1024 KiB is 64 MiB, a sixteenth of the file, so the file can't have been held whole.
    EXPECT_LT(outcome.peakGrowthKiB, 64 * 1024) << "KiB";
    std::string manifest = readFile(bundle + "/Contents/_CodeSignature/CodeResources");
    // The manifest records the full 1073741824-byte size (1 << 30) and '-' for a file with no
    // execute bit.
    EXPECT_NE(manifest.find("file Contents/Resources/big.bin 1073741824 - "), std::string::npos);
}

}  // namespace
}  // namespace pf
