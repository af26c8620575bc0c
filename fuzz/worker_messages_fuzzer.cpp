// The messages between the main process and a codec worker, from arbitrary
// bytes: a payload is refused or decodes to fields that, encoded again, give
// exactly the payload (one encoding per message, nothing read outside it);
// and a frame of arbitrary bytes received over a channel never yields more
// than the bytes that arrived.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "sync/block_marker.h"
#include "tests/support/worker_messages.h"
#include "workers/worker_protocol.h"

using namespace tw;

namespace {

// A channel that hands out the fuzzer's bytes once, then reports the other
// side gone.
class BytesChannel : public platform::Channel {
  public:
    explicit BytesChannel(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    platform::IoStatus writeAll(std::span<const uint8_t>, platform::Deadline) override {
        return platform::IoStatus::Done;
    }
    platform::IoStatus readExact(std::span<uint8_t> into, platform::Deadline) override {
        if (into.size() > bytes_.size()) return platform::IoStatus::Closed;
        std::copy_n(bytes_.begin(), into.size(), into.begin());
        bytes_ = bytes_.subspan(into.size());
        return platform::IoStatus::Done;
    }

  private:
    std::span<const uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // A copy of exactly the input, so that ASan sees any read past it.
    const std::vector<uint8_t> payload(data, data + size);

    if (const auto job = sync::DecodeRequest(payload)) {
        TW_FUZZ_CHECK(tw::testing::flatten(sync::EncodeRequest(*job)) == payload);
        // No save, whatever its block announces, allows a reply longer than
        // twice the largest decoded length plus its fields' room.
        const uint64_t paths = job->savePath.size() + job->scenarioPath.size();
        TW_FUZZ_CHECK(sync::LargestReply(*job) <= (uint64_t{64} << 10) + 3 * paths +
                                                      sync::kBlockHeaderSize +
                                                      2 * uint64_t{sync::kLargestDecodedLength});
        for (const std::span<const uint8_t> part : {job->save, job->scenario}) {
            TW_FUZZ_CHECK(part.empty() || (part.data() >= payload.data() &&
                                           part.data() + part.size() <= payload.data() + size));
        }
    }
    if (const auto reply = sync::DecodeReply(payload)) {
        TW_FUZZ_CHECK(tw::testing::flatten(sync::EncodeReply(*reply)) == payload);
        // Taking the buffer over gives the same reply.
        const auto taken = sync::DecodeReply(std::vector<uint8_t>(payload));
        TW_FUZZ_CHECK(taken && taken->newBlock == reply->newBlock &&
                      taken->result.reason == reply->result.reason &&
                      taken->digests.has_value() == reply->digests.has_value());
    }

    BytesChannel channel(payload);
    std::vector<uint8_t> frame;
    if (sync::ReceiveFrame(channel, frame, std::nullopt) == sync::FrameStatus::Done) {
        TW_FUZZ_CHECK(size >= 8 && frame.size() <= size - 8);
        TW_FUZZ_CHECK(std::equal(frame.begin(), frame.end(), payload.begin() + 8));
    }
    return 0;
}
