// Memory blocks that remember their size, so that growth can zero what it
// adds; and what becomes of a request that cannot be met: the handler its
// caller set decides.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory_internal.h"
#include "zem.h"

namespace {

// Keeps the user's block 16-byte aligned, as malloc's is.
struct alignas(16) block_header {
    size_t size;
};

// The process's handler, like std::set_new_handler's: set by the program
// (zem_begin) or the Python module before any thread starts, read by all.
zem_memory_failure_handler process_handler = {nullptr, nullptr};
// A thread's own, over the process's: a worker pool sets it on its threads.
thread_local zem_memory_failure_handler thread_handler = {nullptr, nullptr};

// operator new does not tell its handler the size it wanted.
void new_failed() {
    char message[512];
    snprintf(message, sizeof message, "%s: Could not allocate memory\n", zem_program_name);
    zem_memory_exhausted(message);
}

}   // namespace

void zem_install_new_handler() { std::set_new_handler(new_failed); }

zem_memory_failure_handler zem_set_memory_failure_handler(zem_memory_failure_handler handler) {
    zem_memory_failure_handler kept = process_handler;
    process_handler = handler;
    return kept;
}

zem_memory_failure_handler zem_set_thread_memory_failure_handler(zem_memory_failure_handler handler) {
    zem_memory_failure_handler kept = thread_handler;
    thread_handler = handler;
    return kept;
}

void zem_memory_exhausted(const char *message) {
    zem_memory_failure_handler handler = thread_handler.fail ? thread_handler : process_handler;
    if (handler.fail) handler.fail(handler.context, message);
    throw std::bad_alloc();   // no handler, or one that returned
}

void zem_out_of_memory(size_t count, size_t size, const char *program) {
    char message[512];
    snprintf(message, sizeof message, "%s: Could not allocate memory for %zu items of %zu bytes\n",
             program ? program : zem_program_name, count, size);
    zem_memory_exhausted(message);
}

void *zem_memory(void *old, size_t count, size_t size, const char *program) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > SIZE_MAX - sizeof(block_header))
        zem_out_of_memory(count, size, program);
    block_header *header = old ? static_cast<block_header *>(old) - 1 : nullptr;
    size_t old_size = header ? header->size : 0;
    // A new block comes from calloc, which leaves memory fresh from the
    // system as it is (zero already) instead of writing it all.
    size_t total = sizeof(block_header) + (bytes ? bytes : 1);
    void *grown = header ? realloc(header, total) : calloc(1, total);
    if (!grown) zem_out_of_memory(count, size, program);
    header = static_cast<block_header *>(grown);
    if (old && bytes > old_size) memset(reinterpret_cast<char *>(header + 1) + old_size, 0, bytes - old_size);
    header->size = bytes;
    return header + 1;
}

void zem_free(void *block) {
    if (block) free(static_cast<block_header *>(block) - 1);
}
