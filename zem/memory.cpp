// Memory blocks that remember their size, so that growth can zero what it adds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zem.h"

namespace {

// Keeps the user's block 16-byte aligned, as malloc's is.
struct alignas(16) block_header {
    size_t size;
};

[[noreturn]] void out_of_memory(const char *program, size_t count, size_t size) {
    fprintf(stderr, "%s: Could not allocate memory for %zu items of %zu bytes\n", program ? program : zem_program_name,
            count, size);
    exit(1);
}

} // namespace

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
