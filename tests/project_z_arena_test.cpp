// The block store of the z copies: every copy keeps its bytes until the
// reset, doubles are aligned, and a reset reuses the blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "z_arena.h"

namespace {

struct copy {
    char *at;
    size_t size;
    char fill;
};

// Takes copies of the given sizes (past several 1 MiB blocks), fills each
// with its own byte, and checks them all afterwards.
std::vector<copy> take_and_fill(z_arena &arena, const std::vector<size_t> &sizes) {
    std::vector<copy> copies;
    for (size_t i = 0; i < sizes.size(); ++i) {
        size_t alignment = i % 2 ? alignof(double) : 1;
        char *at = static_cast<char *>(z_arena_take(arena, sizes[i], alignment));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u) << i;
        char fill = static_cast<char>('a' + i % 26);
        std::memset(at, fill, sizes[i]);
        copies.push_back({at, sizes[i], fill});
    }
    return copies;
}

void expect_intact(const std::vector<copy> &copies) {
    for (size_t i = 0; i < copies.size(); ++i)
        for (size_t k = 0; k < copies[i].size; ++k) ASSERT_EQ(copies[i].at[k], copies[i].fill) << i << " " << k;
}

TEST(ProjectZArena, CopiesKeepTheirBytesAcrossBlocks) {
    z_arena arena;
    std::vector<size_t> sizes;
    for (size_t i = 0; i < 300000; ++i) sizes.push_back(1 + i % 13);   // about 2 MiB in all
    sizes.push_back(3u << 20);                                         // larger than a block
    sizes.push_back(5);
    std::vector<copy> copies = take_and_fill(arena, sizes);
    expect_intact(copies);
    EXPECT_GE(arena.n_blocks, 3);
    z_arena_release(arena);
    EXPECT_EQ(arena.n_blocks, 0);
    EXPECT_EQ(arena.blocks, nullptr);
}

TEST(ProjectZArena, ResetReusesTheBlocks) {
    z_arena arena;
    std::vector<size_t> sizes(200000, 8);
    std::vector<copy> first = take_and_fill(arena, sizes);
    int blocks = arena.n_blocks;
    z_arena_reset(arena);
    std::vector<copy> second = take_and_fill(arena, sizes);
    expect_intact(second);
    EXPECT_EQ(arena.n_blocks, blocks);
    EXPECT_EQ(second.front().at, first.front().at);
    z_arena_release(arena);
}

TEST(ProjectZArena, ZeroBytesAndEmptyRelease) {
    z_arena arena;
    z_arena_release(arena);   // nothing taken: nothing to give back
    void *a = z_arena_take(arena, 0, 1);
    void *b = z_arena_take(arena, 1, 1);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    z_arena_release(arena);
}

} // namespace
