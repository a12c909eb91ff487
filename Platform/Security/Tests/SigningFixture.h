/*
 * A sandboxed fixture for code-signing tests. SetUp prepares a signing authority in the sandbox,
 * issues an identity for team kTeam from it, and writes the authority's certificate PEM to the
 * anchors file under the sandbox's system root. Tests then call signedBundle, which lays out a
 * fresh bundle with makeBundle and signs it with that identity. authority and identity are
 * optionals because only SetUp fills them. If a fatal assertion in SetUp fails, they stay empty
 * and gtest skips the test body.
 */
#pragma once

// Test support: a sandbox with a code-signing authority installed as the platform's
// anchor, a developer identity of team kTeam, and bundles to sign. Tests only.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Security/CodeSigner.h"
#include "Platform/Security/CodeSigningAuthority.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {

inline constexpr const char* kTeam = "K4RT9WZ2NB";

// Parent folders are created first, so deep bundle paths need no setup. The temporary stream is
// closed at the end of its statement, so chmod runs on the finished file, which replaces any
// earlier contents.
inline void writeFile(const std::string& path, const std::string& contents, unsigned mode = 0644) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    ::chmod(path.c_str(), mode);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, not
    // an error.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A small bundle: Info.plist, an executable, resources in a subfolder, a link.
inline std::string makeBundle(const std::string& folder, const std::string& name = "Sample",
                              const std::string& identifier = "com.example.Sample") {
    // The bundle lives at folder/name.app, for example work/0/Sample.app.
    const std::string bundle = folder + "/" + name + ".app";
    writeFile(bundle + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
              "<key>CFBundleExecutable</key><string>" + name + "</string>"
              "<key>CFBundleShortVersionString</key><string>1.2</string></dict></plist>\n");
    writeFile(bundle + "/Contents/MacOS/" + name, "#!/bin/sh\necho hello\n", 0755);
    writeFile(bundle + "/Contents/Resources/en.lproj/Localizable.strings", "\"a\" = \"b\";\n");
    writeFile(bundle + "/Contents/Resources/data.bin", std::string(300000, 'q'));
    // The link target is relative to the Resources folder, so it stays valid wherever the bundle
    // is. create_symlink throws if the link already exists, so each makeBundle call needs a folder
    // of its own.
    std::filesystem::create_symlink("en.lproj/Localizable.strings", bundle + "/Contents/Resources/Current.strings");
    return bundle;
}

class SigningTest : public SandboxedTest {
protected:
    void SetUp() override {
        Ref<Error> error;
        auto made = CodeSigningAuthority::prepare(sandbox.path("authority"), "Test Code Signing Authority", &error);
        ASSERT_TRUE(made) << error->description();
        authority.emplace(*made);
        auto issued = authority->issueIdentity("Test Developer", kTeam, &error);
        ASSERT_TRUE(issued) << error->description();
        identity.emplace(*issued);
        // Writing the authority's PEM to this file is what installs it as the anchor for
        // verification.
        anchors = sandbox.systemRoot() + "/etc/quorix/code-signing-anchors.pem";
        writeFile(anchors, authority->certificatePEM());
    }

    // A signing failure is recorded with EXPECT_TRUE, which does not stop the test, so the path is
    // returned either way. error may still be null on failure, hence the guard.
    std::string signedBundle(std::optional<Dictionary> entitlements = std::nullopt, const std::string& name = "Sample") {
        // Each bundle in a folder of its own, so tests may make several of one name.
        const std::string bundle = makeBundle(sandbox.path("work/" + std::to_string(bundles_++)), name);
        CodeSigner::Options options;
        options.entitlements = std::move(entitlements);
        Ref<Error> error;
        EXPECT_TRUE(CodeSigner::signBundle(bundle, *identity, options, &error)) << (error ? error->description() : "");
        return bundle;
    }

    std::optional<CodeSigningAuthority> authority;
    std::optional<SigningIdentity> identity;
    std::string anchors;

private:
    // Counts signedBundle calls, so bundles go to work/0, work/1 and so on.
    int bundles_ = 0;
};

}  // namespace pf::test
