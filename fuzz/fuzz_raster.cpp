// Any bytes as a Sun rasterfile: the loader must refuse them with a reason
// or hand out a buffer that is whole and consistent, never touch memory it
// does not own, and decide the same from the prefix the file reader takes.
#include <cstdint>
#include <cstring>

#include "raster.h"
#include "raster_decode.h"

namespace {

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

unsigned checksum(const quillo_raster &raster) {
    unsigned sum = 0;
    for (size_t i = 0; i < raster.row_bytes * size_t(raster.height); i++)
        sum = sum * 31 + raster.pixels[i];
    return sum;
}

void check_raster(const quillo_raster &raster, const raster_header &header) {
    check(raster.width >= 1 && raster.height >= 1);
    check(raster.depth == 1 || raster.depth == 8 || raster.depth == 24);
    check(header.width == raster.width && header.height == raster.height && header.depth == raster.depth);
    size_t row = raster.depth == 1 ? (size_t(raster.width) + 7) / 8 : size_t(raster.width) * size_t(raster.depth / 8);
    check(raster.row_bytes == row);
    if (raster.depth == 1 && raster.width % 8 != 0)
        for (int y = 0; y < raster.height; y++)
            check((raster.pixels[size_t(y) * row + row - 1] & (0xff >> (raster.width % 8))) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const int orange[3] = {255, 128, 0}, clear[3] = {-1, -1, -1};
    const raster_load_options choices[] = {
        {1, 0, 0, nullptr, nullptr},
        {0, 1, 1, orange, clear},
    };
    std::span<const unsigned char> file(data, size);
    for (const raster_load_options &options : choices) {
        raster_header header{};
        quillo_raster *raster = raster_from_memory(file, &header, options);
        if (!raster) {
            check(quillo_last_error()[0] != '\0');
            continue;
        }
        check_raster(*raster, header);
        // The file reader stops at the bytes the header says matter.
        size_t wanted = raster_bytes_wanted(file);
        check(wanted != 0);
        raster_header again_header{};
        quillo_raster *again = raster_from_memory(file.first(wanted < size ? wanted : size), &again_header, options);
        check(again != nullptr);
        check(std::memcmp(&header, &again_header, sizeof header) == 0);
        check(checksum(*raster) == checksum(*again));
        quillo_free(again);
        quillo_free(raster);
    }
    return 0;
}
