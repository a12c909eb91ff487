/*
 * Tests for KTCodeSignatureChecker, run against bundles that the SigningTest fixture builds and
 * signs in a sandbox directory. One test checks that a clean signed bundle passes both framework
 * requirements, with and without a requirement, and yields its signing information. A table-driven
 * test damages bundles or requirements one way each. For each case it expects the right status, a
 * matching fragment of the error description, and no leaked file descriptors, with or without an
 * error out-parameter. A last test checks that only an entitlement sealed in the signature makes a
 * bundle count as sandboxed.
 */
#include "Toolkit/Helpers/CodeSignature/KTCodeSignatureChecker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Platform/Security/CodeSignatureStatus.h"
#include "Platform/Security/StaticCode.h"
#include "Platform/Security/Tests/SigningFixture.h"

namespace {

namespace fs = std::filesystem;
using pf::test::readFile;
using pf::test::writeFile;

// The framework's two validation requirements.
const std::string kAppleAnchor = "anchor apple generic";
const std::string kTeamAnchor = "anchor apple generic and certificate leaf[subject.OU] = \"K4RT9WZ2NB\"";

// Counts the entries under /proc/self/fd; only the difference between counts taken before and
// after a check is used.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

class KTCodeSignatureCheckerTest : public pf::test::SigningTest {
protected:
    pf::URL url(const std::string& path) { return pf::URL::fileURLWithPath(path, true); }
};

// Both requirements pass; an absent requirement and an empty one both mean no requirement; and the
// bundle has no sandbox entitlement.
TEST_F(KTCodeSignatureCheckerTest, ASignedBundleSatisfiesTheFrameworksRequirements) {
    const std::string bundle = signedBundle();
    for (const std::string* text : {&kAppleAnchor, &kTeamAnchor}) {
        pf::Ref<pf::Error> error;
        // The error's description is printed only when the check unexpectedly fails.
        EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureAtURL(url(bundle), *text, &error)) << error->description();
        // A successful check leaves the error null, as it started.
        EXPECT_FALSE(error);
    }
    EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureAtURL(url(bundle), std::nullopt));
    EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureAtURL(url(bundle), ""));
    EXPECT_TRUE(KTCodeSignatureChecker::codeSignatureIsValidAtURL(url(bundle)));
    EXPECT_FALSE(KTCodeSignatureChecker::isApplicationSandboxedAtURL(url(bundle)));

    auto info = KTCodeSignatureChecker::codeSignatureInfoAtURL(url(bundle));
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[pf::StaticCode::kInfoTeamIdentifier], pf::Value(pf::test::kTeam));
    EXPECT_EQ((*info)[pf::StaticCode::kInfoIdentifier], pf::Value("com.example.Sample"));
    // A missing path and a non-file URL both yield no signing information.
    EXPECT_FALSE(KTCodeSignatureChecker::codeSignatureInfoAtURL(url(sandbox.path("absent.app"))));
    EXPECT_FALSE(KTCodeSignatureChecker::codeSignatureInfoAtURL(*pf::URL::fromString("https://example.com/App.app")));
}

TEST_F(KTCodeSignatureCheckerTest, EachFaultFailsWithItsStatusAndError) {
    pf::Ref<pf::Error> made;
    // A second authority, separate from the fixture's own authority, is used to sign the impostor
    // bundle.
    auto stranger = pf::CodeSigningAuthority::prepare(sandbox.path("stranger"), "Unknown Authority", &made);
    ASSERT_TRUE(stranger);
    // The impostor carries the fixture's team but chains to the stranger authority, so only the
    // anchor requirement can reject it.
    auto impostor = stranger->issueIdentity("Impostor", pf::test::kTeam, &made);
    ASSERT_TRUE(impostor);
    // Issued by the fixture's authority but for a different team, so the anchor passes and the
    // team clause fails.
    auto otherTeam = authority->issueIdentity("Other Developer", "AAAAAAAAAA", &made);
    ASSERT_TRUE(otherTeam);

    struct Case {
        const char* name;
        std::function<std::string()> bundle;
        std::string requirement;
        int status;
        // Matched with find, so only a fragment of the full description is needed.
        std::string description;  // a part of the error's description
    };
    const Case cases[] = {
        {"a changed byte",
         [&] {
             auto b = signedBundle();
             std::string data = readFile(b + "/Contents/MacOS/Sample");
             // Flipping the low bit of byte 3 changes the executable's hash, so its sealed
             // resource entry no longer matches.
             data[3] ^= 1;
             writeFile(b + "/Contents/MacOS/Sample", data, 0755);
             return b;
         },
         kTeamAnchor, pf::CodeSignatureBadResource, "changed Contents/MacOS/Sample"},
        {"an added file",
         [&] {
             auto b = signedBundle();
             writeFile(b + "/Contents/MacOS/helper", "#!/bin/sh\n", 0755);
             return b;
         },
         kTeamAnchor, pf::CodeSignatureBadResource, "added Contents/MacOS/helper"},
        {"a removed file",
         [&] {
             auto b = signedBundle();
             fs::remove(b + "/Contents/Resources/data.bin");
             return b;
         },
         kTeamAnchor, pf::CodeSignatureBadResource, "missing Contents/Resources/data.bin"},
        {"a swapped link",
         [&] {
             auto b = signedBundle();
             fs::remove(b + "/Contents/Resources/Current.strings");
             // The name still exists but now links to data.bin, so it is reported as changed
             // rather than missing.
             fs::create_symlink("data.bin", b + "/Contents/Resources/Current.strings");
             return b;
         },
         kTeamAnchor, pf::CodeSignatureBadResource, "changed Contents/Resources/Current.strings"},
        {"a wrong team",
         [&] {
             auto b = pf::test::makeBundle(sandbox.path("other"));
             EXPECT_TRUE(pf::CodeSigner::signBundle(b, *otherTeam, {}));
             return b;
         },
         kTeamAnchor, pf::CodeSignatureRequirementFailed, "does not satisfy"},
        {"an untrusted anchor",
         [&] {
             auto b = pf::test::makeBundle(sandbox.path("impostor"));
             EXPECT_TRUE(pf::CodeSigner::signBundle(b, *impostor, {}));
             return b;
         },
         kAppleAnchor, pf::CodeSignatureRequirementFailed, "does not satisfy \u201canchor apple generic\u201d"},
        {"an unsigned bundle", [&] { return pf::test::makeBundle(sandbox.path("plain")); }, kTeamAnchor,
         pf::CodeSignatureUnsigned, pf::codeSignatureStatusMessage(pf::CodeSignatureUnsigned)},
        {"a malformed requirement", [&] { return signedBundle(); }, "anchor apple generic and certificate leaf[",
         pf::CodeSignatureRequirementInvalid, "at offset 42: expected subject.CN"},
        {"no bundle", [&] { return sandbox.path("absent.app"); }, kTeamAnchor, pf::CodeSignatureStaticCodeNotFound,
         pf::codeSignatureStatusMessage(pf::CodeSignatureStaticCodeNotFound)},
        {"a hostile manifest under a forged signature",
         [&] {
             auto b = signedBundle();
             // The manifest is rewritten, with an entry naming a path outside the bundle, so it no
             // longer matches the signature that covers it.
             writeFile(b + "/Contents/_CodeSignature/CodeResources",
                       "qx-code-resources 1\nidentifier x\nfile ../../etc/passwd 1 - " + std::string(64, 'a') + "\n");
             return b;
         },
         kTeamAnchor, pf::CodeSignatureSignatureFailed, "does not match"},
        {"a hostile signature blob",
         [&] {
             auto b = signedBundle();
             // The signature file is replaced with bytes that do not form a detached signature.
             writeFile(b + "/Contents/_CodeSignature/CodeSignature", std::string("\x30\x82\xff\xff\x06\x09", 6) + std::string(5000, '\xff'));
             return b;
         },
         kTeamAnchor, pf::CodeSignatureSignatureFailed, "not a detached CMS signature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle is built before the descriptor count so that only descriptors opened by the
        // check itself are compared.
        const std::string bundle = c.bundle();
        const std::size_t descriptors = openDescriptors();
        pf::Ref<pf::Error> error;
        EXPECT_FALSE(KTCodeSignatureChecker::codeSignatureAtURL(url(bundle), c.requirement, &error));
        // ASSERT stops the test here, because the lines below read the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), pf::kOSStatusErrorDomain);
        EXPECT_EQ(error->code(), c.status);
        EXPECT_NE(error->localizedDescription().find(c.description), std::string::npos) << error->localizedDescription();
        EXPECT_EQ(openDescriptors(), descriptors) << "a descriptor was left open";
        // Without an out-parameter the verdict is the same.
        EXPECT_FALSE(KTCodeSignatureChecker::codeSignatureAtURL(url(bundle), c.requirement));
    }
}

// Only an entitlement sealed in the signature counts; a plist copied into the bundle afterwards
// must not make it sandboxed.
TEST_F(KTCodeSignatureCheckerTest, SandboxedOnlyWithTheSealedSandboxEntitlement) {
    const std::string boxed =
        signedBundle(pf::Dictionary{{pf::Value("com.apple.security.app-sandbox"), pf::Value(true)}}, "Boxed");
    EXPECT_TRUE(KTCodeSignatureChecker::isApplicationSandboxedAtURL(url(boxed)));
    const std::string open = signedBundle(pf::Dictionary{{pf::Value("com.apple.security.network.client"), pf::Value(true)}}, "Open");
    EXPECT_FALSE(KTCodeSignatureChecker::isApplicationSandboxedAtURL(url(open)));
    // An entitlements file slipped into an unsigned or a signed bundle does not count.
    const std::string plain = pf::test::makeBundle(sandbox.path("plain"));
    writeFile(plain + "/Contents/_CodeSignature/Entitlements.plist",
              readFile(boxed + "/Contents/_CodeSignature/Entitlements.plist"));
    EXPECT_FALSE(KTCodeSignatureChecker::isApplicationSandboxedAtURL(url(plain)));
    writeFile(open + "/Contents/_CodeSignature/Entitlements.plist",
              readFile(boxed + "/Contents/_CodeSignature/Entitlements.plist"));
    // The signed bundle now has an extra or altered file under its signature directory, and it
    // must still not count as sandboxed.
    EXPECT_FALSE(KTCodeSignatureChecker::isApplicationSandboxedAtURL(url(open)));
}

}  // namespace
