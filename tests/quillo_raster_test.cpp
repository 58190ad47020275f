// quillo_load_raster against real files, files written in every form the
// loader reads, and every kind of broken file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/png_reader.h"
#include "data/raster_writer.h"
#include "decoded_image.h"
#include "quillo.h"
#include "run_program.h"

namespace {

using rgb_triple = std::array<int, 3>;

// The path ends in a slash, so tests append a bare file name. TEST_DATA_DIR has to come from the
// build as a string literal, because the std::string constructor takes it directly.
const std::string samples = std::string(TEST_DATA_DIR) + "/samples/";

// Lets unique_ptr release a raster through the library's own quillo_free instead of delete, also
// when a failed ASSERT leaves a test early. unique_ptr skips its deleter for null, so a failed
// load never reaches quillo_free this way.
struct raster_deleter {
    void operator()(quillo_raster *raster) const { quillo_free(raster); }
};
using raster_ptr = std::unique_ptr<quillo_raster, raster_deleter>;

// The defaults ask for a plain load: polarity 1 leaves bits as stored, and monochrome and colorize
// are off. The two triples matter once colorize is 1; a test that sets them without it still
// expects black on white or the colours of the map.
struct load_request {
    int polarity = 1, monochrome = 0, colorize = 0;
    rgb_triple foreground{0, 0, 0}, background{255, 255, 255};
};

// Why the last load of this file's tests failed, as the load returned it.
quillo_error load_reason;

// Each call hands the same load_reason to the loader, so a test must look at it before its next
// load. The colour triples live in the by-value request and are gone when this returns; tests that
// read raster->foreground afterwards therefore rely on the raster not pointing back at them.
raster_ptr load(const std::string &path, raster_header *header = nullptr, load_request request = {}) {
    return raster_ptr(quillo_load_raster(path.c_str(), header, request.polarity, request.monochrome, request.colorize,
                                         request.foreground.data(), request.background.data(), &load_reason));
}

// A failed write is reported with EXPECT, since ASSERT needs a function returning void. Tests pass
// the same name again and again, so a file is good until the next call with its name. Content with
// zero bytes must arrive as a std::string of explicit length; a bare literal would end at the
// first zero.
std::string scratch_file(const std::string &name, std::string_view bytes) {
    std::string path = scratch_dir() + "/" + name;
    EXPECT_TRUE(write_bytes_file(path, bytes));
    return path;
}

// Copies the whole image as one block, so comparing it with expected_pixels also proves that rows
// follow each other without padding. The height is widened to size_t before it is multiplied.
std::vector<uint8_t> buffer_of(const quillo_raster &raster) {
    return {raster.pixels, raster.pixels + raster.row_bytes * size_t(raster.height)};
}

// Copies the three values into an array, so that a test compares colours by value rather than by
// pointer.
rgb_triple colour(const int *c) { return {c[0], c[1], c[2]}; }

// Pixels with runs (of 0x80 too) and with noise, so that every encoder path
// and every byte position shows.
std::vector<uint32_t> test_pixels(int width, int height, int depth) {
    // The pixels are row by row without padding, pixel (x, y) at y * width + x. The seed is fixed,
    // so every run of the tests sees the same image.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    uint32_t seed = 12345;
    // Keeps each value within what the depth can store. At depth 32 the top byte survives the
    // mask, which gives the pad byte values that the loader has to drop.
    uint32_t mask = depth == 1 ? 1 : depth == 8 ? 0xff : depth == 24 ? 0xffffff : 0xffffffff;
    for (size_t i = 0; i < pixels.size(); i++) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on any
        // platform.
        seed = seed * 1103515245 + 12345;
        // The lowest bit of this generator merely alternates, as both constants are odd. Shifting
        // by 4 takes better mixed bits, without which 1-bit noise would be a plain 0101 pattern.
        uint32_t noise = seed >> 4;
        // The pattern repeats after 27 pixels: nine of 0x80808080, nine of 0x00ff00ff, nine of
        // noise. Masked to 8 bits the runs are 0x80, the run-length escape byte, and 0xff; masked
        // to 1 bit they are 0 and 1.
        pixels[i] = ((i / 9) % 3 == 0 ? 0x80808080u : (i / 9) % 3 == 1 ? 0x00ff00ffu : noise) & mask;
    }
    return pixels;
}

// Whether an 8-bit image's map is all greys (or absent): it loads as grey,
// any other map as indices into it.
bool has_grey_map(const sun_image &image) {
    // The map is stored in planes, all reds, then all greens, then all blues, so entry i is found
    // at i, entries + i and 2 * entries + i. An empty map gives no entries, the loop does not run,
    // and the answer is true.
    size_t entries = image.colour_map.size() / 3;
    for (size_t i = 0; i < entries; i++)
        if (image.colour_map[i] != image.colour_map[entries + i] ||
            image.colour_map[i] != image.colour_map[2 * entries + i])
            return false;
    return true;
}

// What the buffer must hold, worked out from the pixel values alone.
std::vector<uint8_t> expected_pixels(const sun_image &image, int out_depth, bool invert) {
    // Built without any code from the loader, so that an error there can't cancel itself out here.
    // It has no row padding, since the loaded raster has none.
    std::vector<uint8_t> out;
    size_t entries = image.colour_map.size() / 3;
    // Reads one plane of the map, 0 being red. The index is not checked, so pixel values must stay
    // below the number of entries.
    auto map = [&](uint32_t v, int plane) { return image.colour_map[size_t(plane) * entries + v]; };
    bool indexed = image.depth == 8 && !has_grey_map(image);
    for (int y = 0; y < image.height; y++) {
        // Remembered because the bits of a 1-bit row are set later in bytes counted from the row's
        // start.
        size_t row_start = out.size();
        for (int x = 0; x < image.width; x++) {
            uint32_t v = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            if (image.depth == 1) {
                // A new zero byte starts at each eighth pixel, so a row 13 wide takes two bytes
                // and the three bits past its end stay clear, inverted or not.
                if (x % 8 == 0) out.push_back(0);
                // The leftmost pixel is the highest bit: x = 10 goes to byte 1 with mask 0x80 >> 2
                // = 0x20. With invert set, pixels of value 0 set the bit instead.
                if ((v == 1) != invert) out[row_start + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            } else if (image.depth == 8 && out_depth == 8) {
                // A grey map is applied, and its red plane is enough because the three planes are
                // equal. With a real colour map the indices themselves are expected, and without a
                // map the value already is the grey.
                out.push_back(entries && !indexed ? map(v, 0) : uint8_t(v));
            } else {
                // Red, green, blue, whatever order the file type stores them in. The top byte of a
                // 32-bit value is left out.
                out.push_back(uint8_t(v >> 16));
                out.push_back(uint8_t(v >> 8));
                out.push_back(uint8_t(v));
            }
        }
    }
    return out;
}

// Compares with a PNG of the same picture, so the expected pixels come from another decoder and
// not from this file's own writer.
TEST(RasterSamples, Rgb24MatchesItsPngEveryPixel) {
    png_image png = read_png(samples + "rgb24.png");
    ASSERT_EQ(png.error, "");
    raster_header header{};
    raster_ptr raster = load(samples + "rgb24.ras", &header);
    ASSERT_TRUE(raster) << load_reason.text;
    EXPECT_EQ(raster->width, 128);
    EXPECT_EQ(raster->height, 128);
    EXPECT_EQ(raster->depth, 24);
    EXPECT_EQ(raster->row_bytes, 3u * 128);
    EXPECT_EQ(header.magic, 0x59a66a95);
    EXPECT_EQ(header.width, 128);
    EXPECT_EQ(header.height, 128);
    EXPECT_EQ(header.depth, 24);
    EXPECT_EQ(header.type, 3);
    // 128 * 128 * 3 = 49152; a row of 384 bytes is even and needs no padding in the file.
    EXPECT_EQ(header.length, 49152);
    EXPECT_EQ(buffer_of(*raster), png.rgb);
}

// Checks the set bits against the black pixels of the PNG, then loads the file again with polarity
// 0 and expects the exact complement.
TEST(RasterSamples, BilevelRunLengthMatchesItsPngEveryPixel) {
    png_image png = read_png(samples + "bilevel-rle.png");
    ASSERT_EQ(png.error, "");
    raster_header header{};
    raster_ptr raster = load(samples + "bilevel-rle.ras", &header);
    ASSERT_TRUE(raster) << load_reason.text;
    // Width and height are asserted because the loops below index both buffers with the fixed
    // numbers 640, 400 and 80.
    ASSERT_EQ(raster->width, 640);
    ASSERT_EQ(raster->height, 400);
    EXPECT_EQ(raster->depth, 1);
    EXPECT_EQ(raster->row_bytes, 80u);
    EXPECT_EQ(header.depth, 1);
    EXPECT_EQ(header.type, 2);
    EXPECT_EQ(header.length, 32000);   // the decoded size, not what the file holds
    EXPECT_EQ(colour(raster->foreground), (rgb_triple{0, 0, 0}));
    EXPECT_EQ(colour(raster->background), (rgb_triple{255, 255, 255}));
    size_t set_bits = 0, mismatches = 0;
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 640; x++) {
            const uint8_t *p = &png.rgb[3 * (size_t(y) * 640 + size_t(x))];
            // The PNG itself must be pure black and white, or the comparison of a bit with black
            // would prove nothing.
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2] && (p[0] == 0 || p[0] == 255));
            // The shift binds tighter than the &, so this takes a single bit. Pixel 0 of a byte is
            // bit 7 and pixel 7 is bit 0.
            bool set = raster->pixels[size_t(y) * 80 + size_t(x) / 8] >> (7 - x % 8) & 1;
            set_bits += set;
            // A set bit means black ink. Mismatches are counted instead of reported one by one, as
            // a wrong bit order would otherwise give a message for a great many of the 256000
            // pixels.
            mismatches += set != (p[0] == 0);
        }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_GT(set_bits, 1000u);   // not a blank page by accident

    load_request inverted;
    inverted.polarity = 0;
    raster_ptr negative = load(samples + "bilevel-rle.ras", nullptr, inverted);
    ASSERT_TRUE(negative);
    // Comparing whole bytes works because 640 is a multiple of 8, so no row has unused bits, which
    // would stay clear in both images. The cast cuts the int that ~ yields back to a byte.
    for (size_t i = 0; i < 80 * 400; i++) ASSERT_EQ(negative->pixels[i], uint8_t(~raster->pixels[i])) << "byte " << i;
}

// Every type, depth and kind of colour map, at widths that pad differently.
TEST(RasterRoundTrip, EveryTypeDepthAndMap) {
    // The trace prints these as numbers: 0 for no map, 1 for grey, 2 for colour.
    enum map_kind { no_map, grey_map, colour_map };
    int cases = 0;
    for (int type : {0, 1, 2, 3})
        for (int depth : {1, 8, 24, 32})
            for (map_kind kind : {no_map, grey_map, colour_map})
                for (int width : {1, 13, 16, 33}) {
                    // The loops run in one test, so without this trace a failure would not tell
                    // which combination it belongs to.
                    SCOPED_TRACE("type " + std::to_string(type) + " depth " + std::to_string(depth) + " map " +
                                 std::to_string(kind) + " width " + std::to_string(width));
                    // File rows are padded to an even number of bytes. At depth 8, width 13 is
                    // stored as 14 bytes; at depth 24, width 33 as 100 instead of 99. Width 16
                    // needs no padding at these depths.
                    sun_image image = sun_image_of(width, 7, depth);
                    image.type = type;
                    image.pixels = test_pixels(width, 7, depth);
                    std::vector<uint32_t> entries;
                    for (uint32_t i = 0; i < 256; i++)
                        entries.push_back(kind == grey_map ? (255 - i) * 0x010101 : i * 0x1f3d5b);
                    // Maps are also attached to 24 and 32-bit images. expected_pixels ignores them
                    // there, so the loader has to step over the map to find the pixels and must
                    // not apply it.
                    if (kind != no_map) image.colour_map = sun_colour_map(entries);
                    raster_header header{};
                    raster_ptr raster = load(scratch_file("round.ras", sun_raster_bytes(image)), &header);
                    ASSERT_TRUE(raster) << load_reason.text;
                    // 32-bit files load as 24, since the pad byte is dropped; the other depths
                    // stay as they are.
                    int out_depth = depth == 1 ? 1 : depth == 8 ? 8 : 24;
                    EXPECT_EQ(raster->depth, out_depth);
                    // A colour map stays a palette, the pixels its indices.
                    bool indexed = depth == 8 && kind == colour_map;
                    EXPECT_EQ(raster->layout == quillo_indexed, indexed);
                    if (indexed) {
                        // Asserted before the loop, which reads 256 palette entries.
                        ASSERT_EQ(raster->palette_entries, 256);
                        for (uint32_t i = 0; i < 256; i++)
                            EXPECT_EQ(colour(std::array<int, 3>{raster->palette[i][0], raster->palette[i][1],
                                                                raster->palette[i][2]}
                                                 .data()),
                                      (rgb_triple{int(entries[i] >> 16 & 255), int(entries[i] >> 8 & 255),
                                                  int(entries[i] & 255)}));
                    }
                    EXPECT_EQ(raster->width, width);
                    EXPECT_EQ(raster->height, 7);
                    // The loaded rows are tight: 13 pixels of one bit give (13 + 7) / 8 = 2 bytes,
                    // and 33 pixels of 24 bits give 99 although the file stores 100.
                    EXPECT_EQ(raster->row_bytes,
                              out_depth == 1 ? size_t(width + 7) / 8 : size_t(width * out_depth / 8));
                    EXPECT_EQ(buffer_of(*raster), expected_pixels(image, out_depth, false));
                    EXPECT_EQ(header.magic, 0x59a66a95);
                    EXPECT_EQ(header.width, width);
                    EXPECT_EQ(header.height, 7);
                    // The returned header tells the depth of the loaded image, so a 32-bit file
                    // reports 24, whereas the type and map fields keep the file's values.
                    EXPECT_EQ(header.depth, out_depth);
                    EXPECT_EQ(header.type, type);
                    EXPECT_EQ(header.maptype, kind == no_map ? 0 : 1);
                    // 256 entries of three bytes each.
                    EXPECT_EQ(header.maplength, kind == no_map ? 0 : 768);
                    rgb_triple black{0, 0, 0}, white{255, 255, 255};
                    // In a 1-bit image with a map, set bits take entry 1 and clear bits entry 0.
                    // The two variables then hold the expected foreground and background, whatever
                    // those colours are.
                    if (depth == 1 && kind == grey_map) {
                        black = {254, 254, 254};   // entry 1
                        white = {255, 255, 255};   // entry 0
                    } else if (depth == 1 && kind == colour_map) {
                        black = {0x1f, 0x3d, 0x5b};
                        white = {0, 0, 0};
                    }
                    EXPECT_EQ(colour(raster->foreground), black);
                    EXPECT_EQ(colour(raster->background), white);
                    cases++;
                }
    // 192 combinations. The count fails if a changed loop silently skips some of them.
    EXPECT_EQ(cases, 4 * 4 * 3 * 4);
}

// The image is 13 x 3 at depth 8, which is 3 rows of 14 bytes, or 42. The lengths tried are too
// small, far too large and negative; the pixels must come out the same, as the size follows from
// the width, height and depth.
TEST(RasterRoundTrip, LengthFieldIsNotTrusted) {
    sun_image image = sun_image_of(13, 3, 8);
    image.pixels = test_pixels(13, 3, 8);
    for (int32_t length : {0, 1, 5, 1000000, -7}) {
        for (int type : {0, 1, 2, 3}) {
            image.type = type;
            image.length = length < 0 ? 0 : length;
            std::string bytes = sun_raster_bytes(image);
            // The length is the fifth 32-bit field, after magic, width, height and depth, hence
            // offset 16. A throwaway header serves to write the number in the file's byte order,
            // and its four bytes replace those in the finished file.
            if (length < 0)   // patch a negative length in
                bytes.replace(16, 4, sun_header_bytes(sun_header{0, 0, 0, 0, length}).substr(16, 4));
            raster_header header{};
            raster_ptr raster = load(scratch_file("length.ras", bytes), &header);
            ASSERT_TRUE(raster) << "type " << type << " length " << length << ": " << load_reason.text;
            EXPECT_EQ(buffer_of(*raster), expected_pixels(image, 8, false));
            // The field is handed back as the file has it, even when the loader did not go by it.
            EXPECT_EQ(header.length, length);
        }
    }
}

// Type 1 has plain bytes after the image, and type 2 has what would be a run of 256 bytes. A
// decoder that kept going after the last pixel would write past the buffer or refuse the file.
TEST(RasterRoundTrip, BytesAfterTheImageAreIgnored) {
    for (int type : {1, 2}) {
        sun_image image = sun_image_of(17, 4, 24);
        image.type = type;
        image.pixels = test_pixels(17, 4, 24);
        // An escape that would overrun sits after the last byte needed.
        std::string bytes = sun_raster_bytes(image) + std::string("\x80\xff\x01garbage", 10);
        raster_ptr raster = load(scratch_file("trailing.ras", bytes));
        ASSERT_TRUE(raster) << load_reason.text;
        EXPECT_EQ(buffer_of(*raster), expected_pixels(image, 24, false));
    }
}

TEST(RasterRoundTrip, PadByteOf32BitPixelsIsDropped) {
    sun_image image = sun_image_of(3, 1, 32);
    // The top bytes 0xff, 0x7f and 0x01 appear nowhere in the expected result, so a pad byte that
    // slips in shows at once. Types 1 and 3 store the colours in opposite order, yet must give the
    // same RGB.
    image.pixels = {0xff102030, 0x7f405060, 0x01708090};
    for (int type : {1, 3}) {
        image.type = type;
        raster_ptr raster = load(scratch_file("pad.ras", sun_raster_bytes(image)));
        ASSERT_TRUE(raster) << load_reason.text;
        EXPECT_EQ(buffer_of(*raster), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90}));
    }
}

TEST(RasterRoundTrip, EqualRgbMapOfNoEntriesMeansGrey) {
    sun_image image = sun_image_of(5, 2, 8);
    image.pixels = test_pixels(5, 2, 8);
    // Map type 1 with no map bytes. The header still reports the map type, but the pixel values
    // pass through unchanged.
    image.maptype = 1;
    raster_header header{};
    raster_ptr raster = load(scratch_file("emptymap.ras", sun_raster_bytes(image)), &header);
    ASSERT_TRUE(raster) << load_reason.text;
    EXPECT_EQ(raster->depth, 8);
    EXPECT_EQ(header.maptype, 1);
    EXPECT_EQ(buffer_of(*raster), expected_pixels(image, 8, false));
}

TEST(RasterRoundTrip, ShortMapCoversTheValuesUsed) {
    sun_image image = sun_image_of(4, 1, 8);
    // The highest value, 2, is the last valid index of three entries. One more would be refused,
    // as the case "pixel outside map" shows.
    image.pixels = {0, 1, 2, 1};
    image.colour_map = sun_colour_map({0xff0000, 0x00ff00, 0x0000ff});
    raster_ptr raster = load(scratch_file("shortmap.ras", sun_raster_bytes(image)));
    ASSERT_TRUE(raster) << load_reason.text;
    EXPECT_EQ(buffer_of(*raster), (std::vector<uint8_t>{0, 1, 2, 1}));
    ASSERT_EQ(raster->palette_entries, 3);
    // The palette is read as nine bytes in a row, entry by entry in RGB, while the file keeps its
    // map in separate planes.
    EXPECT_EQ(std::vector<uint8_t>(&raster->palette[0][0], &raster->palette[0][0] + 9),
              (std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

// A pipe can't be sized or rewound, so the loader must get by with reading forward. The pixels
// alone are 301 * 211 * 3 = 190533 bytes.
TEST(RasterRoundTrip, ReadsFromAPipe) {
    sun_image image = sun_image_of(301, 211, 24);   // larger than one read block
    image.type = 2;
    image.pixels = test_pixels(301, 211, 24);
    std::string bytes = sun_raster_bytes(image);
    std::string path = scratch_dir() + "/pipe.ras";
    // mkfifo fails if the path exists, so the name must not have been used before. ASSERT stops
    // the test before a thread is started on a pipe that isn't there.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening a pipe blocks until the other end is opened too, so writing and loading need two
    // threads. The lambda holds path and bytes by reference; both outlive the join.
    std::thread writer([&] { write_bytes_file(path, bytes); });
    raster_ptr raster = load(path);
    // Joined before the ASSERT, because returning from the test with a thread still joinable would
    // end the whole program.
    writer.join();
    ASSERT_TRUE(raster) << load_reason.text;
    EXPECT_EQ(buffer_of(*raster), expected_pixels(image, 24, false));
}

// Rows far longer than the loader's buffers, and very many short rows,
// from a regular file (whose size is known) and from a pipe (whose size is
// not): each piece of a row lands in its place.
TEST(RasterRoundTrip, LongRowsAndManyRowsFromFilesAndPipes) {
    struct shape {
        int width, height, depth, type;
        bool colour_map, invert;
    } shapes[] = {
        {100003, 3, 24, 3, false, false},   // read straight into the image, a pad byte per row
        {100000, 2, 24, 1, false, false},   // blue first, converted where it lies
        {70001, 2, 32, 2, false, false},    // run-length, a piece of pixels at a time
        {300001, 2, 8, 1, true, false},     // grey values through a colour map into RGB
        {2100001, 2, 1, 0, false, true},    // bits, inverted
        {1, 300000, 8, 2, false, false},    // rows of one pixel, padded to two bytes
        {3, 200000, 1, 1, false, false},
    };
    for (const shape &s : shapes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + " depth " + std::to_string(s.depth));
        sun_image image = sun_image_of(s.width, s.height, s.depth);
        image.type = s.type;
        image.pixels = test_pixels(s.width, s.height, s.depth);
        std::vector<uint32_t> entries;
        for (uint32_t i = 0; i < 256; i++) entries.push_back(i * 0x1f3d5b);
        if (s.colour_map) image.colour_map = sun_colour_map(entries);
        // The shape with a colour map is expected at depth 8 as well: its buffer holds the
        // indices, and the colours stay in the palette.
        int out_depth = s.depth == 1 ? 1 : s.depth == 8 ? 8 : 24;
        std::vector<uint8_t> expected = expected_pixels(image, out_depth, s.invert);
        std::string bytes = sun_raster_bytes(image);
        load_request request;
        // Polarity 0 asks for inversion, so the flag is turned round. It is set for the 1-bit
        // shape 2100001 wide, whose rows of 262501 bytes end in a byte with one used bit.
        request.polarity = s.invert ? 0 : 1;
        raster_ptr from_file = load(scratch_file("long.ras", bytes), nullptr, request);
        ASSERT_TRUE(from_file) << load_reason.text;
        EXPECT_EQ(from_file->depth, out_depth);
        EXPECT_TRUE(buffer_of(*from_file) == expected);
        // mkfifo refuses an existing path, so each turn of this loop needs a path of its own.
        std::string path = scratch_path("long_pipe") + ".ras";
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        std::thread writer([&] { write_bytes_file(path, bytes); });
        raster_ptr from_pipe = load(path, nullptr, request);
        writer.join();
        ASSERT_TRUE(from_pipe) << load_reason.text;
        EXPECT_TRUE(buffer_of(*from_pipe) == expected);
    }
}

// A pipe whose header promises more than the data holds is refused without
// taking memory for the whole promised image first.
TEST(RasterRoundTrip, APipeShortOfItsHeaderIsTruncated) {
    // The header promises 900000000 bytes and 100000 follow. That size is not refused as too
    // large, so the load has to fail at the end of the data, which for a pipe is known only once
    // it is reached.
    std::string bytes = sun_header_bytes(sun_header_of(30000, 30000, 8)) + std::string(100000, '\x11');
    std::string path = scratch_dir() + "/short_pipe.ras";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] { write_bytes_file(path, bytes); });
    raster_ptr raster = load(path);
    writer.join();
    EXPECT_FALSE(raster);
    EXPECT_STREQ(load_reason.text, "truncated image data");
}

// polarity 0 inverts 1-bit images only; bits past the width stay clear.
TEST(RasterOptions, PolarityInvertsBitsWithinTheWidth) {
    sun_image image = sun_image_of(11, 3, 1);
    image.pixels = test_pixels(11, 3, 1);
    std::string path = scratch_file("bits.ras", sun_raster_bytes(image));
    load_request inverted;
    inverted.polarity = 0;
    raster_ptr raster = load(path, nullptr, inverted);
    ASSERT_TRUE(raster) << load_reason.text;
    EXPECT_EQ(buffer_of(*raster), expected_pixels(image, 1, true));
    // Eleven pixels fill one byte and three bits of the second. The mask 0x1f covers the five bits
    // left over, which a plain inversion of whole bytes would set.
    for (int y = 0; y < 3; y++) EXPECT_EQ(raster->pixels[size_t(y) * 2 + 1] & 0x1f, 0) << "row " << y;

    sun_image grey = sun_image_of(11, 3, 8);
    grey.pixels = test_pixels(11, 3, 8);
    // The same polarity 0 request on an 8-bit image must change nothing.
    raster_ptr unchanged = load(scratch_file("grey.ras", sun_raster_bytes(grey)), nullptr, inverted);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(buffer_of(*unchanged), expected_pixels(grey, 8, false));
}

TEST(RasterOptions, ColorizeCopiesTheCallersColours) {
    sun_image image = sun_image_of(9, 2, 1);
    image.pixels = test_pixels(9, 2, 1);
    // Written before the map is set below, so the two files differ in their map and share the same
    // pixels.
    std::string plain = scratch_file("plain.ras", sun_raster_bytes(image));
    image.colour_map = sun_colour_map({0x112233, 0x445566});
    std::string mapped = scratch_file("mapped.ras", sun_raster_bytes(image));
    struct case_row {
        int colorize;
        rgb_triple foreground, background, want_foreground, want_background;
    } rows[] = {
        {1, {200, 100, 50}, {1, 2, 3}, {200, 100, 50}, {1, 2, 3}},
        {1, {-1, -1, -1}, {10, 20, 30}, {-1, -1, -1}, {10, 20, 30}},   // transparent stays marked
        {1, {0, 0, 255}, {-1, -1, -1}, {0, 0, 255}, {-1, -1, -1}},
        {0, {200, 100, 50}, {1, 2, 3}, {0, 0, 0}, {255, 255, 255}},   // not asked: black on white
    };
    for (const case_row &row : rows) {
        for (const std::string &path : {plain, mapped}) {
            load_request request;
            request.colorize = row.colorize;
            request.foreground = row.foreground;
            request.background = row.background;
            raster_ptr raster = load(path, nullptr, request);
            ASSERT_TRUE(raster) << load_reason.text;
            // The file's own map decides the colours when the caller does not ask for colorize.
            // With colorize on, the caller's triples win over the map.
            bool map_decides = !row.colorize && path == mapped;
            // Set bits take entry 1 of the map as foreground, clear bits entry 0 as background.
            rgb_triple map_1{0x44, 0x55, 0x66}, map_0{0x11, 0x22, 0x33};
            EXPECT_EQ(colour(raster->foreground), map_decides ? map_1 : row.want_foreground);
            EXPECT_EQ(colour(raster->background), map_decides ? map_0 : row.want_background);
            // Neither colorize nor the map touches the bits; they just set the two colours kept
            // beside them.
            EXPECT_EQ(buffer_of(*raster), expected_pixels(image, 1, false));
        }
    }
}

TEST(RasterOptions, ColorizeWithoutTriplesKeepsBlackOnWhite) {
    sun_image image = sun_image_of(4, 1, 1);
    // Calls the library directly because load always passes both triples. The temporary path
    // string lives until the end of this full expression, so its c_str() stays valid during the
    // call.
    raster_ptr raster(quillo_load_raster(scratch_file("null.ras", sun_raster_bytes(image)).c_str(), nullptr, 1, 0, 1,
                                         nullptr, nullptr, &load_reason));
    ASSERT_TRUE(raster) << load_reason.text;
    EXPECT_EQ(colour(raster->foreground), (rgb_triple{0, 0, 0}));
    EXPECT_EQ(colour(raster->background), (rgb_triple{255, 255, 255}));
}

// Y = 0.299 R + 0.587 G + 0.114 B, rounded to nearest, worked out by hand.
TEST(RasterOptions, MonochromeUsesYiqLuminance) {
    struct {
        uint32_t rgb;
        uint8_t grey;
    } rows[] = {
        {0xff0000, 76},                                   // 76.245
        {0x00ff00, 150},                                  // 149.685
        {0x0000ff, 29},                                   // 29.07
        {0xffffff, 255}, {0x000000, 0}, {0x0000fa, 29},   // 28.5: halves round up
        {0x102030, 29},                                   // 4.784 + 18.784 + 5.472 = 29.04
        {0xc86432, 124},                                  // 59.8 + 58.7 + 5.7 = 124.2
    };
    std::vector<uint32_t> colours;
    std::vector<uint8_t> greys;
    for (auto &row : rows) {
        colours.push_back(row.rgb);
        greys.push_back(row.grey);
    }
    load_request request;
    request.monochrome = 1;
    // Types 1 and 2 store blue first and type 3 red first. As red weighs 76 and blue 29, a loader
    // that mixed up the order would give different greys.
    for (int depth : {24, 32})
        for (int type : {1, 2, 3}) {
            sun_image image = sun_image_of(int(colours.size()), 1, depth);
            image.type = type;
            image.pixels = colours;
            raster_header header{};
            raster_ptr raster = load(scratch_file("mono.ras", sun_raster_bytes(image)), &header, request);
            ASSERT_TRUE(raster) << load_reason.text;
            EXPECT_EQ(raster->depth, 8);
            EXPECT_EQ(header.depth, 8);
            EXPECT_EQ(raster->row_bytes, colours.size());
            EXPECT_EQ(buffer_of(*raster), greys) << "depth " << depth << " type " << type;
        }
    // An 8-bit image with a colour map goes through the map.
    sun_image mapped = sun_image_of(int(colours.size()), 1, 8);
    mapped.colour_map = sun_colour_map(colours);
    // The indices run backwards, so pixel 0 is 7 and takes the last colour. The expected greys are
    // the table reversed: 124, 29, 29, 0, 255, 29, 150, 76. Greys made from the indices themselves
    // would not match.
    for (size_t i = 0; i < colours.size(); i++) mapped.pixels[i] = uint32_t(colours.size() - 1 - i);
    raster_ptr raster = load(scratch_file("monomap.ras", sun_raster_bytes(mapped)), nullptr, request);
    ASSERT_TRUE(raster) << load_reason.text;
    EXPECT_EQ(raster->depth, 8);
    EXPECT_EQ(buffer_of(*raster), std::vector<uint8_t>(greys.rbegin(), greys.rend()));
}

TEST(RasterOptions, MonochromeLeavesGreyAndBitsAlone) {
    load_request request;
    request.monochrome = 1;
    sun_image grey = sun_image_of(13, 3, 8);
    grey.pixels = test_pixels(13, 3, 8);
    // The weights of the luminance add up to 1, so a grey keeps its value when it is converted.
    grey.colour_map = sun_grey_map(256);
    raster_ptr raster = load(scratch_file("greymono.ras", sun_raster_bytes(grey)), nullptr, request);
    ASSERT_TRUE(raster);
    EXPECT_EQ(buffer_of(*raster), expected_pixels(grey, 8, false));

    sun_image bits = sun_image_of(13, 3, 1);
    bits.pixels = test_pixels(13, 3, 1);
    // Entry 1 is red and entry 0 blue. The bits stay at depth 1, and the conversion applies to the
    // two colours: 76 for the foreground, 29 for the background.
    bits.colour_map = sun_colour_map({0x0000ff, 0xff0000});
    raster = load(scratch_file("bitsmono.ras", sun_raster_bytes(bits)), nullptr, request);
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->depth, 1);
    EXPECT_EQ(buffer_of(*raster), expected_pixels(bits, 1, false));
    EXPECT_EQ(colour(raster->foreground), (rgb_triple{76, 76, 76}));   // the map's red, in grey
    EXPECT_EQ(colour(raster->background), (rgb_triple{29, 29, 29}));
}

// A well-formed file that the error tests then cut short or patch, so that the damage they do is
// the one thing wrong with it.
std::string valid_file(int width, int height, int depth, int type = 1) {
    sun_image image = sun_image_of(width, height, depth);
    image.type = type;
    image.pixels = test_pixels(width, height, depth);
    return sun_raster_bytes(image);
}

// For cases that must fail on the header alone, or right after it because nothing follows.
std::string header_only(sun_header h) { return sun_header_bytes(h); }

TEST(RasterErrors, EveryBadFileIsRefusedWithItsReason) {
    // The image needs 8 bytes. Two plain bytes are followed by an escape and its count, and the
    // file ends before the value to repeat.
    std::string rle_cut_escape = header_only(sun_header_of(4, 2, 8, 2)) + std::string("\x01\x02\x80\x02", 4);
    // Six map bytes are two entries, stored as reds 00 10, greens 00 20, blues 00 30. Of the
    // pixels 0, 1, 2, 1 the third points past them. The explicit lengths are needed because both
    // literals contain zero bytes.
    std::string small_map = sun_header_bytes(sun_header_of(4, 1, 8, 1, 1, 6)) +
                            std::string("\x00\x10\x00\x20\x00\x30", 6) + std::string("\x00\x01\x02\x01", 4);
    std::string wrong_magic = valid_file(4, 4, 8);
    wrong_magic[3] = 0x00;
    // The cut cases are one byte short: 5 pixels of 24 bits are 15 bytes padded to 16, so 4 rows
    // take 64 and 63 are there. The missing byte is the last row's padding, and that alone counts
    // as truncated. The oversized cases have no data either, yet expect the size message, so the
    // size must be checked before the map and pixels are read.
    struct case_row {
        const char *name;
        // A std::string rather than a char pointer, because nearly all of these files contain zero
        // bytes.
        std::string bytes;
        const char *reason;
    } rows[] = {
        {"wrong magic", wrong_magic, "not a Sun rasterfile, PNG, JPEG, TIFF or PNM image"},
        {"byte-swapped magic", std::string("\x95\x6a\xa6\x59", 4) + valid_file(2, 2, 8).substr(4),
         "not a Sun rasterfile, PNG, JPEG, TIFF or PNM image"},
        {"text file", "Station list\n", "not a Sun rasterfile, PNG, JPEG, TIFF or PNM image"},
        {"PNM header without data", "P3\n2 2\n255\n", "truncated image data"},
        {"empty file", "", "truncated header"},
        {"header cut", valid_file(4, 4, 8).substr(0, 20), "truncated header"},
        {"magic only", valid_file(4, 4, 8).substr(0, 4), "truncated header"},
        {"map cut", sun_header_bytes(sun_header_of(4, 4, 8, 1, 1, 768)) + std::string(100, '\x01'),
         "truncated colour map"},
        {"data cut", valid_file(5, 4, 24).substr(0, 32 + 4 * 16 - 1), "truncated image data"},
        {"old type data cut", valid_file(5, 4, 8, 0).substr(0, 32 + 4 * 6 - 1), "truncated image data"},
        {"no data", header_only(sun_header_of(5, 4, 1)), "truncated image data"},
        {"rle data cut", header_only(sun_header_of(4, 2, 8, 2)) + "\x01\x02\x03", "truncated image data"},
        {"rle escape cut", rle_cut_escape, "truncated image data"},
        {"rle escape last", header_only(sun_header_of(4, 2, 8, 2)) + std::string("\x01\x02\x03\x04\x05\x80", 6),
         "truncated image data"},
        {"rle far too short", header_only(sun_header_of(15000, 15000, 8, 2)) + std::string(10, '\x80'),
         "truncated image data"},
        {"huge", header_only(sun_header_of(100000, 100000, 32)), "image of 100000 x 100000 pixels is too large"},
        {"huge old type", header_only(sun_header_of(2147483647, 2147483647, 1, 0)),
         "image of 2147483647 x 2147483647 pixels is too large"},
        {"huge rle", header_only(sun_header_of(40000, 40000, 8, 2)), "image of 40000 x 40000 pixels is too large"},
        {"huge with a colour map", header_only(sun_header_of(33000, 33000, 8, 1, 1, 768)),
         "image of 33000 x 33000 pixels is too large"},
        {"large with a colour map, file too short", header_only(sun_header_of(20000, 20000, 8, 1, 1, 768)),
         "truncated colour map"},
        {"large grey, file too short", header_only(sun_header_of(20000, 20000, 8)), "truncated image data"},
        {"width 0", header_only(sun_header_of(0, 10, 8)), "invalid image size 0 x 10"},
        {"negative height", header_only(sun_header_of(10, -5, 8)), "invalid image size 10 x -5"},
        {"depth 16", header_only(sun_header_of(4, 4, 16)), "unsupported depth 16"},
        {"depth 0", header_only(sun_header_of(4, 4, 0)), "unsupported depth 0"},
        {"type 4", header_only(sun_header_of(4, 4, 8, 4)), "unsupported type 4"},
        {"type 5", header_only(sun_header_of(4, 4, 8, 5)), "unsupported type 5"},
        {"type -1", header_only(sun_header_of(4, 4, 8, -1)), "unsupported type -1"},
        {"raw map", header_only(sun_header_of(4, 4, 8, 1, 2, 6)), "unsupported colour map type 2 (raw)"},
        {"map type 3", header_only(sun_header_of(4, 4, 8, 1, 3, 6)), "unsupported colour map type 3"},
        {"map 800 bytes", header_only(sun_header_of(4, 4, 8, 1, 1, 800)),
         "colour map of 800 bytes is too long (at most 768)"},
        {"map 10 bytes", header_only(sun_header_of(4, 4, 8, 1, 1, 10)),
         "colour map of 10 bytes is not a whole number of RGB entries"},
        {"map length negative", header_only(sun_header_of(4, 4, 8, 1, 1, -3)), "invalid colour map length -3"},
        {"map bytes without a map", header_only(sun_header_of(4, 4, 8, 1, 0, 6)),
         "colour map of 6 bytes in a file without a colour map (map type 0)"},
        {"1-bit map of one entry", header_only(sun_header_of(4, 4, 1, 1, 1, 3)),
         "colour map of 3 bytes is too short for a 1-bit image (2 entries needed)"},
        {"pixel outside map", small_map, "pixel value 2 is outside the colour map of 2 entries"},
    };
    for (const case_row &row : rows) {
        raster_header header{};
        // A mark that no load would produce. It must still be there afterwards, which shows that
        // the caller's header is left alone when a load fails.
        header.width = -99;
        raster_ptr raster = load(scratch_file("bad.ras", row.bytes), &header);
        // EXPECT rather than ASSERT, so that one wrong message does not hide the rows after it.
        EXPECT_FALSE(raster) << row.name;
        EXPECT_STREQ(load_reason.text, row.reason) << row.name;
        EXPECT_EQ(header.width, -99) << row.name << ": header written on failure";
    }
}

TEST(RasterErrors, FilesThatCannotBeRead) {
    raster_ptr raster = load(scratch_dir() + "/no-such-file.ras");
    EXPECT_FALSE(raster);
    EXPECT_STREQ(load_reason.text, "cannot open the file (No such file or directory)");

    // A directory can be opened for reading, and the read is what fails, hence "cannot read" here
    // and "cannot open" above.
    raster = load(scratch_dir());
    EXPECT_FALSE(raster);
    EXPECT_STREQ(load_reason.text, "cannot read the file (Is a directory)");

    // A null name can't go through load, which takes a std::string.
    raster.reset(quillo_load_raster(nullptr, nullptr, 1, 0, 0, nullptr, nullptr, &load_reason));
    EXPECT_FALSE(raster);
    EXPECT_STREQ(load_reason.text, "no file name given");
}

TEST(RasterErrors, SuccessClearsTheLastError) {
    // Leaves a message in the shared load_reason, so the empty text after the good load proves
    // that the loader cleared it.
    EXPECT_FALSE(load(scratch_file("bad.ras", "junk")));
    EXPECT_STRNE(load_reason.text, "");
    EXPECT_TRUE(load(samples + "rgb24.ras"));
    EXPECT_STREQ(load_reason.text, "");
}

TEST(RasterErrors, FreeAcceptsNull) {
    // Called directly, since raster_ptr would never pass null on.
    quillo_free(nullptr);
    // The last argument is null too: a caller may go without the reason.
    quillo_raster *raster =
        quillo_load_raster((samples + "rgb24.ras").c_str(), nullptr, 1, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(raster, nullptr);
    quillo_free(raster);   // the sanitizer build checks that nothing leaks
}

// A run that ends exactly at the last byte fills the image; one that goes
// on past it is cut where the image is full, as the file's length field
// and any bytes after the image are ignored.
TEST(RasterErrors, RunsAreCheckedAgainstWhatRemains) {
    // 4 x 2 pixels at depth 8 make 8 bytes to fill, and no padding.
    std::string head = header_only(sun_header_of(4, 2, 8, 2));
    // An escape is 0x80, a count and a value, and repeats the value count + 1 times. Three plain
    // bytes and a run of 4 + 1 sevens make exactly 8.
    raster_ptr exact = load(scratch_file("exact.ras", head + "\x01\x02\x03\x80\x04\x07"));
    ASSERT_TRUE(exact) << load_reason.text;
    EXPECT_EQ(buffer_of(*exact), (std::vector<uint8_t>{1, 2, 3, 7, 7, 7, 7, 7}));
    // Runs of 6 and of 256 where five bytes remain. Both must stop at the image's end, and the
    // 0x09 after them is not used.
    for (const char *run : {"\x80\x05\x07", "\x80\xff\x07"}) {
        raster_ptr over = load(scratch_file("over.ras", head + "\x01\x02\x03" + run + "\x09"));
        ASSERT_TRUE(over) << load_reason.text;
        EXPECT_EQ(buffer_of(*over), (std::vector<uint8_t>{1, 2, 3, 7, 7, 7, 7, 7}));
    }
    // 0x80 followed by 0 stands for a single 0x80. The bytes decode as one 0x80, two 0x80, a plain
    // 0xff, two 0x80 and two 9s, 8 in all. The length 12 is given because of the zero inside the
    // literal.
    raster_ptr literal =
        load(scratch_file("literal.ras", head + std::string("\x80\x00\x80\x01\x80\xff\x80\x01\x80\x80\x01\x09", 12)));
    ASSERT_TRUE(literal) << load_reason.text;
    EXPECT_EQ(buffer_of(*literal), (std::vector<uint8_t>{0x80, 0x80, 0x80, 0xff, 0x80, 0x80, 9, 9}));
}

// A 16 x 2 1-bit file whose last run is two bytes too long: drawn, as other
// readers draw it.
TEST(RasterErrors, ALastRunTooLongStillGivesTheImage) {
    // Two rows of two bytes make 4. After f0 0f the run asks for 3 + 1 = 4 bytes of 0xaa and two
    // of them fit.
    std::string bytes = header_only(sun_header_of(16, 2, 1, 2)) + std::string("\xf0\x0f\x80\x03\xaa", 5);
    raster_header header{};
    raster_ptr raster = load(scratch_file("long_run.ras", bytes), &header);
    ASSERT_TRUE(raster) << load_reason.text;
    EXPECT_EQ(header.width, 16);
    EXPECT_EQ(header.height, 2);
    EXPECT_EQ(buffer_of(*raster), (std::vector<uint8_t>{0xf0, 0x0f, 0xaa, 0xaa}));
}

}   // namespace
