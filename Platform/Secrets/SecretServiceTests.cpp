/*
 * Exercises SecretService against a real keyring daemon started by PrivateSecretService, and with
 * no daemon to check the error path; the first test skips when the daemons can't run.
 */
#include "Platform/Secrets/SecretService.h"

#include <gtest/gtest.h>

#include "Platform/Secrets/Tests/PrivateSecretService.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {
namespace {

constexpr std::string_view kSchema = "com.quorix.tests.Secret";

class SecretServiceTest : public SandboxedTest {};

TEST_F(SecretServiceTest, SecretsAreStoredFoundReplacedAndRemovedInTheRealKeyring) {
    PrivateSecretService keyring;
    if (!keyring.started())
        GTEST_SKIP() << "No Secret Service can run here: " << keyring.failure;

    const SecretService::Attributes alice{{"customer", "alice"}}, bob{{"customer", "bob"}};
    const std::string secret = "t\u00f6ken & more\n";
    Ref<Error> error;
    ASSERT_TRUE(SecretService::store(kSchema, alice, "Alice's token", secret, &error))
        << error->description();
    EXPECT_EQ(SecretService::lookup(kSchema, alice, &error), secret)
        << (error ? error->description() : "");
    EXPECT_FALSE(SecretService::lookup(kSchema, bob, &error));
    EXPECT_FALSE(error) << "nothing stored is no failure";
    // The schema name takes part in the match, so the same attributes under another schema find
    // nothing.
    EXPECT_FALSE(SecretService::lookup("com.quorix.tests.Other", alice));

    // A second store under the same schema and attributes replaces the first secret instead of
    // adding another.
    ASSERT_TRUE(SecretService::store(kSchema, alice, "Alice's token", "second", &error))
        << error->description();
    EXPECT_EQ(SecretService::lookup(kSchema, alice), "second");
    ASSERT_TRUE(SecretService::remove(kSchema, alice, &error)) << error->description();
    EXPECT_FALSE(SecretService::lookup(kSchema, alice, &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(SecretService::remove(kSchema, alice))
        << "removing what is not there leaves nothing";
}

TEST_F(SecretServiceTest, WithoutASessionBusEveryCallFailsWithAnError) {
    Ref<Error> error;
    // No PrivateSecretService runs here, and the test expects the failure to come from finding no
    // session bus rather than from the Secret Service.
    EXPECT_FALSE(SecretService::store(kSchema, {{"customer", "alice"}}, "label", "secret", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), SecretService::kErrorDomain);
    EXPECT_EQ(error->code(), SecretService::NoSessionBus);
    error = nullptr;
    EXPECT_FALSE(SecretService::lookup(kSchema, {{"customer", "alice"}}, &error));
    EXPECT_TRUE(error);
}

}  // namespace
}  // namespace pf::test
