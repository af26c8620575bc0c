// The running processes as /proc lists them: this program with its image,
// and its parent only when asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/safeguards.h"

namespace tw::platform {
namespace {

TEST(RunningProcessesPosix, HoldThisProgramWithItsImageAndItsParentWhenAsked) {
    const struct {
        bool withParents;
        unsigned long parent;
    } cases[] = {{true, static_cast<unsigned long>(::getppid())}, {false, 0}};
    for (const auto& c : cases) {
        const std::vector<RunningProcess> processes = runningProcesses(c.withParents);
        const auto self = std::find_if(
            processes.begin(), processes.end(),
            [](const RunningProcess& p) { return p.id == static_cast<unsigned long>(::getpid()); });
        ASSERT_NE(self, processes.end()) << c.withParents;
        EXPECT_EQ(self->name, "platform_posix_tests");
        ASSERT_FALSE(self->imagePath.empty());
        EXPECT_EQ(fileIdentity(self->imagePath), fileIdentity(executablePath()));
        EXPECT_EQ(self->parentId, c.parent) << c.withParents;
    }
}

}  // namespace
}  // namespace tw::platform
