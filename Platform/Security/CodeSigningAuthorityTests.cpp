/*
 * Tests CodeSigningAuthority in a sandbox. The first test checks that prepare() keeps a whole
 * authority, that issued identities verify against it, and that a damaged key file causes the
 * authority to be replaced. The second forks processes that prepare one folder at once and checks
 * that every identity verifies against the single anchor left on disk.
 */
#include "Platform/Security/CodeSigningAuthority.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "Platform/Security/Tests/SigningFixture.h"
#include "Platform/Security/internal/OpenSSLHandles.h"

namespace pf {
namespace {

using namespace security;
using test::readFile;

// Whether the identity's leaf was signed by the authority's current key.
bool issuedBy(const std::string& identityPEM, const std::string& authorityFolder) {
    // certificatesFromPEM yields the leaf first; its signature is checked with the public key of
    // the anchor now on disk.
    auto leaf = certificatesFromPEM(identityPEM);
    auto anchor = certificatesFromPEM(readFile(authorityFolder + "/anchor.pem"));
    if (leaf.empty() || anchor.empty()) return false;
    EVP_PKEY* anchorKey = X509_get0_pubkey(anchor.front().get());
    const bool verified = anchorKey && X509_verify(leaf.front().get(), anchorKey) == 1;
    // Clears the crypto library's error queue so a failed verification leaves nothing behind for
    // later checks.
    ERR_clear_error();
    return verified;
}

class CodeSigningAuthorityTest : public test::SandboxedTest {};

TEST_F(CodeSigningAuthorityTest, KeepsAWholeAuthorityAndReplacesADamagedOne) {
    const std::string folder = sandbox.path("authority");
    Ref<Error> error;
    auto first = CodeSigningAuthority::prepare(folder, "Authority", &error);
    ASSERT_TRUE(first) << error->description();
    const std::string anchor = first->certificatePEM();
    EXPECT_EQ(std::filesystem::status(folder + "/anchor-key.pem").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // prepare() on a whole, current authority must keep it, so the certificate text stays the
    // same.
    auto again = CodeSigningAuthority::prepare(folder, "Authority");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->certificatePEM(), anchor);

    auto identity = again->issueIdentity("Jo Developer", "K4RT9WZ2NB", &error);
    ASSERT_TRUE(identity) << error->description();
    EXPECT_EQ(identity->commonName(), "Jo Developer");
    EXPECT_EQ(identity->teamIdentifier(), "K4RT9WZ2NB");
    EXPECT_TRUE(issuedBy(identity->pem(), folder));
    // The identity file reads back whole.
    ASSERT_TRUE(identity->writeToFile(sandbox.path("id.pem")));
    auto read = SigningIdentity::readFromFile(sandbox.path("id.pem"), &error);
    ASSERT_TRUE(read) << error->description();
    EXPECT_EQ(read->pem(), identity->pem());

    // The damaged key makes the stored pair unusable, so a new authority is made and the earlier
    // identity no longer verifies.
    test::writeFile(folder + "/anchor-key.pem", "damaged");
    auto replaced = CodeSigningAuthority::prepare(folder, "Authority");
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced->certificatePEM(), anchor);
    EXPECT_FALSE(issuedBy(identity->pem(), folder));
}

// Without the folder lock, one process could write the key and another the certificate, and some
// identities would fail to verify.
TEST_F(CodeSigningAuthorityTest, ProcessesPreparingAtOnceAgreeOnOneAuthority) {
    for (int round = 0; round < 4; ++round) {
        const std::string folder = sandbox.path("shared-" + std::to_string(round));
        std::vector<pid_t> children;
        for (int child = 0; child < 6; ++child) {
            // Each child prepares, issues and writes its identity, then leaves with _exit so no
            // exit handlers or test teardown run in it.
            const pid_t pid = ::fork();
            if (pid == 0) {
                auto authority = CodeSigningAuthority::prepare(folder, "Shared");
                auto identity = authority ? authority->issueIdentity("Dev", "TEAM000001") : std::nullopt;
                const bool written =
                    identity && identity->writeToFile(folder + "-id-" + std::to_string(child) + ".pem");
                ::_exit(written ? 0 : 1);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        for (int child = 0; child < 6; ++child) {
            EXPECT_TRUE(issuedBy(readFile(folder + "-id-" + std::to_string(child) + ".pem"), folder))
                << "round " << round << ", process " << child;
        }
    }
}

}  // namespace
}  // namespace pf
