// A codec worker that answers as the real one does (ServeCodecRequests over
// the channel to its parent), except for a request whose save path holds
// "long reply": that reply's frame claims a length of 1 GiB, far more than
// any save's codec work produces, and the reply's real bytes follow. The
// main process must refuse it as garbled instead of waiting for the rest.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/process.h"
#include "workers/codec_worker.h"

namespace {

class LongReplyChannel final : public tw::platform::Channel {
  public:
    explicit LongReplyChannel(tw::platform::Channel& parent) : parent_(parent) {}

    tw::platform::IoStatus writeAll(std::span<const uint8_t> bytes,
                                    tw::platform::Deadline deadline) override {
        // A frame's length is written on its own, 8 bytes, before its payload.
        if (lengthen_ && bytes.size() == 8) {
            lengthen_ = false;
            const uint8_t claimed[8] = {0, 0, 0, 0x40, 0, 0, 0, 0};  // 1 GiB
            return parent_.writeAll(claimed, deadline);
        }
        return parent_.writeAll(bytes, deadline);
    }

    tw::platform::IoStatus readExact(std::span<uint8_t> bytes,
                                     tw::platform::Deadline deadline) override {
        const tw::platform::IoStatus status = parent_.readExact(bytes, deadline);
        constexpr std::string_view kMark = "long reply";
        if (std::search(bytes.begin(), bytes.end(), kMark.begin(), kMark.end()) != bytes.end())
            lengthen_ = true;
        return status;
    }

  private:
    tw::platform::Channel& parent_;
    bool lengthen_ = false;
};

}  // namespace

int main() {
    const std::vector<std::string> arguments = tw::platform::commandLineArguments();
    if (arguments.size() != 1 || arguments[0] != tw::sync::kCodecWorkerArgument) return 2;
    const std::unique_ptr<tw::platform::Channel> parent = tw::platform::parentChannel();
    if (!parent) return 2;
    const std::optional<std::string> codecPath = tw::sync::ReceiveCodecPath(*parent);
    if (!codecPath) return 3;
    LongReplyChannel channel(*parent);
    return tw::sync::ServeCodecRequests(channel, *codecPath);
}
