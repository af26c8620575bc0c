#include "package/entry_header_encoder.h"

#include <algorithm>
#include <cstddef>

namespace tw::package {

namespace {

class TokenWriter {
  public:
    TokenWriter(const EntryHeader& header, std::vector<std::uint8_t>& out)
        : header_(header), out_(out) {}

    // Codes header bytes [begin, end); no token reaches past `end`.
    // Back-references may reach into bytes coded before `begin`.
    void code(std::size_t begin, std::size_t end) {
        literalStart_ = begin;
        std::size_t i = begin;
        while (i < end) {
            const std::size_t run = runLength(i, end);
            std::size_t distance = 0;
            const std::size_t match = longestMatch(i, end, distance);
            if (run >= kRunMin && run >= match) {
                flushLiterals(i);
                writeRun(run, header_[i]);
                i += run;
                literalStart_ = i;
            } else if (match >= kBackReferenceMinLength) {
                flushLiterals(i);
                writeBackReference(distance, match);
                i += match;
                literalStart_ = i;
            } else {
                ++i;
                if (i - literalStart_ == kLiteralMax) {
                    flushLiterals(i);
                    literalStart_ = i;
                }
            }
        }
        flushLiterals(end);
    }

  private:
    std::size_t runLength(std::size_t i, std::size_t end) const {
        std::size_t j = i;
        while (j < end && j - i < kRunMax && header_[j] == header_[i]) ++j;
        return j - i;
    }

    std::size_t longestMatch(std::size_t i, std::size_t end, std::size_t& bestDistance) const {
        std::size_t best = 0;
        const std::size_t maxDistance = std::min(i, kBackReferenceMaxDistance);
        for (std::size_t d = 1; d <= maxDistance; ++d) {
            std::size_t len = 0;
            // The copy runs byte by byte, so a match may overlap the bytes it
            // is producing; comparing against the header itself covers that.
            while (len < kBackReferenceMaxLength && i + len < end &&
                   header_[i + len] == header_[i + len - d]) {
                ++len;
            }
            if (len > best) {
                best = len;
                bestDistance = d;
                if (best == kBackReferenceMaxLength) break;
            }
        }
        return best;
    }

    void flushLiterals(std::size_t upTo) {
        if (upTo == literalStart_) return;
        out_.push_back(static_cast<std::uint8_t>(upTo - literalStart_));
        out_.insert(out_.end(), header_.begin() + static_cast<std::ptrdiff_t>(literalStart_),
                    header_.begin() + static_cast<std::ptrdiff_t>(upTo));
    }

    void writeRun(std::size_t count, std::uint8_t fill) {
        const std::size_t c = count - kRunMin;
        out_.push_back(static_cast<std::uint8_t>(0x40 | (c >> 8)));
        out_.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out_.push_back(fill);
    }

    void writeBackReference(std::size_t distance, std::size_t length) {
        const std::size_t d = distance - 1;
        const std::size_t l = length - kBackReferenceMinLength;
        out_.push_back(static_cast<std::uint8_t>(0x80 | (l << 3) | (d >> 8)));
        out_.push_back(static_cast<std::uint8_t>(d & 0xFF));
    }

    const EntryHeader& header_;
    std::vector<std::uint8_t>& out_;
    std::size_t literalStart_ = 0;
};

std::optional<std::vector<std::uint8_t>> fitsWindow(std::vector<std::uint8_t>& code) {
    if (code.size() > kEntryHeaderWindow) return std::nullopt;
    return std::move(code);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeEntryHeader(const EntryHeader& header,
                                                           HeaderEnding ending) {
    std::vector<std::uint8_t> out;
    TokenWriter writer(header, out);

    if (ending == HeaderEnding::EndToken) {
        std::size_t contentEnd = header.size();
        while (contentEnd > 0 && header[contentEnd - 1] == 0) --contentEnd;
        if (contentEnd < kEntryHeaderCompleteAt) {
            writer.code(0, contentEnd);
            out.push_back(0);
            return fitsWindow(out);
        }
    }

    // No token may end at exactly 4095 bytes, or the reader would stop there
    // and take the last header byte as zero: code up to 4094, then the last
    // two bytes as one token.
    writer.code(0, kEntryHeaderSize - 2);
    writer.code(kEntryHeaderSize - 2, kEntryHeaderSize);
    return fitsWindow(out);
}

}  // namespace tw::package
