// Copies of a few dozen bytes whose length varies from call to call, made
// inline: memcpy with a length unknown at compile time is a library call,
// and its call and dispatch cost more than the copy of a point's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void copy_short(void *to, const void *from, size_t n) {
    auto *d = static_cast<char *>(to);
    const auto *s = static_cast<const char *>(from);
    if (n > 64) {
        memcpy(d, s, n);
    } else if (n >= 8) {   // whole words, the last one overlapping the one before
        for (size_t i = 0; i + 8 < n; i += 8) memcpy(d + i, s + i, 8);
        memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        memcpy(&head, s, 4);
        memcpy(&tail, s + n - 4, 4);
        memcpy(d, &head, 4);
        memcpy(d + n - 4, &tail, 4);
    } else if (n) {
        char first = s[0], middle = s[n / 2], last = s[n - 1];
        d[0] = first;
        d[n / 2] = middle;
        d[n - 1] = last;
    }
}
