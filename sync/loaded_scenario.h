// A scenario file's block decoded and its texts collected: what every save
// started from that scenario needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sync/codec_buffer.h"
#include "sync/name_tables.h"
#include "texts/message.h"

namespace tw::sync {

class LoadedScenario {
  public:
    enum class State {
        Ready,          // decoded and walked to its regular end
        CodecFailed,    // the codec gave no buffer or the wrong length
        NotUnderstood,  // the walk ran out of data before a type above 17
    };

    // Decodes the block that starts at `marker` in a scenario file image
    // (at least kBlockHeaderSize bytes long) and collects its texts.
    static LoadedScenario load(const LwCodec& codec, std::span<const uint8_t> fileImage,
                               std::size_t marker);

    State state() const { return state_; }
    // Plain words for a state other than Ready, about the file `path`.
    texts::Message problem(const std::string& path) const;

    std::span<const uint8_t> decoded() const { return decoded_.bytes(); }
    const NameTables& names() const { return names_; }

  private:
    State state_ = State::CodecFailed;
    CodecFault fault_ = CodecFault::None;
    uint32_t announced_ = 0;
    uint32_t reported_ = 0;
    CodecBuffer decoded_;
    NameTables names_;
};

}  // namespace tw::sync
