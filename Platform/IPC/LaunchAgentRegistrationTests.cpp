/*
 * Installs one agent, alters its registered file in one way per case, and checks that registered,
 * registrationForService and readRegistered agree on whether the file still counts. Each case
 * starts from an emptied registrations folder.
 */
#include "Platform/IPC/LaunchAgentRegistration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {
namespace {

class LaunchAgentRegistrationTest : public SandboxedTest {
protected:
    // A minimal registration whose single service is the label plus ".service", e.g.
    // "com.example.Agent" serves "com.example.Agent.service".
    static LaunchAgentRegistration agent(const std::string& label) {
        LaunchAgentRegistration registration;
        registration.label = label;
        registration.program = "/usr/bin/true";
        registration.serviceNames = {label + ".service"};
        return registration;
    }
    // The path install writes to, built the same way, so each case alters exactly that file.
    static std::string fileOf(const std::string& label) {
        return LaunchAgentRegistration::registrationsDirectory() + "/" + label + ".plist";
    }
};

TEST_F(LaunchAgentRegistrationTest,
       OnlyFilesOfTheUserThatNobodyElseCanWriteAndThatCarryTheirOwnLabelCount) {
    // alter changes the freshly installed file; counts says whether all three lookups should still
    // find it.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> alter;
        bool counts;
    };
    const std::vector<Case> cases = {
        {"as installed", [](const std::string&) {}, true},
        {"readable by all", [](const std::string& path) { ::chmod(path.c_str(), 0644); }, true},
        {"writable by the group", [](const std::string& path) { ::chmod(path.c_str(), 0620); },
         false},
        {"writable by others", [](const std::string& path) { ::chmod(path.c_str(), 0602); }, false},
        {"owned by another user",
         [](const std::string& path) { ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0); },
         ::geteuid() != 0},
        {"a link to a registration",
         [](const std::string& path) {
             // The contents move to a real file beside it, so they still read well and only the
             // link itself can make it not count.
             const std::string real = path + ".real";
             std::filesystem::rename(path, real);
             ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0);
         },
         false},
        {"naming another label",
         [](const std::string& path) {
             // It even serves the service, but sits in the file of another label.
             auto other = agent("com.example.Other");
             other.serviceNames = {"com.example.Agent.service"};
             Ref<Error> error;
             ASSERT_TRUE(other.install(&error)) << error->description();
             // Installed under its own label so the file is well formed, then moved over this
             // label's file, where its Label disagrees with the file name.
             std::filesystem::rename(fileOf("com.example.Other"), path);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the folder each round keeps leftovers such as the .real file from reaching the
        // next case.
        std::filesystem::remove_all(LaunchAgentRegistration::registrationsDirectory());
        Ref<Error> error;
        ASSERT_TRUE(agent("com.example.Agent").install(&error)) << error->description();
        c.alter(fileOf("com.example.Agent"));
        EXPECT_EQ(LaunchAgentRegistration::registered("com.example.Agent").has_value(), c.counts);
        EXPECT_EQ(LaunchAgentRegistration::registrationForService("com.example.Agent.service")
                      .has_value(),
                  c.counts);
        EXPECT_EQ(LaunchAgentRegistration::readRegistered(fileOf("com.example.Agent"),
                                                          "com.example.Agent", &error)
                      .has_value(),
                  c.counts);
        if (!c.counts) {
            // Only readRegistered reports why, so only refusals require its error to be set.
            EXPECT_TRUE(error) << "a refusal says why";
        }
    }
}

}  // namespace
}  // namespace pf::test
