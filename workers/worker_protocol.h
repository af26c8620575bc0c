// What the main process and a codec worker say to each other: one request per
// save (the two paths, the two file images and whether digests are wanted)
// and one reply (the outcome of ComputeSave: status, text counts, the reason
// as its key and arguments, the digests of a synchronised save when asked
// for, new block).
//
// Every message is a frame: its payload's length (8 bytes, little-endian),
// then the payload. Payload fields are little-endian integers, and texts and
// byte strings carry their length first. A payload that ends early, holds
// bytes after its last field, names an unknown status or flag, or carries
// digests without a synchronised save is refused whole: decoding never
// reads outside the bytes received.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/process.h"
#include "sync/save_job.h"

namespace tw::sync {

// A message ready to send: small pieces it owns (lengths, paths, counts)
// between the bulk bytes it borrows (the file images, the new block), so a
// save is never copied to be sent.
class OutgoingMessage {
  public:
    void putU8(uint8_t value);
    void putU32(uint32_t value);
    void putU64(uint64_t value);
    void putText(const std::string& text);  // 32-bit length, then the bytes
    // 64-bit length, then the bytes; `bytes` must outlive the message.
    void putBorrowed(std::span<const uint8_t> bytes);

    uint64_t size() const;
    std::vector<std::span<const uint8_t>> pieces() const;

  private:
    struct Piece {
        std::vector<uint8_t> owned;
        std::span<const uint8_t> borrowed;
        bool isBorrowed = false;
    };
    std::vector<uint8_t>& ownedTail();
    std::vector<Piece> pieces_;
};

enum class FrameStatus {
    Done,
    Closed,     // the other side went away
    TimedOut,   // the deadline passed
    Malformed,  // a frame length this process cannot hold
};

FrameStatus SendFrame(platform::Channel& channel, const OutgoingMessage& message,
                      platform::Deadline deadline);

// Receives one frame's payload into `payload`. A frame longer than
// `largest` is refused as Malformed before any of it is read. Memory grows
// with the bytes that actually arrive, so a garbled length within the limit
// costs a wait, not an allocation.
FrameStatus ReceiveFrame(platform::Channel& channel, std::vector<uint8_t>& payload,
                         platform::Deadline deadline,
                         uint64_t largest = std::numeric_limits<uint64_t>::max());

// The longest reply the codec work of `job` can give: its fixed fields, the
// job's paths, a message naming them, and a new block of at most twice the
// decoded length the save's block header states (a codec that expands data
// more than that gives no block a save should hold) plus some room. The
// header counts up to kLargestDecodedLength, so no reply is allowed more than
// about twice that, whatever a save claims.
uint64_t LargestReply(const SaveJob& job);

// The request borrows the job's bytes; the decoded job's spans point into
// `payload`.
OutgoingMessage EncodeRequest(const SaveJob& job);
std::optional<SaveJob> DecodeRequest(std::span<const uint8_t> payload);

// The reply borrows the new block. The backup path is the main process's
// business and is not sent.
OutgoingMessage EncodeReply(const ComputedSave& computed);
std::optional<ComputedSave> DecodeReply(std::span<const uint8_t> payload);
// The same, taking over the payload's buffer for the new block.
std::optional<ComputedSave> DecodeReply(std::vector<uint8_t>&& payload);

}  // namespace tw::sync
