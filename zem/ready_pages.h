// Memory made ready before its first write. The kernel clears a fresh page
// at its first touch; asked for ahead on another thread, that work leaves
// the thread that writes, which others may be waiting on.
#pragma once

#include <cstddef>

// The system's page size: read at the first use, constant after it.
size_t zem_page_size();

// Has the kernel make the whole pages inside [begin, begin + bytes)
// present and writable (MADV_POPULATE_WRITE). No byte changes, so memory
// the caller only reads may be named. A few MiB a call: the kernel holds
// the process's map meanwhile, and every other thread's mapping waits.
// False when the kernel cannot do this at all; any other failure ends the
// making early, and the writes make the rest of the pages as they would
// anyway.
bool zem_make_pages(const void *begin, size_t bytes);
