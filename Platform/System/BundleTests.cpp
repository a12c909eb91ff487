/*
 * Tests Bundle end to end. A probe program reports what its main bundle sees, once inside its
 * bundle and once copied outside it, under chosen language settings. Other tests build bundles in
 * the sandbox and query them directly: a binary Info.plist, a broken one, and a flat bundle with
 * several .lproj folders. The last test checks how preferredLanguages() reads LANGUAGE, LC_ALL,
 * LC_MESSAGES and LANG.
 */
#include "Platform/System/Bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Platform/System/Locale.h"
#include "Platform/System/Process.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// Runs the probe program and parses its "name=value" lines.
std::map<std::string, std::string> runProbe(const std::string& executable, std::map<std::string, std::string> environment) {
    ProcessLaunch launch;
    launch.executable = executable;
    launch.environment = std::move(environment);
    launch.standardOutput = ProcessLaunch::Stream::Pipe;
    Ref<Error> error;
    auto result = Process::run(launch, {}, &error);
    // A failed launch is recorded as a test failure, but parsing goes on with empty output, so
    // every field read later is an empty string.
    EXPECT_TRUE(result && result->termination.succeeded()) << (error ? error->description() : "probe failed");
    std::map<std::string, std::string> fields;
    std::istringstream lines(result ? std::string(result->standardOutput.stringView()) : "");
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        // The split is at the first '=', so a value may itself contain '='. Lines without '=' are
        // dropped. Reading an absent name through operator[] gives an empty string, and the tests
        // use that to spot lookups that found nothing.
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

class BundleTest : public test::SandboxedTest {
protected:
    const std::string probeBundle = QX_PROBE_BUNDLE_DIR;
    // The probe sits in its bundle's Contents/MacOS folder, which makes that bundle its main
    // bundle.
    const std::string probe = probeBundle + "/Contents/MacOS/qx-bundle-probe";
};

TEST_F(BundleTest, MainBundleOfAProgramBuiltAsABundle) {
    // de_AT is matched through its bare language code "de". en comes next, which is how a key
    // missing from the German table still resolves.
    auto german = runProbe(probe, {{"LANGUAGE", "de_AT:en"}, {"LANG", "C"}});
    EXPECT_EQ(german["path"], probeBundle);
    EXPECT_EQ(german["bundleLess"], "0");
    EXPECT_EQ(german["identifier"], "com.quorix.Probe");
    EXPECT_EQ(german["version"], "1.2.3");
    EXPECT_EQ(german["executable"], probe);
    EXPECT_EQ(german["resource"], probeBundle + "/Contents/Resources/greeting.txt");
    EXPECT_EQ(german["localizedResource"], probeBundle + "/Contents/Resources/de.lproj/only-german.txt");
    EXPECT_EQ(german["hello"], "Hallo \"Welt\"");
    EXPECT_EQ(german["englishOnly"], "English only");  // the next localization has it
    EXPECT_EQ(german["missing"], "missing.key");
    EXPECT_EQ(german["fallback"], "Default");

    // With only fr_FR preferred, strings fall back to the development region, and the German-only
    // resource is no longer found.
    auto french = runProbe(probe, {{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(french["hello"], "Hello");  // development region
    EXPECT_EQ(french["localizedResource"], "");
}

TEST_F(BundleTest, AProgramOutsideABundleHasABundleLessMainBundle) {
    const std::string loose = sandbox.path("loose-probe");
    // Once copied out of the bundle, the program has a bundle-less main bundle: its folder is the
    // sandbox root, there is no identifier or resource, and strings come back as their keys.
    fs::copy_file(probe, loose);
    auto fields = runProbe(loose, {{"LANG", "de_DE.UTF-8"}});
    EXPECT_EQ(fields["bundleLess"], "1");
    EXPECT_EQ(fields["path"], sandbox.root().string());
    EXPECT_EQ(fields["identifier"], "");
    EXPECT_EQ(fields["executable"], loose);
    EXPECT_EQ(fields["resource"], "");
    EXPECT_EQ(fields["hello"], "hello");
    EXPECT_EQ(fields["fallback"], "Default");
}

TEST_F(BundleTest, InfoDictionaryTypedReadersOnABinaryInfoPlist) {
    const std::string app = sandbox.path("Thing.app");
    fs::create_directories(app + "/Contents/MacOS");
    fs::create_directories(app + "/Contents/Resources/images/de.lproj");
    std::ofstream(app + "/Contents/MacOS/thing") << "#!/bin/sh\n";
    std::ofstream(app + "/Contents/Resources/images/logo.png") << "png";
    // The Info.plist is written in binary form, so that reader is exercised; the values give each
    // typed reader something to read.
    const Value info(Dictionary{
        {"CFBundleIdentifier", "com.example.thing"},
        {"CFBundleExecutable", "thing"},
        {"Flag", true},
        {"Count", 7},
        {"Schemes", Array{"thing", "thing-dev"}},
        {"Nested", Dictionary{{"a", 1}}},
    });
    ASSERT_TRUE(PropertyList::writeFile(info, app + "/Contents/Info.plist", PropertyList::Format::Binary));

    auto bundle = Bundle::bundleWithURL(URL::fileURLWithPath(app, true));
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->infoDictionaryError());
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.thing");
    EXPECT_EQ(bundle->boolForInfoDictionaryKey("Flag"), true);
    EXPECT_EQ(bundle->integerForInfoDictionaryKey("Count"), 7);
    EXPECT_EQ(bundle->arrayForInfoDictionaryKey("Schemes"), (Array{"thing", "thing-dev"}));
    EXPECT_EQ(bundle->dictionaryForInfoDictionaryKey("Nested"), (Dictionary{{"a", 1}}));
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("Count"), std::nullopt);  // wrong kind
    EXPECT_EQ(bundle->integerForInfoDictionaryKey("Missing"), std::nullopt);
    EXPECT_EQ(bundle->executablePath(), app + "/Contents/MacOS/thing");
    EXPECT_EQ(bundle->pathForResource("logo", "png", "images"), app + "/Contents/Resources/images/logo.png");
    // An empty extension takes the name as complete, and a leading dot on the extension is also
    // accepted, so all three spellings find one file.
    EXPECT_EQ(bundle->pathForResource("logo.png", "", "images"), app + "/Contents/Resources/images/logo.png");
    EXPECT_EQ(bundle->URLForResource("logo", ".png", "images")->path(), app + "/Contents/Resources/images/logo.png");
    // Without the subdirectory the lookup fails, because logo.png lies only under images.
    EXPECT_EQ(bundle->pathForResource("logo", "png"), std::nullopt);
    // A name or subdirectory that climbs out with ".." is refused even though the file exists, so
    // lookups stay inside Resources.
    EXPECT_EQ(bundle->pathForResource("../MacOS/thing", ""), std::nullopt);
    EXPECT_EQ(bundle->pathForResource("thing", "", "../MacOS"), std::nullopt);
}

TEST_F(BundleTest, BrokenOrMissingPartsFailGracefully) {
    const std::string app = sandbox.path("Broken.app");
    fs::create_directories(app + "/Contents");
    // With truncated XML the bundle is still made, but it keeps the read error and has an empty
    // dictionary.
    std::ofstream(app + "/Contents/Info.plist") << "<plist><dict><key>CFBundleIdentifier</key>";
    auto broken = Bundle::bundleWithPath(app);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->infoDictionaryError());
    EXPECT_TRUE(broken->infoDictionary().empty());
    EXPECT_EQ(broken->executablePath(), std::nullopt);
    EXPECT_EQ(broken->localizedString("key", "value"), "value");

    // std::ofstream truncates the file, so this replaces the broken plist. Each bundleWithPath
    // reads the file again, and an executable name leaving MacOS gives no path.
    std::ofstream(app + "/Contents/Info.plist") << "<plist><dict><key>CFBundleExecutable</key><string>../../x</string></dict></plist>";
    EXPECT_EQ(Bundle::bundleWithPath(app)->executablePath(), std::nullopt);
    EXPECT_FALSE(Bundle::bundleWithPath(sandbox.path("none.app")));
    std::ofstream(sandbox.path("file.app")) << "";
    EXPECT_FALSE(Bundle::bundleWithPath(sandbox.path("file.app")));
}

TEST_F(BundleTest, FlatBundlesAndLocalizationOrder) {
    const std::string flat = sandbox.path("Plugin.bundle");
    // en.lproj exists but is neither preferred nor the development region, so it stays out of the
    // preferred list below.
    for (const char* folder : {"de.lproj", "de_DE.lproj", "fr.lproj", "Base.lproj", "en.lproj"})
        fs::create_directories(flat + "/Resources/" + folder);
    std::ofstream(flat + "/Info.plist") << "<plist><dict><key>CFBundleDevelopmentRegion</key><string>fr</string></dict></plist>";
    std::ofstream(flat + "/Resources/Base.lproj/Main.strings") << "\"title\" = \"Base title\";";
    std::ofstream(flat + "/Resources/de.lproj/Main.strings") << "\"title\" = \"Titel\";";
    setenv("LANGUAGE", "de-DE", 1);
    auto bundle = Bundle::bundleWithPath(flat);
    EXPECT_EQ(bundle->preferredLocalizations(), (std::vector<std::string>{"de_DE", "de", "fr", "Base"}));
    EXPECT_EQ(bundle->localizedString("title", "", "Main"), "Titel");
    EXPECT_EQ(bundle->localizedString("title"), "title");  // no Localizable table
    unsetenv("LANGUAGE");
    // The bundle was made under German settings yet follows the new environment, so preferences
    // are read at each call. Spanish matches nothing, which leaves fr and Base; fr has no Main
    // table, so Base answers.
    setenv("LANG", "es_ES.UTF-8", 1);
    EXPECT_EQ(bundle->localizedString("title", "", "Main"), "Base title");
    unsetenv("LANG");
}

TEST(LocaleTest, PreferredLanguagesFromTheEnvironment) {
    test::Sandbox sandbox;
    struct Case {
        const char *language, *all, *messages, *lang;
        std::vector<std::string> expected;
    };
    // A null entry unsets the variable. LANGUAGE entries come first, then the locale from LC_ALL,
    // else LC_MESSAGES, else LANG, with the codeset and @modifier dropped and '_' turned into '-'.
    // C, POSIX, an empty LANGUAGE or no variable at all give "en".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {"en"}},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
        {"fr_CA:fr:de", nullptr, nullptr, "de_DE.UTF-8@euro", {"fr-CA", "fr", "de", "de-DE"}},
        {nullptr, "C", "ja_JP", "de_DE", {"en"}},
        {nullptr, nullptr, "ja_JP.eucJP", "de_DE", {"ja-JP"}},
        {"", nullptr, nullptr, "POSIX", {"en"}},
    };
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> variables[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.all}, {"LC_MESSAGES", c.messages}, {"LANG", c.lang}};
        for (const auto& [name, value] : variables) {
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
        EXPECT_EQ(preferredLanguages(), c.expected) << (c.language ? c.language : "") << " / " << (c.lang ? c.lang : "");
    }
    // The variables are cleared so later tests don't inherit the last case.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
}

}  // namespace
}  // namespace pf
