// Large buffers on Windows: the process heap serves them from mappings of
// their own, whatever this process asks, and the codec library brings its
// own C runtime's heap; the pages fault in as they are touched.
#include "platform/memory.h"

namespace tw::platform {

void resizeFaultedIn(std::vector<uint8_t>& bytes, std::size_t size) { bytes.resize(size); }

void keepFreedMemory() {}

}  // namespace tw::platform
