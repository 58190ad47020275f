/*
 * Asks the kernel to populate a range of memory ahead of its first write, in steps of 4 MiB.
 */
#include "ready_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

size_t zem_page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));   // the system's, fixed
    return size;
}

bool zem_make_pages(const void *begin, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t step = uintptr_t(4) << 20;
    const uintptr_t page = zem_page_size();
    // The start rounds up and the end down: with 4096-byte pages, bytes 100 to 10000 leave the one
    // page from 4096 to 8192.
    uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(page - 1);
    for (uintptr_t at = from; at < to; at += step)
        if (madvise(reinterpret_cast<void *>(at), std::min(step, to - at), MADV_POPULATE_WRITE) != 0)
            return errno != EINVAL;
    return true;
#else
    (void)begin;
    (void)bytes;
    return false;
#endif
}
