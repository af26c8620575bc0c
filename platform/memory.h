// The pages under the large buffers a run makes for every save: the files
// read, the images sent to a codec worker and the blocks it sends back, and in
// a worker the codec's own buffers. A page a process touches for the first
// time is a fault that the system answers one page at a time, clearing the
// page first; for buffers of megabytes, made again for every save, those
// faults can cost more than the work done in them (on a virtual machine, ten
// times the clearing itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::platform {

// Resizes `bytes` to `size` as resize does (new bytes are zero), asking the
// system for the pages under the new part in one call instead of one fault
// per page. Linux: MADV_POPULATE_WRITE (from Linux 5.14; older systems fault
// the pages in one by one as before). Elsewhere a plain resize. Throws
// std::bad_alloc as resize does.
void resizeFaultedIn(std::vector<uint8_t>& bytes, std::size_t size);

// For a process that allocates and frees buffers of the same few sizes over
// and over (a codec worker: the request, the decoded save, the encoder's
// output, the check's decode): the memory it frees is kept for its next
// allocations instead of going back to the system at once, so that each save
// does not fault in fresh pages. What the process holds then stays near its
// high-water mark between saves; its peak is the same. Linux (GNU C
// library): blocks up to 32 MiB come from the heap, not from mappings of
// their own, and the heap's free top is given back only beyond 256 MiB;
// larger blocks keep their own mappings. Elsewhere the system's heap decides
// (Windows serves large blocks from mappings of their own, and the codec
// library brings its own C runtime's heap) and this does nothing. Call it
// before the process starts a second thread.
void keepFreedMemory();

}  // namespace tw::platform
