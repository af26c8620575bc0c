// The messages between the main process and a codec worker: what is sent
// comes back equal, and a payload that is cut short, too long or garbled is
// refused without reading outside it.
#include "workers/worker_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>

#include "sync/block_marker.h"
#include "tests/support/worker_messages.h"

namespace tw::sync {
namespace {

using Bytes = std::vector<uint8_t>;

// A one-way pipe in memory: what is written can be read back; reading more
// than was written reports the other side gone, or the deadline passed.
class MemoryChannel : public platform::Channel {
  public:
    platform::IoStatus whenEmpty = platform::IoStatus::Closed;

    platform::IoStatus writeAll(std::span<const uint8_t> bytes, platform::Deadline) override {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return platform::IoStatus::Done;
    }
    platform::IoStatus readExact(std::span<uint8_t> bytes, platform::Deadline) override {
        if (buffer_.size() < bytes.size()) {
            buffer_.clear();
            return whenEmpty;
        }
        std::copy_n(buffer_.begin(), bytes.size(), bytes.begin());
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(bytes.size()));
        return platform::IoStatus::Done;
    }

  private:
    std::deque<uint8_t> buffer_;
};

Bytes patterned(std::size_t size, uint8_t seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

ComputedSave sampleReply(SaveStatus status) {
    ComputedSave c;
    c.result.path = "C:\\存档\\SAVEDATA_000.n14";
    c.result.status = status;
    c.result.texts = {920, 17, 3, 2, 1, 5};
    // A reason with nested arguments: a file error inside a backup failure.
    using texts::Message;
    using texts::MessageId;
    if (status == SaveStatus::Failed) {
        c.result.reason = Message(
            MessageId::SaveBackupFailed,
            {c.result.path,
             Message::joined({Message(MessageId::FileErrorText, {Message(MessageId::OpCreate),
                                                                 "C:\\存档\\x.bak", "磁盘已满"}),
                              Message(MessageId::ErrorCode, {"112"})})});
    }
    c.result.scenarioPath = "D:\\NOBU14\\SCENARIO\\sceda03.n14";
    if (status == SaveStatus::Synchronised) {
        c.newBlock = patterned(3001, 9);
        c.digests = SaveDigests{};
        for (std::size_t i = 0; i < 32; ++i) {
            c.digests->old[i] = static_cast<uint8_t>(i + 1);
            c.digests->written[i] = static_cast<uint8_t>(0xF0 - i);
        }
    }
    return c;
}

TEST(WorkerProtocol, RequestsAndRepliesComeBackEqual) {
    const Bytes save = patterned(1000, 1), scenario = patterned(2500, 2);
    for (const bool digests : {false, true}) {
        const SaveJob job{"/saves/存档 1.n14", "/game/SCENARIO/sceda07.n14", save, scenario,
                          digests};
        const Bytes request = testing::flatten(EncodeRequest(job));
        const std::optional<SaveJob> decoded = DecodeRequest(request);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->savePath, job.savePath);
        EXPECT_EQ(decoded->scenarioPath, job.scenarioPath);
        EXPECT_TRUE(std::ranges::equal(decoded->save, save));
        EXPECT_TRUE(std::ranges::equal(decoded->scenario, scenario));
        EXPECT_EQ(decoded->digests, digests);
    }

    for (const SaveStatus status : {SaveStatus::Synchronised, SaveStatus::Unchanged,
                                    SaveStatus::Skipped, SaveStatus::Failed}) {
        const ComputedSave sent = sampleReply(status);
        const std::optional<ComputedSave> got = DecodeReply(testing::flatten(EncodeReply(sent)));
        ASSERT_TRUE(got) << toString(status);
        EXPECT_EQ(got->result.path, sent.result.path);
        EXPECT_EQ(got->result.status, status);
        const TextCounts& t = got->result.texts;
        EXPECT_EQ((std::array{t.rewritten, t.changed, t.tooLong, t.unterminatedSource, t.noSource,
                              t.unterminatedOld}),
                  (std::array<uint32_t, 6>{920, 17, 3, 2, 1, 5}));
        EXPECT_EQ(texts::Chinese(got->result.reason), texts::Chinese(sent.result.reason));
        EXPECT_EQ(got->result.reason, sent.result.reason);
        EXPECT_EQ(got->result.scenarioPath, sent.result.scenarioPath);
        EXPECT_EQ(got->newBlock, sent.newBlock);
        ASSERT_EQ(got->digests.has_value(), sent.digests.has_value()) << toString(status);
        if (sent.digests) {
            EXPECT_EQ(got->digests->old, sent.digests->old);
            EXPECT_EQ(got->digests->written, sent.digests->written);
        }
    }
    // A synchronised save without digests (a run without backups) too.
    ComputedSave plain = sampleReply(SaveStatus::Synchronised);
    plain.digests.reset();
    const std::optional<ComputedSave> got = DecodeReply(testing::flatten(EncodeReply(plain)));
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->digests);
    EXPECT_EQ(got->newBlock, plain.newBlock);
}

// Every shorter payload, one byte more, an unknown status, an unknown
// message key and the other message's tag are refused.
TEST(WorkerProtocol, ShortLongAndGarbledPayloadsAreRefused) {
    const Bytes save = patterned(40, 3), scenario = patterned(60, 4);
    const Bytes request =
        testing::flatten(EncodeRequest(SaveJob{"a.n14", "b.n14", save, scenario}));
    const Bytes reply = testing::flatten(EncodeReply(sampleReply(SaveStatus::Synchronised)));
    for (std::size_t n = 0; n < request.size(); ++n) {
        // A copy of exactly n bytes, so that ASan sees any read past it.
        const Bytes cut(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(DecodeRequest(cut)) << n;
    }
    for (std::size_t n = 0; n < reply.size(); ++n) {
        const Bytes cut(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(DecodeReply(cut)) << n;
    }
    Bytes longer = request;
    longer.push_back(0);
    EXPECT_FALSE(DecodeRequest(longer));
    longer = reply;
    longer.push_back(0);
    EXPECT_FALSE(DecodeReply(longer));

    Bytes badStatus = reply;
    badStatus[4] = 4;  // the byte after the tag
    EXPECT_FALSE(DecodeReply(badStatus));
    // A reason whose key no table holds.
    ComputedSave unknownKey = sampleReply(SaveStatus::Failed);
    unknownKey.result.reason.args[1].id = texts::MessageId::Count;
    EXPECT_FALSE(DecodeReply(testing::flatten(EncodeReply(unknownKey))));
    EXPECT_TRUE(DecodeReply(testing::flatten(EncodeReply(sampleReply(SaveStatus::Failed)))));
    EXPECT_FALSE(DecodeRequest(reply));
    EXPECT_FALSE(DecodeReply(request));

    // A byte string whose length runs past the end: the scenario's length
    // field sits eight bytes before its 60 bytes (and the digests flag).
    Bytes overlong = request;
    overlong[overlong.size() - 1 - 60 - 8] = 61;
    EXPECT_FALSE(DecodeRequest(overlong));

    // A digests flag that is neither 0 nor 1, in a request (its last byte)
    // and in a reply (the byte before the 64 digest bytes, the new block's
    // length and its 3001 bytes).
    Bytes badFlag = request;
    badFlag.back() = 2;
    EXPECT_FALSE(DecodeRequest(badFlag));
    badFlag.back() = 1;
    EXPECT_TRUE(DecodeRequest(badFlag));
    badFlag = reply;
    badFlag[badFlag.size() - 3001 - 8 - 64 - 1] = 2;
    EXPECT_FALSE(DecodeReply(badFlag));
    // Digests beside a save that was not synchronised.
    for (const SaveStatus status :
         {SaveStatus::Unchanged, SaveStatus::Skipped, SaveStatus::Failed}) {
        ComputedSave stray = sampleReply(status);
        stray.digests = SaveDigests{};
        EXPECT_FALSE(DecodeReply(testing::flatten(EncodeReply(stray)))) << toString(status);
    }
}

// What a save claims never sets the size of what is accepted back: the
// longest reply stays within twice the largest decoded length (plus room
// for the fields), and a reason's argument list grows with the arguments
// that arrive, not to the count it claims.
TEST(WorkerProtocol, ClaimsInASaveOrAMessageDoNotSizeWhatIsAccepted) {
    Bytes save(0x300, 0x11);
    std::copy(std::begin(kBlockMarker), std::end(kBlockMarker), save.begin() + 0x108);
    const auto announce = [&save](uint32_t length) {
        for (int i = 0; i < 4; ++i) save[0x10C + i] = static_cast<uint8_t>(length >> (8 * i));
    };
    announce(0);
    const uint64_t room = LargestReply(SaveJob{"a.n14", "b.n14", save, {}});
    for (const uint32_t announced :
         {uint32_t{0x1000}, kLargestDecodedLength, kLargestDecodedLength + 1, 0xFFFFFFFFu}) {
        announce(announced);
        const SaveJob claiming{"a.n14", "b.n14", save, {}};
        EXPECT_EQ(LargestReply(claiming),
                  room + 2 * uint64_t{std::min(announced, kLargestDecodedLength)})
            << announced;
    }

    // A reply whose reason claims many arguments but holds one: refused.
    for (const uint32_t claimed : {2u, 0x00FFFFFFu, 0xFFFFFFFFu}) {
        OutgoingMessage m;
        m.putU32(0x50525754);  // a reply
        m.putU8(static_cast<uint8_t>(SaveStatus::Failed));
        for (int i = 0; i < 6; ++i) m.putU32(0);
        m.putText("a.n14");
        m.putU32(static_cast<uint32_t>(texts::MessageId::SaveDecodeFailed));
        m.putText("");
        m.putU32(claimed);
        m.putU32(static_cast<uint32_t>(texts::MessageId::Text));  // the one argument
        m.putText("a.n14");
        m.putU32(0);
        m.putText("");
        m.putU8(0);  // no digests
        m.putBorrowed({});
        EXPECT_FALSE(DecodeReply(testing::flatten(m))) << claimed;
    }
}

TEST(WorkerProtocol, FramesCarryOnePayloadEach) {
    MemoryChannel channel;
    const Bytes save = patterned(5000, 5), scenario = patterned(7000, 6);
    const OutgoingMessage first = EncodeRequest(SaveJob{"one", "two", save, scenario});
    const OutgoingMessage second = EncodeReply(sampleReply(SaveStatus::Failed));
    ASSERT_EQ(SendFrame(channel, first, std::nullopt), FrameStatus::Done);
    ASSERT_EQ(SendFrame(channel, second, std::nullopt), FrameStatus::Done);
    Bytes payload;
    ASSERT_EQ(ReceiveFrame(channel, payload, std::nullopt), FrameStatus::Done);
    EXPECT_EQ(payload, testing::flatten(first));
    ASSERT_EQ(ReceiveFrame(channel, payload, std::nullopt), FrameStatus::Done);
    EXPECT_EQ(payload, testing::flatten(second));
    EXPECT_EQ(ReceiveFrame(channel, payload, std::nullopt), FrameStatus::Closed);
}

// A frame that announces more than arrives ends as the channel does (closed
// or timed out) without first allocating what it announced; a length no
// buffer can hold is refused at once.
TEST(WorkerProtocol, AFrameLengthIsNotTrustedBeforeItsBytesArrive) {
    const struct {
        uint64_t length;
        platform::IoStatus whenEmpty;
        FrameStatus expected;
    } cases[] = {
        {uint64_t{1} << 30, platform::IoStatus::Closed, FrameStatus::Closed},
        {uint64_t{1} << 30, platform::IoStatus::TimedOut, FrameStatus::TimedOut},
        {std::numeric_limits<uint64_t>::max(), platform::IoStatus::Closed, FrameStatus::Malformed},
    };
    for (const auto& c : cases) {
        MemoryChannel channel;
        channel.whenEmpty = c.whenEmpty;
        Bytes header;
        for (int i = 0; i < 8; ++i) header.push_back(static_cast<uint8_t>(c.length >> (8 * i)));
        header.resize(header.size() + 100, 0xAB);
        channel.writeAll(header, std::nullopt);
        Bytes payload;
        EXPECT_EQ(ReceiveFrame(channel, payload, std::nullopt), c.expected) << c.length;
        EXPECT_LE(payload.capacity(), std::size_t{8} << 20) << c.length;
    }
}

}  // namespace
}  // namespace tw::sync
