/*
 * Hands out memory by moving an offset through a list of blocks, so no piece is freed by itself. A
 * request tries the current block, then the kept blocks after it, and allocates only when none
 * fits. Reset rewinds to the first block, which makes earlier pieces open to reuse; release frees
 * everything.
 */
#include "z_arena.h"

#include "zem.h"

namespace {

enum : size_t { BLOCK_SIZE = 1 << 20 };

} // namespace

void *z_arena_take(z_arena &arena, size_t bytes, size_t alignment) {
    for (;;) {
        if (arena.current < arena.n_blocks) {
            // Rounds up to the alignment: used 13 with alignment 8 gives (13 + 7) & ~7 = 16.
            size_t start = (arena.used + alignment - 1) & ~(alignment - 1);
            // start is tested first because the unsigned subtraction would wrap if it lay past the
            // block's end.
            if (start <= arena.block_sizes[arena.current] && bytes <= arena.block_sizes[arena.current] - start) {
                arena.used = start + bytes;
                return arena.blocks[arena.current] + start;
            }
            if (arena.current + 1 < arena.n_blocks) {
                ++arena.current;
                arena.used = 0;
                continue;
            }
        }
        // A new block, at least as large as the request (zem_memory aligns to 16).
        int n = arena.n_blocks + 1;
        arena.blocks = static_cast<char **>(zem_memory(arena.blocks, n, sizeof(char *), zem_program_name));
        arena.block_sizes = static_cast<size_t *>(zem_memory(arena.block_sizes, n, sizeof(size_t), zem_program_name));
        size_t size = bytes > BLOCK_SIZE ? bytes : BLOCK_SIZE;
        arena.blocks[n - 1] = static_cast<char *>(zem_memory(nullptr, size, 1, zem_program_name));
        arena.block_sizes[n - 1] = size;
        arena.n_blocks = n;
        arena.current = n - 1;
        arena.used = 0;
    }
}

void z_arena_reset(z_arena &arena) {
    arena.current = 0;
    arena.used = 0;
}

void z_arena_release(z_arena &arena) {
    for (int i = 0; i < arena.n_blocks; ++i) zem_free(arena.blocks[i]);
    zem_free(arena.blocks);
    zem_free(arena.block_sizes);
    // Back to the empty state, so the arena can be used again.
    arena = z_arena{};
}
