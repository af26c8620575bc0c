// The built lwcodec library, loaded and bound the way the tool binds a codec.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "sync/lw_codec.h"

namespace tw::testing {

struct BoundCodec {
    std::unique_ptr<platform::Library> library;
    sync::LwCodec codec;
};

inline BoundCodec loadLwCodec() {
    BoundCodec bound;
    bound.library = platform::loadLibrary(TW_LWCODEC_PATH);
    bound.codec.decode =
        reinterpret_cast<sync::LwDecodeFn>(bound.library->symbol(sync::kLwDecodeExport));
    bound.codec.encode =
        reinterpret_cast<sync::LwEncodeFn>(bound.library->symbol(sync::kLwEncodeExport));
    bound.codec.free = reinterpret_cast<sync::LwFreeFn>(bound.library->symbol(sync::kLwFreeExport));
    return bound;
}

}  // namespace tw::testing
