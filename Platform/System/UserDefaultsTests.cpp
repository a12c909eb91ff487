/*
 * Tests UserDefaults inside a Sandbox fixture, so the Preferences folder sits under a temporary
 * HOME and XDG_CONFIG_HOME. The first tests cover typed round trips, the conversion rules,
 * registered fallbacks and the refusal of bad values and names. The later tests launch the
 * defaults-writer helper through writer() to check cross-process behaviour: seeing another
 * process's writes, concurrent writers of disjoint keys, a writer killed with SIGKILL in the
 * middle of its work, and a damaged file being moved aside.
 */
#include "Platform/System/UserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/System/FileIO.h"
#include "Platform/System/FileManager.h"
#include "Platform/System/Process.h"
#include "Platform/System/PropertyList.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf {
namespace {

namespace fs = std::filesystem;

// Arguments go in the helper's order (domain, prefix, count, value size); both streams are piped
// so a test can read the printed progress indices and any error text.
ProcessLaunch writer(const std::string& domain, const std::string& prefix, long count, std::size_t valueSize = 8) {
    ProcessLaunch launch;
    launch.executable = QX_DEFAULTS_WRITER;
    launch.arguments = {domain, prefix, std::to_string(count), std::to_string(valueSize)};
    launch.standardOutput = ProcessLaunch::Stream::Pipe;
    launch.standardError = ProcessLaunch::Stream::Pipe;
    return launch;
}

class UserDefaultsTest : public test::SandboxedTest {
protected:
    // The fixture's sandbox is built first because it lives in the base class; paths are resolved
    // only when the object is used, so they land inside the sandbox.
    Ref<UserDefaults> defaults = UserDefaults::withSuiteName("com.quorix.Tests");
    std::string file() const { return UserDefaults::pathForDomain("com.quorix.Tests"); }
};

TEST_F(UserDefaultsTest, StoresPropertyListValuesInTheDomainFile) {
    ASSERT_TRUE(defaults);
    // The Preferences folder resolves under the XDG_CONFIG_HOME that the sandbox set.
    EXPECT_EQ(file(), sandbox.home() + "/.config/quorix/preferences/com.quorix.Tests.plist");
    const Dictionary nested{{"a", Array{1, "b"}}};
    Ref<Error> error;
    ASSERT_TRUE(defaults->setObject("text", "string", &error)) << error->description();
    ASSERT_TRUE(defaults->setObject(true, "flag"));
    ASSERT_TRUE(defaults->setObject(42, "count"));
    ASSERT_TRUE(defaults->setObject(2.5, "ratio"));
    ASSERT_TRUE(defaults->setObject(Data::fromString("raw"), "data"));
    ASSERT_TRUE(defaults->setObject(Date(1700000000), "when"));
    ASSERT_TRUE(defaults->setObject(nested, "nested"));
    ASSERT_TRUE(defaults->setURL(URL::fileURLWithPath("/opt/x y"), "file"));
    ASSERT_TRUE(defaults->setURL(*URL::fromString("https://example.com/a?b=c"), "web"));

    // A second object for the same name shares the domain through forPath(), and its reads check
    // what reached the file.
    auto fresh = UserDefaults::withSuiteName("com.quorix.Tests");
    EXPECT_EQ(fresh->stringForKey("string"), "text");
    EXPECT_TRUE(fresh->boolForKey("flag"));
    EXPECT_EQ(fresh->integerForKey("count"), 42);
    EXPECT_EQ(fresh->doubleForKey("ratio"), 2.5);
    EXPECT_EQ(fresh->dataForKey("data"), Data::fromString("raw"));
    EXPECT_EQ(fresh->dateForKey("when"), Date(1700000000));
    EXPECT_EQ(fresh->dictionaryForKey("nested"), nested);
    EXPECT_EQ(fresh->URLForKey("file"), URL::fileURLWithPath("/opt/x y"));
    EXPECT_EQ(fresh->URLForKey("web")->absoluteString(), "https://example.com/a?b=c");
    // Nine keys were set above, so the file holds nine entries.
    EXPECT_EQ(PropertyList::readFile(file())->dictionary()->size(), 9u);
    EXPECT_EQ(FileManager::attributesOfItem(file())->permissions, 0600u);
    // Only the ".plist" file counts as a domain; the ".plist.lock" beside it is not listed.
    EXPECT_EQ(UserDefaults::persistentDomainNames(), std::vector<std::string>{"com.quorix.Tests"});

    ASSERT_TRUE(defaults->removeObjectForKey("string"));
    ASSERT_TRUE(defaults->setObject(Value(), "flag"));  // nil removes too
    EXPECT_FALSE(fresh->objectForKey("string"));
    EXPECT_FALSE(fresh->objectForKey("flag"));
    ASSERT_TRUE(defaults->removePersistentDomain());
    EXPECT_FALSE(FileManager::itemExists(file()));
    // Once the file is gone the store reads as empty.
    EXPECT_TRUE(fresh->persistentValues().empty());
}

TEST_F(UserDefaultsTest, TypedReadersConvertLikeTheFrameworkExpects) {
    struct Case {
        Value stored;
        bool asBool;
        std::int64_t asInteger;
    };
    // Traced through the readers: " 7" and "007" give true and 7; "-3" gives true and -3; the
    // number 3.9 gives true and 3; an Array is neither number nor string, so it gives false and 0.
    const Case cases[] = {
        {"YES", true, 0}, {"yes", true, 0}, {"true", true, 0}, {"T", true, 0}, {"1", true, 1},  {"0", false, 0},
        {"NO", false, 0}, {"false", false, 0}, {" 7", true, 7}, {"007", true, 7}, {"", false, 0}, {"-3", true, -3},
        {0, false, 0},    {3.9, true, 3},     {Array{}, false, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(defaults->setObject(c.stored, "k"));
        EXPECT_EQ(defaults->boolForKey("k"), c.asBool) << c.stored.description();
        EXPECT_EQ(defaults->integerForKey("k"), c.asInteger) << c.stored.description();
    }
    ASSERT_TRUE(defaults->setObject(12, "k"));
    EXPECT_EQ(defaults->stringForKey("k"), "12");
    EXPECT_EQ(defaults->arrayForKey("k"), std::nullopt);
    EXPECT_FALSE(defaults->boolForKey("never-set"));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreFallbacksThatAreNeverStored) {
    // Registrations are never cleared, so they last past this test for the rest of the process.
    UserDefaults::registerDefaults({{"RegisteredOnlyKey", "fallback"}, {"RegisteredNumber", 5}});
    EXPECT_EQ(defaults->stringForKey("RegisteredOnlyKey"), "fallback");
    // Registered defaults reach any domain, including one that has no file.
    EXPECT_EQ(UserDefaults::withSuiteName("other.domain")->integerForKey("RegisteredNumber"), 5);
    ASSERT_TRUE(defaults->setObject("stored", "RegisteredOnlyKey"));
    EXPECT_EQ(defaults->stringForKey("RegisteredOnlyKey"), "stored");
    EXPECT_EQ(defaults->dictionaryRepresentation()["RegisteredNumber"], Value(5));
    EXPECT_FALSE(defaults->persistentValues().contains(Value("RegisteredNumber")));
    ASSERT_TRUE(defaults->removeObjectForKey("RegisteredOnlyKey"));
    // Removing the stored value brings the registered fallback back.
    EXPECT_EQ(defaults->stringForKey("RegisteredOnlyKey"), "fallback");
}

TEST_F(UserDefaultsTest, RefusesBadValuesAndDomainNames) {
    ASSERT_TRUE(defaults->setObject("kept", "key"));
    // Each value is refused with InvalidValue: a Set, an array holding null, and a URL object,
    // which only setURL() turns into text.
    for (const Value& bad : {Value(Set{1}), Value(Array{Value::null()}), Value(URL::fileURLWithPath("/x"))}) {
        Ref<Error> error;
        EXPECT_FALSE(defaults->setObject(bad, "key", &error)) << bad.description();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(PropertyList::kErrorDomain, PropertyList::InvalidValue));
    }
    // The bad entry is refused before any write, so "fine" is never stored either.
    EXPECT_FALSE(defaults->setValues(Dictionary{{"fine", 1}, {"bad", Set{}}}));
    EXPECT_EQ(defaults->stringForKey("key"), "kept");
    EXPECT_FALSE(defaults->objectForKey("fine"));  // all or nothing

    for (const char* name : {"", "../escape", "a/b", ".hidden", "sp ace", "x\n"}) {
        EXPECT_FALSE(UserDefaults::withSuiteName(name)) << name;
    }
    // 300 characters is above the 200-character cap.
    EXPECT_FALSE(UserDefaults::withSuiteName(std::string(300, 'a')));
    EXPECT_TRUE(UserDefaults::withSuiteName("com.quorix.DesktopClient"));
    EXPECT_TRUE(UserDefaults::isValidDomainName(UserDefaults::standardDomainName()));
    // A single "quorix" entry under .config shows that no refused name created anything outside
    // the Preferences folder.
    EXPECT_EQ(FileManager::contentsOfDirectory(sandbox.path("home/.config")),
              std::vector<std::string>{"quorix"});  // nothing escaped the preferences folder
}

TEST_F(UserDefaultsTest, SeesOtherProcessesWritesWithoutSynchronizing) {
    ASSERT_TRUE(defaults->setObject("mine", "local"));
    EXPECT_EQ(defaults->stringForKey("local"), "mine");
    // Process::run() waits for the helper to exit; it writes remote0 to remote2.
    auto result = Process::run(writer("com.quorix.Tests", "remote", 3));
    ASSERT_TRUE(result && result->termination.succeeded()) << (result ? result->standardError.stringView() : "");
    // The helper's value is "<index>:" followed by 8 'v' characters.
    EXPECT_EQ(defaults->stringForKey("remote2"), "2:vvvvvvvv");
    EXPECT_EQ(defaults->stringForKey("local"), "mine");
}

// Two other processes and two threads of this one write disjoint keys of one domain at
// the same time; every key must survive.
TEST_F(UserDefaultsTest, ConcurrentWritersOfDifferentKeysLoseNothing) {
    // Four writers of 60 keys each should leave 240 keys.
    constexpr int kCount = 60;
    auto first = Process::launch(writer("com.quorix.Tests", "a", kCount));
    auto second = Process::launch(writer("com.quorix.Tests", "b", kCount));
    ASSERT_TRUE(first && second);
    auto writeLocally = [](const std::string& prefix) {
        // Each thread makes its own UserDefaults, but both get the same domain object, so they
        // take turns on its mutex while the two processes take turns on the flock.
        auto mine = UserDefaults::withSuiteName("com.quorix.Tests");
        for (int i = 0; i < kCount; ++i) EXPECT_TRUE(mine->setObject(i, prefix + std::to_string(i)));
    };
    std::thread c(writeLocally, "c"), d(writeLocally, "d");
    c.join();
    d.join();
    EXPECT_TRUE(first->waitUntilExit().succeeded());
    EXPECT_TRUE(second->waitUntilExit().succeeded());

    const Dictionary stored = *PropertyList::readFile(file())->dictionary();
    EXPECT_EQ(stored.size(), 4u * kCount);
    for (const char* prefix : {"a", "b", "c", "d"}) {
        for (int i = 0; i < kCount; ++i) EXPECT_TRUE(stored.contains(Value(prefix + std::to_string(i)))) << prefix << i;
    }
    // The in-process cache matches the file after all the writers finish.
    EXPECT_EQ(defaults->persistentValues(), stored);
}

// A writer killed at various points of its work never leaves a torn domain: the file
// always parses and holds every write that had returned.
TEST_F(UserDefaultsTest, AKilledWriterNeverCorruptsTheDomain) {
    ASSERT_TRUE(defaults->setObject("survives", "before"));
    for (int killAfter : {1, 7, 25}) {
        // A count of -1 writes until killed, and every rewrite of the file carries all earlier
        // 200000-character values, so the writes grow larger as the run goes on.
        auto victim = Process::launch(writer("com.quorix.Tests", "k" + std::to_string(killAfter) + "-", -1, 200000));
        ASSERT_TRUE(victim);
        // The descriptor is duplicated so fclose() does not close the one the process object owns.
        FILE* progress = fdopen(dup(victim->standardOutput()), "r");
        int finished = -1;
        // An index is printed only after its write returned, so the last index read is a write
        // that must survive the kill.
        for (int line = 0; line < killAfter; ++line) ASSERT_EQ(fscanf(progress, "%d", &finished), 1);
        victim->terminate(SIGKILL);
        EXPECT_EQ(victim->waitUntilExit().status, SIGKILL);
        fclose(progress);

        Ref<Error> error;
        auto stored = PropertyList::readFile(file(), &error);
        ASSERT_TRUE(stored && stored->dictionary()) << error->description();
        EXPECT_EQ((*stored->dictionary())["before"], Value("survives"));
        // Writes up to the last index read must all be present; one still under way when the kill
        // landed may be present or not.
        for (int i = 0; i <= finished; ++i) {
            EXPECT_TRUE(stored->dictionary()->contains(Value("k" + std::to_string(killAfter) + "-" + std::to_string(i))));
        }
    }
}

TEST_F(UserDefaultsTest, ADamagedDomainIsKeptAsideNotOverwritten) {
    fs::create_directories(fs::path(file()).parent_path());
    // A plist cut off mid-dictionary, which the parser rejects.
    std::ofstream(file()) << "<plist><dict><key>lost?</key>";
    // The damaged file reads as empty and is left unchanged by the read.
    EXPECT_TRUE(defaults->persistentValues().empty());
    ASSERT_TRUE(defaults->setObject("new", "key"));
    EXPECT_EQ(defaults->stringForKey("key"), "new");
    std::vector<std::string> aside;
    const auto names = FileManager::contentsOfDirectory(fs::path(file()).parent_path().string());
    ASSERT_TRUE(names);
    for (const std::string& name : *names) {
        if (name.starts_with("com.quorix.Tests.plist.corrupt-")) aside.push_back(name);
    }
    // Exactly one aside copy must exist, and its bytes must equal the damaged text.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFileContents(fs::path(file()).parent_path().string() + "/" + aside[0])->stringView(),
              "<plist><dict><key>lost?</key>");
}

}  // namespace
}  // namespace pf
