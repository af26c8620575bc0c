/*
 * Runs a codec worker whose chosen replies claim a false length. With the environment variable
 * unset, control passes straight to the ordinary worker. Otherwise the parent's channel is
 * wrapped: reading a request that holds the mark arms a flag, and the next 8-byte write spends it
 * on a false length.
 */
#include "tests/support/test_worker.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "workers/codec_worker.h"

namespace tw::testing {

namespace {

// The parent's channel, with the length of one chosen reply's frame garbled.
class LongReplyChannel final : public platform::Channel {
  public:
    explicit LongReplyChannel(platform::Channel& parent) : parent_(parent) {}

    platform::IoStatus writeAll(std::span<const uint8_t> bytes,
                                platform::Deadline deadline) override {
        // A frame's length is written on its own, 8 bytes, before its payload.
        if (lengthen_ && bytes.size() == 8) {
            // Cleared first, so the payload and later replies pass unchanged until another marked
            // read.
            lengthen_ = false;
            // Little-endian: 0x40 in the fourth byte is 0x40 * 2^24 = 2^30.
            const uint8_t claimed[8] = {0, 0, 0, 0x40, 0, 0, 0, 0};  // 1 GiB
            return parent_.writeAll(claimed, deadline);
        }
        return parent_.writeAll(bytes, deadline);
    }

    platform::IoStatus readExact(std::span<uint8_t> bytes, platform::Deadline deadline) override {
        const platform::IoStatus status = parent_.readExact(bytes, deadline);
        constexpr std::string_view kMark = "long reply";
        // The mark must lie whole within one read; nothing is carried over between calls.
        if (std::search(bytes.begin(), bytes.end(), kMark.begin(), kMark.end()) != bytes.end())
            lengthen_ = true;
        return status;
    }

  private:
    platform::Channel& parent_;
    bool lengthen_ = false;
};

}  // namespace

std::optional<int> RunTestWorkerIfAsked() {
    if (std::getenv(kLongReplyVariable) == nullptr) return sync::RunCodecWorkerIfAsked();
    const std::vector<std::string> arguments = platform::commandLineArguments();
    // Nothing returned here lets main go on to the tests.
    if (arguments.empty() || arguments[0] != sync::kCodecWorkerArgument) return std::nullopt;
    if (arguments.size() != 1) return 2;
    const platform::ParentChannel parent = platform::parentChannel();
    if (!parent.channel) return 2;
    // Read from the unwrapped channel, so a codec path holding the mark cannot arm the flag.
    const std::optional<std::string> codecPath = sync::ReceiveCodecPath(*parent.channel);
    if (!codecPath) return 3;
    LongReplyChannel channel(*parent.channel);
    return sync::ServeCodecRequests(channel, *codecPath);
}

}  // namespace tw::testing
