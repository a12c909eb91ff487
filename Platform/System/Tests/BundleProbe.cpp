// Prints what the main bundle reports, one "name=value" line each, for BundleTests.
#include <cstdio>
#include <string>

#include "Platform/System/Bundle.h"

int main() {
    // Each line below reads one property from this bundle object, so one run reports them all.
    const auto bundle = pf::Bundle::mainBundle();
    auto print = [](const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); };
    print("path", bundle->bundlePath());
    print("bundleLess", bundle->isBundleLess() ? "1" : "0");
    // An absent optional prints as an empty value, so every name still gets its own line.
    print("identifier", bundle->bundleIdentifier().value_or(""));
    print("version", bundle->stringForInfoDictionaryKey("CFBundleShortVersionString").value_or(""));
    print("executable", bundle->executablePath().value_or(""));
    print("resource", bundle->pathForResource("greeting", "txt").value_or(""));
    print("localizedResource", bundle->pathForResource("only-german", "txt").value_or(""));
    print("hello", bundle->localizedString("hello"));
    print("englishOnly", bundle->localizedString("only.in.english"));
    // The same key is asked for twice, first without and then with a fallback, so the output shows
    // what each form of localizedString() returns.
    print("missing", bundle->localizedString("missing.key"));
    print("fallback", bundle->localizedString("missing.key", "Default"));
    return 0;
}
