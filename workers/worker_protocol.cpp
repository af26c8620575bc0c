/*
 * Turns codec jobs and their outcomes into length-prefixed frames on a channel and back again. A
 * sender builds an OutgoingMessage with EncodeRequest or EncodeReply and hands it to SendFrame;
 * the receiver collects the payload with ReceiveFrame and passes it to DecodeRequest or
 * DecodeReply. Each encoder and its decoder must list the same fields in the same order, since
 * nothing on the wire names a field. Large byte runs are not copied: outgoing messages point at
 * the caller's buffers and a decoded job points into the payload, so those buffers must outlive
 * them.
 */
#include "workers/worker_protocol.h"

#include <algorithm>
#include <array>
#include <limits>

#include "bytes/byte_reader.h"
#include "platform/memory.h"
#include "sync/block_marker.h"

namespace tw::sync {

namespace {

// Integers go out low byte first, so this one travels as the bytes 54 57 52 51 hex, which read
// TWRQ in order. The two tags differ so that a request is never accepted as a reply, or the
// reverse.
constexpr uint32_t kRequestTag = 0x51525754;  // "TWRQ"
constexpr uint32_t kReplyTag = 0x50525754;    // "TWRP"
constexpr std::size_t kFrameHeaderSize = 8;
// Payloads are received in steps of at most this much.
constexpr std::size_t kReceiveStep = std::size_t{4} << 20;
// How deep a reply's message may nest (our reasons nest three deep at most).
constexpr unsigned kMessageDepth = 8;

// The worker protocol's fields over the house's byte cursor: texts,
// messages and byte runs, each prefixed by its length.
class Cursor : public ByteCursor {
  public:
    using ByteCursor::ByteCursor;

    // The value is assigned only once the whole text has been taken, so a failed read leaves it as
    // it was.
    bool text(std::string& value) {
        uint32_t length = 0;
        std::span<const uint8_t> part;
        if (!u32(length) || !take(length, part)) return fail();
        value.assign(part.begin(), part.end());
        return true;
    }
    // A message: its key, its text, its number of arguments, then each
    // argument the same way; at most kMessageDepth deep.
    bool message(texts::Message& value, unsigned depth = 0) {
        uint32_t id = 0, count = 0;
        // The outermost message has depth 0, so depth 8 is still read and 9 is refused, which
        // bounds the recursion. The id is checked before the cast below. Each argument takes at
        // least 12 bytes (id, text length, count), so a count above the bytes left cannot be
        // genuine.
        if (depth > kMessageDepth || !u32(id) || id >= texts::kMessageCount || !text(value.text) ||
            !u32(count) || count > remaining())
            return fail();
        value.id = static_cast<texts::MessageId>(id);
        // The arguments grow with those actually read, never to the count
        // the message claims.
        value.args.clear();
        for (uint32_t i = 0; i < count; ++i) {
            texts::Message arg;
            if (!message(arg, depth + 1)) return fail();
            value.args.push_back(std::move(arg));
        }
        return true;
    }
    // Exactly value.size() bytes, copied.
    bool fixed(std::span<uint8_t> value) {
        std::span<const uint8_t> part;
        if (!take(value.size(), part)) return false;
        std::copy(part.begin(), part.end(), value.begin());
        return true;
    }
    // 0 or 1, nothing else.
    bool flag(bool& value) {
        uint8_t byte = 0;
        if (!u8(byte) || byte > 1) return fail();
        value = byte == 1;
        return true;
    }
    bool bytes(std::span<const uint8_t>& value) {
        uint64_t length = 0;
        // The comparison is made in 64 bits, before the cast: where size_t has 32 bits, a length
        // of 2^32 + 5 would otherwise shrink to 5 and pass. The resulting span points into the
        // payload.
        if (!u64(length) || length > remaining()) return fail();
        return take(static_cast<std::size_t>(length), value);
    }
};

FrameStatus frameStatus(platform::IoStatus status) {
    switch (status) {
        case platform::IoStatus::Done:
            return FrameStatus::Done;
        case platform::IoStatus::TimedOut:
            return FrameStatus::TimedOut;
        case platform::IoStatus::Closed:
            // Closed leaves the switch for the final return, which also covers a value outside the
            // enumeration.
            break;
    }
    return FrameStatus::Closed;
}

}  // namespace

std::vector<uint8_t>& OutgoingMessage::ownedTail() {
    // Small fields in a row share one owned piece; a new one starts only at the beginning or after
    // a borrowed piece. The returned reference is good only until another piece is added, as that
    // may move the pieces.
    if (pieces_.empty() || pieces_.back().isBorrowed) pieces_.emplace_back();
    return pieces_.back().owned;
}

void OutgoingMessage::putU8(uint8_t value) { ownedTail().push_back(value); }
void OutgoingMessage::putU32(uint32_t value) { appendLe(ownedTail(), value, 4); }
void OutgoingMessage::putU64(uint64_t value) { appendLe(ownedTail(), value, 8); }

void OutgoingMessage::putText(const std::string& text) {
    std::vector<uint8_t>& tail = ownedTail();
    appendLe(tail, static_cast<uint32_t>(text.size()), 4);
    tail.insert(tail.end(), text.begin(), text.end());
}

void OutgoingMessage::putBorrowed(std::span<const uint8_t> bytes) {
    // The length goes into the owned piece before the borrowed one. A request thus has five
    // pieces: tag, paths and first length; save; second length; scenario; flag.
    putU64(bytes.size());
    Piece piece;
    piece.borrowed = bytes;
    piece.isBorrowed = true;
    pieces_.push_back(std::move(piece));
}

std::vector<std::span<const uint8_t>> OutgoingMessage::pieces() const {
    // The spans for owned pieces point into this message, so they must not be used after another
    // put or after the message is gone.
    std::vector<std::span<const uint8_t>> out;
    for (const Piece& p : pieces_) {
        out.push_back(p.isBorrowed ? p.borrowed : std::span<const uint8_t>(p.owned));
    }
    return out;
}

uint64_t OutgoingMessage::size() const {
    uint64_t total = 0;
    for (const auto& piece : pieces()) total += piece.size();
    return total;
}

FrameStatus SendFrame(platform::Channel& channel, const OutgoingMessage& message,
                      platform::Deadline deadline) {
    std::vector<uint8_t> header;
    // The stated length counts the payload alone, without these 8 bytes. One deadline covers the
    // header and all pieces together; a failure midway leaves a partial frame on the channel.
    appendLe(header, message.size(), kFrameHeaderSize);
    if (auto s = channel.writeAll(header, deadline); s != platform::IoStatus::Done)
        return frameStatus(s);
    for (const auto& piece : message.pieces()) {
        if (auto s = channel.writeAll(piece, deadline); s != platform::IoStatus::Done)
            return frameStatus(s);
    }
    return FrameStatus::Done;
}

FrameStatus ReceiveFrame(platform::Channel& channel, std::vector<uint8_t>& payload,
                         platform::Deadline deadline, uint64_t largest) {
    std::array<uint8_t, kFrameHeaderSize> header{};
    if (auto s = channel.readExact(header, deadline); s != platform::IoStatus::Done)
        return frameStatus(s);
    const uint64_t length = loadLe64(header, 0);
    // Lengths are refused here before the payload is touched. The ptrdiff_t limit keeps offsets
    // into the buffer valid as iterator distances, which DecodeReply relies on when it erases the
    // front.
    if (length > largest || length > payload.max_size() ||
        length > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return FrameStatus::Malformed;
    payload.clear();
    std::size_t received = 0;
    while (received < length) {
        // A 9 MiB payload arrives in steps of 4, 4 and 1 MiB, and a length of 0 skips the loop,
        // leaving an empty payload. If a step fails, the payload has already been grown for it, so
        // its contents must not be used.
        const std::size_t step =
            static_cast<std::size_t>(std::min<uint64_t>(length - received, kReceiveStep));
        platform::resizeFaultedIn(payload, received + step);
        const auto s =
            channel.readExact(std::span<uint8_t>(payload).subspan(received, step), deadline);
        if (s != platform::IoStatus::Done) return frameStatus(s);
        received += step;
    }
    return FrameStatus::Done;
}

uint64_t LargestReply(const SaveJob& job) {
    // Room for the fixed fields, the words of any message and the numbers in it.
    constexpr uint64_t kRoom = uint64_t{64} * 1024;
    uint64_t decodedLength = 0;
    // The length is read only when the whole block header lies within the save. Without such a
    // header decodedLength stays 0. For example, paths of 100 bytes in total and a decoded length
    // of 1,000,000 allow 65,536 + 300 + 2,000,000 bytes plus the header size.
    if (const auto marker = findBlockMarker(job.save);
        marker && fits(job.save, *marker, kBlockHeaderSize))
        decodedLength = std::min(loadLe32(job.save, *marker + 4), kLargestDecodedLength);
    const uint64_t paths = job.savePath.size() + job.scenarioPath.size();
    // The paths as fields of their own and (at most twice) in the message.
    return kRoom + 3 * paths + kBlockHeaderSize + 2 * decodedLength;
}

OutgoingMessage EncodeRequest(const SaveJob& job) {
    OutgoingMessage m;
    m.putU32(kRequestTag);
    m.putText(job.savePath);
    m.putText(job.scenarioPath);
    m.putBorrowed(job.save);
    m.putBorrowed(job.scenario);
    m.putU8(job.digests ? 1 : 0);
    return m;
}

std::optional<SaveJob> DecodeRequest(std::span<const uint8_t> payload) {
    Cursor c(payload);
    uint32_t tag = 0;
    SaveJob job;
    // The chain stops at the first field that fails, and its result is not needed: finished()
    // below decides, and a partly filled job is dropped.
    c.u32(tag) && c.text(job.savePath) && c.text(job.scenarioPath) && c.bytes(job.save) &&
        c.bytes(job.scenario) && c.flag(job.digests);
    if (!c.finished() || tag != kRequestTag) return std::nullopt;
    return job;
}

namespace {

// Writes a message before its arguments, depth first, as Cursor::message reads it. Depth is
// checked only by the reader, which refuses the whole reply if the nesting is too deep.
void putMessage(OutgoingMessage& m, const texts::Message& message) {
    m.putU32(static_cast<uint32_t>(message.id));
    m.putText(message.text);
    m.putU32(static_cast<uint32_t>(message.args.size()));
    for (const texts::Message& arg : message.args) putMessage(m, arg);
}

}  // namespace

OutgoingMessage EncodeReply(const ComputedSave& computed) {
    const SaveResult& r = computed.result;
    OutgoingMessage m;
    m.putU32(kReplyTag);
    m.putU8(static_cast<uint8_t>(r.status));
    for (const uint32_t count :
         {r.texts.rewritten, r.texts.changed, r.texts.tooLong, r.texts.unterminatedSource,
          r.texts.noSource, r.texts.unterminatedOld})
        m.putU32(count);
    m.putText(r.path);
    putMessage(m, r.reason);
    m.putText(r.scenarioPath);
    m.putU8(computed.digests ? 1 : 0);
    if (computed.digests) {
        // Digests carry no length: the reader takes exactly as many bytes as its own digest fields
        // hold, old first, then written.
        for (const auto& digest : {computed.digests->old, computed.digests->written})
            for (const uint8_t byte : digest) m.putU8(byte);
    }
    // The block must stay the last field, because the DecodeReply that takes over the buffer
    // treats it as the payload's tail. `computed` must live until the message has been sent.
    m.putBorrowed(computed.newBlock);
    return m;
}

namespace {

// The reply's fields, with `newBlock` pointing into the payload.
std::optional<ComputedSave> decodeReplyFields(std::span<const uint8_t> payload,
                                              std::span<const uint8_t>& newBlock) {
    Cursor c(payload);
    uint32_t tag = 0;
    uint8_t status = 0;
    bool digests = false;
    ComputedSave computed;
    SaveResult& r = computed.result;
    TextCounts& t = r.texts;
    // The digests are created only when the flag is set, by the first fixed() call, so the second
    // can rely on them being there.
    c.u32(tag) && c.u8(status) && c.u32(t.rewritten) && c.u32(t.changed) && c.u32(t.tooLong) &&
        c.u32(t.unterminatedSource) && c.u32(t.noSource) && c.u32(t.unterminatedOld) &&
        c.text(r.path) && c.message(r.reason) && c.text(r.scenarioPath) && c.flag(digests) &&
        (!digests ||
         (c.fixed(computed.digests.emplace().old) && c.fixed(computed.digests->written))) &&
        c.bytes(newBlock);
    // The range check comes before the status is cast, so no unknown value reaches SaveStatus.
    if (!c.finished() || tag != kReplyTag || status >= kSaveStatusCount) return std::nullopt;
    // Digests belong to a new block only.
    if (computed.digests && static_cast<SaveStatus>(status) != SaveStatus::Synchronised)
        return std::nullopt;
    r.status = static_cast<SaveStatus>(status);
    return computed;
}

}  // namespace

std::optional<ComputedSave> DecodeReply(std::span<const uint8_t> payload) {
    std::span<const uint8_t> newBlock;
    std::optional<ComputedSave> computed = decodeReplyFields(payload, newBlock);
    // The block is copied out here, so the result does not depend on the payload afterwards.
    if (computed) computed->newBlock.assign(newBlock.begin(), newBlock.end());
    return computed;
}

std::optional<ComputedSave> DecodeReply(std::vector<uint8_t>&& payload) {
    std::span<const uint8_t> newBlock;
    std::optional<ComputedSave> computed = decodeReplyFields(payload, newBlock);
    if (!computed) return computed;
    // The new block is the payload's tail: the fields before it are dropped
    // and the buffer becomes the block, so it is never held twice.
    const std::size_t start = static_cast<std::size_t>(newBlock.data() - payload.data());
    payload.erase(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(start));
    computed->newBlock = std::move(payload);
    return computed;
}

}  // namespace tw::sync
