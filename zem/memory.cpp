// Memory blocks that remember their size, so that growth can zero what it adds;
// and the same end of the run for a failing operator new.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "memory_internal.h"
#include "zem.h"

namespace {

// Keeps the user's block 16-byte aligned, as malloc's is.
struct alignas(16) block_header {
    size_t size;
};

// Prints the message and exits with status 1. Only one thread may run
// exit(); any other that runs out of memory meanwhile waits, silent, for the
// process to end.
[[noreturn]] void end_run_out_of_memory(const char *message) {
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set())
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    fputs(message, stderr);
    exit(1);
}

[[noreturn]] void out_of_memory(const char *program, size_t count, size_t size) {
    char message[512];
    snprintf(message, sizeof message, "%s: Could not allocate memory for %zu items of %zu bytes\n",
             program ? program : zem_program_name, count, size);
    end_run_out_of_memory(message);
}

// operator new does not tell its handler the size it wanted.
[[noreturn]] void new_failed() {
    char message[512];
    snprintf(message, sizeof message, "%s: Could not allocate memory\n", zem_program_name);
    end_run_out_of_memory(message);
}

}   // namespace

void zem_install_new_handler() { std::set_new_handler(new_failed); }

void *zem_memory(void *old, size_t count, size_t size, const char *program) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > SIZE_MAX - sizeof(block_header))
        out_of_memory(program, count, size);
    block_header *header = old ? static_cast<block_header *>(old) - 1 : nullptr;
    size_t old_size = header ? header->size : 0;
    void *grown = realloc(header, sizeof(block_header) + (bytes ? bytes : 1));
    if (!grown) out_of_memory(program, count, size);
    header = static_cast<block_header *>(grown);
    if (bytes > old_size) memset(reinterpret_cast<char *>(header + 1) + old_size, 0, bytes - old_size);
    header->size = bytes;
    return header + 1;
}

void zem_free(void *block) {
    if (block) free(static_cast<block_header *>(block) - 1);
}
