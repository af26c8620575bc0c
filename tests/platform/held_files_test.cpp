// The wait for a file another program holds: which refusals are waited for,
// how the pauses grow, and that one save's file calls share one bound.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/platform.h"

namespace tw::platform {
namespace {

using std::chrono::milliseconds;

// Attempts that give the results of `script` one after the other (then 0),
// and the pauses taken between them, none of them slept.
struct Scripted {
    std::vector<int> script;
    std::size_t attempts = 0;
    std::vector<milliseconds> pauses;

    int run(HeldErrors which) {
        return retryWhileHeld(
            [&] { return attempts < script.size() ? script[attempts++] : (++attempts, 0); }, which,
            [&](milliseconds pause) { pauses.push_back(pause); });
    }
    milliseconds paused() const {
        milliseconds total{0};
        for (const milliseconds p : pauses) total += p;
        return total;
    }
};

TEST(HeldFiles, OnlyAnotherProgramsHoldIsTriedAgain) {
    constexpr int kSharing = 32, kLock = 33, kDenied = 5, kNotFound = 2, kDiskFull = 112;
    const struct {
        const char* what;
        std::vector<int> script;
        HeldErrors which;
        int result;
        std::size_t attempts;
    } cases[] = {
        {"done at once", {0}, HeldErrors::SharingOrLock, 0, 1},
        {"held twice, then let go", {kSharing, kSharing}, HeldErrors::SharingOrLock, 0, 3},
        {"a locked range, then let go", {kLock}, HeldErrors::SharingOrLock, 0, 2},
        {"held, then gone", {kSharing, kNotFound}, HeldErrors::SharingOrLock, kNotFound, 2},
        {"the disk full is no hold", {kDiskFull}, HeldErrors::SharingOrLock, kDiskFull, 1},
        {"denied is a refusal for a read", {kDenied}, HeldErrors::SharingOrLock, kDenied, 1},
        {"denied is a hold for a rename",
         {kDenied, kDenied},
         HeldErrors::SharingLockOrDenied,
         0,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted attempt{c.script};
        EXPECT_EQ(attempt.run(c.which), c.result);
        EXPECT_EQ(attempt.attempts, c.attempts);
        EXPECT_EQ(attempt.pauses.size(), c.attempts - 1);
    }
}

// A file held for good: the pauses grow from a few milliseconds and stay
// within the wait, which then gives the hold's error back.
TEST(HeldFiles, AHoldThatStaysEndsWithinTheWaitAndGivesItsError) {
    Scripted attempt{std::vector<int>(1000, 32)};
    EXPECT_EQ(attempt.run(HeldErrors::SharingOrLock), 32);
    ASSERT_GE(attempt.pauses.size(), 5u);
    EXPECT_LE(attempt.pauses.front(), milliseconds(20));
    for (std::size_t i = 1; i + 1 < attempt.pauses.size(); ++i)
        EXPECT_GE(attempt.pauses[i], attempt.pauses[i - 1]);
    EXPECT_LE(attempt.pauses.back(), kLongestPause);
    EXPECT_EQ(attempt.paused(), kHeldFileWait);
}

// A scanner that holds the file two seconds at a time and lets go for 20 ms
// in between, whenever it first lets go: the pauses are short enough that
// an attempt falls into one of its gaps within the wait. Time here is the
// pauses' own, nothing is slept.
TEST(HeldFiles, AHolderThatLetsGoOnlyForMomentsIsCaught) {
    constexpr milliseconds kHeld{2000}, kGap{20};
    for (milliseconds firstGap{0}; firstGap < kHeld + kGap; firstGap += milliseconds(10)) {
        SCOPED_TRACE("first gap after " + std::to_string(firstGap.count()) + " ms");
        milliseconds now{0};
        const auto held = [&] {
            const milliseconds since = (now + kHeld + kGap - firstGap) % (kHeld + kGap);
            return since < kHeld;
        };
        const int result =
            retryWhileHeld([&] { return held() ? 32 : 0; }, HeldErrors::SharingOrLock,
                           [&](milliseconds pause) { now += pause; });
        EXPECT_EQ(result, 0) << "still held after " << now.count() << " ms";
    }
}

// The file calls of one save draw on one wait: once a hold has spent it, a
// later call of the same save is not waited for; another save has its own.
TEST(HeldFiles, TheCallsOfOneSaveShareOneWait) {
    HeldFileWait oneSave(milliseconds(300));
    {
        const HeldFileWaitScope scope(oneSave);
        Scripted first{std::vector<int>(1000, 32)};
        EXPECT_EQ(first.run(HeldErrors::SharingOrLock), 32);
        EXPECT_EQ(first.paused(), milliseconds(300));
        Scripted later{{32}};
        EXPECT_EQ(later.run(HeldErrors::SharingOrLock), 32);
        EXPECT_TRUE(later.pauses.empty());
        {
            HeldFileWait nextSave(milliseconds(100));
            const HeldFileWaitScope inner(nextSave);
            Scripted own{{32}};
            EXPECT_EQ(own.run(HeldErrors::SharingOrLock), 0);
        }
        // The inner scope gave the wait back to this save's, which is spent.
        Scripted after{{32}};
        EXPECT_EQ(after.run(HeldErrors::SharingOrLock), 32);
    }
    // Outside any scope a call has a wait of its own.
    Scripted alone{{32, 32}};
    EXPECT_EQ(alone.run(HeldErrors::SharingOrLock), 0);
}

}  // namespace
}  // namespace tw::platform
