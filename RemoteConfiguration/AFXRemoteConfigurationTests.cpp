/*
 * Checks AFXRemoteConfiguration's derived settings. Localized texts are looked up by key and
 * language after a keyed-archive round trip, and the container list and referral-button flag come
 * out empty or off when their settings are absent or of the wrong kind.
 */
#include "RemoteConfiguration/AFXRemoteConfiguration.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/KeyedArchiver.h"
#include "Platform/Foundation/KeyedUnarchiver.h"
#include "RemoteConfiguration/AFXLocalizationsContainer.h"

namespace {

// Builds the code-to-text dictionary that AFXLocalizationsContainer::make takes, from literal
// pairs.
pf::Dictionary texts(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    pf::Dictionary dictionary;
    for (const auto& [code, text] : pairs)
        dictionary.set(pf::Value(code), pf::Value(text));
    return dictionary;
}

// A nil argument leaves its key out of the settings entirely, which is the "nothing set" case
// below. Any other value is stored as it is, even one of the wrong kind.
pf::Ref<AFXRemoteConfiguration> configurationWith(pf::Value containers, pf::Value referralButton) {
    pf::Dictionary settings;
    if (!containers.isNil())
        settings.set(pf::Value("localization_containers"), containers);
    if (!referralButton.isNil())
        settings.set(pf::Value("should_show_referal_2.0_button"), referralButton);
    return AFXRemoteConfiguration::make("12", settings);
}

TEST(AFXRemoteConfigurationTest, LocalizedTextsComeFromTheFirstContainerOfTheKey) {
    // Two containers share the key "welcome". The cases below expect the first one's texts, so the
    // second one's "Shadowed" never comes back.
    const pf::Array containers{
        pf::Value(AFXLocalizationsContainer::make(
            "welcome", texts({{"en", "Welcome"}, {"de", "Willkommen"}}))),
        pf::Value(AFXLocalizationsContainer::make("welcome", texts({{"en", "Shadowed"}}))),
        pf::Value(AFXLocalizationsContainer::make("bye", texts({{"pt-BR", "Tchau"}}))),
    };
    const auto configuration = configurationWith(pf::Value(containers), pf::Value());
    // Coded and decoded first: the containers travel inside the settings.
    pf::Ref<pf::Error> error;
    const pf::Data archive = pf::KeyedArchiver::archivedData(pf::Value(configuration), &error);
    const auto decoded =
        pf::KeyedUnarchiver::unarchivedObject<AFXRemoteConfiguration>(archive.span(), &error);
    ASSERT_TRUE(decoded) << (error ? error->description() : "");
    EXPECT_TRUE(decoded->isEqual(*configuration));
    EXPECT_EQ(decoded->hash(), configuration->hash());

    struct Case {
        const char* key;
        const char* languageCode;
        std::optional<std::string> text;
    };
    // A region variant written with an underscore or a hyphen ("de_DE", "de-AT") finds the plain
    // "de" text. A plain "pt" does not find "pt-BR", and an unknown language or key gives nullopt.
    const Case cases[] = {
        {"welcome", "en", "Welcome"},       {"welcome", "de_DE", "Willkommen"},
        {"welcome", "de-AT", "Willkommen"}, {"welcome", "fr", std::nullopt},
        {"bye", "pt-BR", "Tchau"},          {"bye", "pt", std::nullopt},
        {"missing", "en", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded->localizedStringForKey(c.key, c.languageCode), c.text)
            << c.key << " " << c.languageCode;
}

TEST(AFXRemoteConfigurationTest, DerivedSettingsToleratePiecesOfTheWrongKind) {
    struct Case {
        const char* what;
        pf::Value containers;
        pf::Value referralButton;
        std::size_t containerCount;
        bool showsReferralButton;
    };
    // A string where an array is expected yields no containers. The string "yes" and the number 0
    // for the button both read as off; only true turns it on.
    const Case cases[] = {
        {"nothing set", pf::Value(), pf::Value(), 0, false},
        {"containers not an array", pf::Value("containers"), pf::Value("yes"), 0, false},
        {"both set", pf::Value(pf::Array{pf::Value(AFXLocalizationsContainer::make("k", {}))}),
         pf::Value(true), 1, true},
        {"button off", pf::Value(pf::Array{}), pf::Value(0), 0, false},
    };
    for (const Case& c : cases) {
        const auto configuration = configurationWith(c.containers, c.referralButton);
        EXPECT_EQ(configuration->localizationContainers().size(), c.containerCount) << c.what;
        EXPECT_EQ(configuration->shouldShowReferal2Button(), c.showsReferralButton) << c.what;
    }
}

}  // namespace
