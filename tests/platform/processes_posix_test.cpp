// The running processes as /proc lists them: this program with its image,
// and its parent only when asked for; a process that has ended is not among
// them, even while its parent has not waited for it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

// A child that has ended and that this process has not waited for keeps its
// id, its /proc folder and its name, but runs no program: it is no game that
// could still write a save.
TEST(RunningProcessesPosix, LeaveOutAProcessThatHasEndedButIsNotWaitedFor) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    const auto state = [&] {
        std::ifstream in("/proc/" + std::to_string(child) + "/stat");
        const std::string stat{std::istreambuf_iterator<char>(in), {}};
        const auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (state() != 'Z' && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(state(), 'Z');
    for (const bool withParents : {true, false}) {
        const std::vector<RunningProcess> processes = runningProcesses(withParents);
        EXPECT_TRUE(std::none_of(processes.begin(), processes.end(), [&](const RunningProcess& p) {
            return p.id == static_cast<unsigned long>(child);
        })) << withParents;
        EXPECT_TRUE(std::any_of(processes.begin(), processes.end(), [](const RunningProcess& p) {
            return p.id == static_cast<unsigned long>(::getpid());
        })) << withParents;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
}

}  // namespace
}  // namespace tw::platform
