// The z copies of one segment: carved from large blocks instead of one
// allocation per record, and all given back at once when the segment has
// been written. Blocks are kept for the next segment.
#pragma once

#include <cstddef>

struct z_arena {
    char **blocks = nullptr;
    size_t *block_sizes = nullptr;
    int n_blocks = 0;                  // blocks allocated
    int current = 0;                   // block being carved
    size_t used = 0;                   // bytes taken from the current block
};

// `bytes` bytes at an address aligned for `alignment` (a power of two up to 16).
void *z_arena_take(z_arena &arena, size_t bytes, size_t alignment);
// Every copy is given back; the blocks stay.
void z_arena_reset(z_arena &arena);
void z_arena_release(z_arena &arena);
