#include "Platform/IPC/RuntimeDirectory.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/IPC/IPCError.h"
#include "Platform/System/Tests/Sandbox.h"

namespace pf::test {
namespace {

class RuntimeDirectoryTest : public SandboxedTest {};

TEST_F(RuntimeDirectoryTest, IsMadePrivateWhereTheEnvironmentSays) {
    Ref<Error> error;
    auto folder = runtimeDirectory(&error);
    ASSERT_TRUE(folder) << error->description();
    EXPECT_EQ(*folder, sandbox.path("run/quorix"));
    struct stat status {};
    ASSERT_EQ(::stat(folder->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    ::setenv("QUORIX_RUNTIME_DIR", sandbox.path("own/deeper/").c_str(), 1);
    folder = runtimeDirectory(&error);
    ASSERT_TRUE(folder) << error->description();
    EXPECT_EQ(*folder, sandbox.path("own/deeper"));
}

TEST_F(RuntimeDirectoryTest, IsRefusedWhenOthersCouldReachIt) {
    const std::string loose = sandbox.path("loose"), link = sandbox.path("link"), file = sandbox.path("file");
    ASSERT_EQ(::mkdir(loose.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(loose.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(sandbox.path("run").c_str(), link.c_str()), 0);
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    std::vector<std::string> refused = {loose, link, file};
    if (::geteuid() == 0) {
        const std::string foreign = sandbox.path("foreign");
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        refused.push_back(foreign);
    }
    for (const auto& path : refused) {
        ::setenv("QUORIX_RUNTIME_DIR", path.c_str(), 1);
        Ref<Error> error;
        EXPECT_FALSE(runtimeDirectory(&error)) << path;
        EXPECT_TRUE(isIPCError(error, IPCErrorCode::InsecureRuntimeFolder)) << path << ": "
                                                                            << (error ? error->description() : "");
    }
}

}  // namespace
}  // namespace pf::test
