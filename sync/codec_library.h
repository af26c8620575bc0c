// The codec library loaded by its full path and its three functions bound.
// The start-up does this once in the main process; each codec worker does it
// again with the path the start-up found.
#pragma once

#include <string>

#include "sync/lw_codec.h"
#include "texts/message.h"

namespace tw::sync {

struct CodecBinding {
    enum class Status {
        Bound,
        NotLoadable,    // the library cannot be loaded; `detail` says why
        ExportMissing,  // one of the three exports is missing; `detail` names it
    };
    Status status = Status::NotLoadable;
    texts::Message detail;
    // Bound only when status is Bound. The library then stays loaded until
    // the process ends.
    LwCodec codec;

    bool bound() const { return status == Status::Bound; }
};

// Loads the library at `path` (never through the system's search order) and
// binds decode, encode and free, in that order: the first missing export is
// the one reported.
CodecBinding BindCodecLibrary(const std::string& path);

}  // namespace tw::sync
