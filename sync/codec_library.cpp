#include "sync/codec_library.h"

#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace tw::sync {

namespace {

// The codec library is never unloaded: its functions are called until the
// process ends, whatever happens to the binding that carried them.
void keepLoadedForProcess(std::unique_ptr<platform::Library> library) {
    static std::vector<std::unique_ptr<platform::Library>> loaded;
    loaded.push_back(std::move(library));
}

}  // namespace

CodecBinding BindCodecLibrary(const std::string& path) {
    CodecBinding binding;
    std::unique_ptr<platform::Library> library;
    try {
        library = platform::loadLibrary(path);
    } catch (const platform::FileError& e) {
        binding.status = CodecBinding::Status::NotLoadable;
        binding.detail = platform::errorText(e);
        return binding;
    }
    const char* const names[] = {kLwDecodeExport, kLwEncodeExport, kLwFreeExport};
    void* addresses[std::size(names)] = {};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        addresses[i] = library->symbol(names[i]);
        if (addresses[i] == nullptr) {
            binding.status = CodecBinding::Status::ExportMissing;
            binding.detail = names[i];
            return binding;
        }
    }
    keepLoadedForProcess(std::move(library));
    binding.status = CodecBinding::Status::Bound;
    binding.codec.decode = reinterpret_cast<LwDecodeFn>(addresses[0]);
    binding.codec.encode = reinterpret_cast<LwEncodeFn>(addresses[1]);
    binding.codec.free = reinterpret_cast<LwFreeFn>(addresses[2]);
    return binding;
}

}  // namespace tw::sync
