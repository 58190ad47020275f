// rastplot on TIFF files that the general format tests do not reach: the
// Orientation tag on every kind of file, tiles whose width makes no whole
// bytes, pixel data that libtiff cannot all read, headers that lie about
// the size, files compressed as well as their codec can, and files read
// from a pipe. The fixtures are written by tests/data/make_tiff_cases.py,
// with the picture each must show, made from the pixels put in (turned by
// Pillow), and the pages are rendered by Ghostscript.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "decoded_image.h"
#include "image_file.h"
#include "ppm_picture.h"
#include "quillo.h"
#include "rastplot_plot.h"
#include "run_program.h"

extern char **environ;

namespace {

// ------------------------------------------------------------ pictures

using picture = packed_picture;

// The lower left corner of the page, 160 x 100 points, a device pixel a
// point.
picture render(const std::string &ps) {
    std::string out = scratch_path("page") + ".ppm";
    program_result r = run_program("/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72",
                                                   "-g160x100", "-dFIXEDMEDIA", "-sOutputFile=" + out, ps});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_pnm_file(out);
}

// The page of an image drawn at a device pixel a pixel with its lower left
// corner `left` pixels from the page's shows `want` there, and nothing to
// its right or above it: its width and height are want's.
testing::AssertionResult shows(const picture &page, const picture &want, int left = 0) {
    int top = page.height - want.height;
    if (want.width == 0 || top < 1 || left + want.width >= page.width)
        return testing::AssertionFailure() << "no picture, or one larger than the page";
    for (int y = 0; y < want.height; y++)
        for (int x = 0; x < want.width; x++)
            if (page.at(left + x, top + y) != want.at(x, y))
                return testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << std::hex
                                                   << page.at(left + x, top + y) << ", not " << want.at(x, y);
    for (int y = top; y < page.height; y++)
        if (page.at(left + want.width, y) != 0xffffff)
            return testing::AssertionFailure() << "a mark right of the picture";
    for (int x = 0; x < want.width; x++)
        if (page.at(left + x, top - 1) != 0xffffff) return testing::AssertionFailure() << "a mark above the picture";
    return testing::AssertionSuccess();
}

// ------------------------------------------------------------ fixtures

const std::string &folder() {
    static std::string made;
    if (made.empty()) {
        made = scratch_dir() + "/tiff";
        program_result r = run_program("/usr/bin/python3", {std::string(TEST_DATA_DIR) + "/make_tiff_cases.py", made});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    return made;
}

std::string file(const std::string &name) { return folder() + "/" + name; }
picture expected(const std::string &name) { return read_pnm_file(file(name.substr(0, name.size() - 4) + ".ppm")); }

const std::vector<std::string> at_corner = {"-E72", "-P", "-X0", "-Y0"};

std::vector<std::string> with(const std::string &input, std::vector<std::string> args) {
    args.insert(args.begin(), input);
    return args;
}

// rastplot reading `path` through a pipe, under an address-space limit
// when `kilobytes` is not 0.
program_result through_pipe(const std::string &path, const std::vector<std::string> &args, long kilobytes = 0) {
    std::string limit = kilobytes ? "ulimit -v " + std::to_string(kilobytes) + " && " : "";
    std::vector<std::string> all = {"-c", limit + "cat \"$0\" | exec \"$1\" /dev/stdin \"${@:2}\"", path, RASTPLOT_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/bash", all);
}

program_result limited(const std::string &path, long kilobytes) {
    return run_program("/bin/sh", {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                   RASTPLOT_BIN, path, "-W6"});
}

// A refusal as the program makes it: status 1, nothing on standard
// output, the load message and then the reason, after the file's name.
testing::AssertionResult refused(const program_result &r, const std::string &name, const std::string &reason) {
    std::string want = "rastplot: Trouble loading/converting Sun rasterfile!\nrastplot: " + name + ": " + reason;
    if (r.status == 1 && r.out.empty() && r.err.rfind(want, 0) == 0 &&
        r.err.find('\n', want.size()) + 1 == r.err.size())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << r.status << ", " << r.out.size()
                                       << " bytes on standard output, standard error:\n"
                                       << r.err;
}

// ------------------------------------------------------------ orientation

// Orientation 1 to 8 on a file of every kind the decoder holds its own way
// (grey, RGB, 1-bit, 4-bit palette, RGB with alpha as a mask) and on one
// read by libtiff's RGBA reader (separate planes): upright, with the width
// and height of the upright picture. The eight of a kind on one page, a
// quarter of an inch (18 pixels) apart.
TEST(rastplot_tiff, every_orientation_stands_upright_on_every_kind) {
    for (const char *kind : {"grey", "rgb", "bits", "palette4", "alpha", "planar"}) {
        SCOPED_TRACE(kind);
        auto name = [&](int orientation) {
            return std::string("orient_") + kind + "_" + std::to_string(orientation) + ".tif";
        };
        std::string page = scratch_path("orientations") + ".ps", text;
        for (int orientation = 1; orientation <= 8; orientation++) {
            std::vector<std::string> args = {file(name(orientation)), "-E72", "-P"};
            if (orientation > 1) args.insert(args.end(), {"-O", "-X0.25"});
            if (orientation == 1) args.insert(args.end(), {"-X0", "-Y0"});
            if (orientation < 8) args.push_back("-K");
            text += read_file(plot(args));
        }
        write_file(page, text);
        picture shown = render(page);
        for (int orientation = 1; orientation <= 8; orientation++) {
            SCOPED_TRACE(orientation);
            picture want = expected(name(orientation));
            ASSERT_EQ(want.width, orientation >= 5 ? 7 : 13);
            EXPECT_TRUE(shows(shown, want, 18 * (orientation - 1)));
        }
    }
}

// ------------------------------------------------------------ tiles

// Tiles 12, 5 and 3 pixels wide of 1, 2 and 4-bit pixels: each tile
// starts where the one before ends, inside a byte.
TEST(rastplot_tiff, tiles_are_placed_by_bits) {
    for (const char *name : {"tiles_bits12.tif", "tiles_grey2_w5.tif", "tiles_palette4_w3.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(shows(render(plot(with(file(name), at_corner))), expected(name)));
    }
}

// ------------------------------------------------------------ damaged data

// Files as long as their pixels could need, whose pixel data libtiff cannot
// all read: refused with libtiff's own reason, from a file and from a pipe,
// whichever way libtiff reads them.
TEST(rastplot_tiff, pixel_data_that_cannot_all_be_read_is_refused_with_libtiffs_reason) {
    const struct {
        const char *name;
        const char *reason;   // how libtiff's own words begin
    } cases[] = {
        {"cut_rgb_deflate.tif", "Read error at scanline"},     // strips read by rastplot
        {"cut_ycbcr_deflate.tif", "Read error at scanline"},   // the rest by the RGBA reader
        {"cut_planar_deflate.tif", "Read error at scanline"},
        {"cut_planar_missing_plane.tif", "Read error at scanline"},
        {"cut_planar16_deflate.tif", "Read error at scanline"},
        {"cut_planar_tiles_deflate.tif", "Read error at row"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refused(run_program(RASTPLOT_BIN, {file(c.name), "-W6"}), file(c.name), c.reason));
        EXPECT_TRUE(refused(through_pipe(file(c.name), {"-W6"}), "/dev/stdin", c.reason));
    }
}

// ------------------------------------------------------------ memory

// Files of a few hundred bytes to 21 KB that declare 16000 x 16000 pixels
// (768 MB decoded): separate planes and YCbCr, read by the RGBA reader, and
// ZSTD strips. Refused before the image's memory is taken, in 64 MB of
// address space, from a file and from a pipe. (AddressSanitizer's shadow
// memory needs more address space than that: there, without a limit.)
TEST(rastplot_tiff, a_header_that_lies_about_the_size_takes_no_memory) {
    long limit = under_address_sanitizer() ? 0 : 65536;
    for (const char *name : {"huge_planar.tif", "huge_ycbcr.tif", "huge_zstd.tif"}) {
        SCOPED_TRACE(name);
        program_result from_file = limit ? limited(file(name), limit) : run_program(RASTPLOT_BIN, {file(name), "-W6"});
        EXPECT_TRUE(refused(from_file, file(name), "truncated image data"));
        EXPECT_TRUE(refused(through_pipe(file(name), {"-W6"}, limit), "/dev/stdin", "truncated image data"));
    }
}

// Peak resident memory of one run of rastplot, in KiB, and its exit
// status. The child starts as a copy of this process, whose peak it may
// inherit.
struct peak_run {
    long kib = -1;
    int status = -1;
};
peak_run peak_of(const std::vector<std::string> &args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv = {const_cast<char *>(RASTPLOT_BIN)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    peak_run run;
    pid_t pid;
    int started = posix_spawn(&pid, RASTPLOT_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    if (started == 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        run.kib = usage.ru_maxrss;
        run.status = WEXITSTATUS(status);
    }
    return run;
}

long own_peak_kib() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 150-byte fax files of three rows of 2**28 pixels (100 MB of 1-bit
// image, which fax data may hold): libtiff's decoder would take 2 GB (G3)
// or 4 GB (G4) for the runs of a row. Refused in little memory.
TEST(rastplot_tiff, libtiffs_own_buffers_are_held_to_the_image_limit) {
    for (const char *name : {"huge_fax_rows_g3.tif", "huge_fax_rows_g4.tif"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(refused(run_program(RASTPLOT_BIN, {file(name), "-W6"}), file(name), "Memory allocation of"));
        // AddressSanitizer's shadow memory swells the peak.
        if (under_address_sanitizer()) continue;
        peak_run run = peak_of({file(name), "-W6"});
        EXPECT_EQ(run.status, 1);
        EXPECT_LT(run.kib, 128 * 1024 + own_peak_kib());
    }
}

// One strip of one grey level, compressed about as far as each codec can:
// the size check allows every codec what it can really do.
TEST(rastplot_tiff, files_compressed_as_well_as_their_codec_can_are_drawn) {
    const struct {
        const char *name;
        uint32_t colour;
    } cases[] = {
        {"ratio_zstd.tif", 0x4d4d4d},     {"ratio_lzma.tif", 0x4d4d4d},     {"ratio_tiff_adobe_deflate.tif", 0x4d4d4d},
        {"ratio_tiff_lzw.tif", 0x4d4d4d}, {"ratio_packbits.tif", 0x4d4d4d}, {"ratio_group4.tif", 0xffffff},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // 2400 pixels square, drawn an inch square at the corner.
        picture page = render(plot({file(c.name), "-W1", "-P", "-X0", "-Y0"}));
        ASSERT_GT(page.height, 72);
        for (int y : {page.height - 70, page.height - 36, page.height - 2})
            for (int x : {1, 36, 70}) EXPECT_EQ(page.at(x, y), c.colour) << x << "," << y;
        EXPECT_EQ(page.at(73, page.height - 36), 0xffffffu);
    }
}

// ------------------------------------------------------------ pipes

// A TIFF whose directory follows its data is read from a pipe as from the
// file.
TEST(rastplot_tiff, a_pipe_is_read_as_the_file) {
    for (const char *name : {"orient_rgb_6.tif", "orient_planar_7.tif", "tiles_bits12.tif"}) {
        SCOPED_TRACE(name);
        std::string ps = scratch_path("pipe") + ".ps";
        program_result r = through_pipe(file(name), at_corner);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        write_file(ps, r.out);
        EXPECT_TRUE(shows(render(ps), expected(name)));
    }
}

// A source that reads from the front only, as a pipe: `length` bytes
// counting up, handed out at most 1000 at a time.
struct counting_stream {
    size_t length, at = 0;
    static ptrdiff_t read(void *context, unsigned char *out, size_t wanted) {
        auto *self = static_cast<counting_stream *>(context);
        size_t count = std::min({wanted, self->length - self->at, size_t(1000)});
        for (size_t i = 0; i < count; i++) out[i] = static_cast<unsigned char>((self->at + i) % 251);
        self->at += count;
        return ptrdiff_t(count);
    }
};

// The whole of a stream is held, up to the limit and not a byte beyond.
TEST(rastplot_tiff, a_stream_is_held_whole_up_to_its_limit) {
    const size_t limit = size_t(3) << 20;
    for (size_t length : {size_t(0), size_t(1), limit - 1, limit, limit + 1, 2 * limit}) {
        SCOPED_TRACE(length);
        counting_stream stream{length};
        image_file file = image_file_over({counting_stream::read, nullptr, &stream, image_unknown_size}, "pipe");
        // A peek first, as the loader makes to tell the format.
        const unsigned char *peeked;
        ASSERT_EQ(image_file_peek(file, 4, &peeked), ptrdiff_t(std::min<size_t>(length, 4)));
        image_bytes bytes;
        bool held = image_file_read_all(file, limit, bytes);
        if (length > limit) {
            EXPECT_FALSE(held);
            EXPECT_STREQ(file.error.text, "more than 3 MiB from a pipe: name the file instead");
            continue;
        }
        ASSERT_TRUE(held) << file.error.text;
        ASSERT_EQ(bytes.size, length);
        size_t wrong = 0;
        for (size_t i = 0; i < length; i++) wrong += bytes.data[i] != i % 251;
        EXPECT_EQ(wrong, 0u);
        // Read again from any offset, as libtiff does.
        image_file held_file = image_file_over_bytes(bytes, "pipe");
        EXPECT_EQ(held_file.source.size, length);
        if (length > 2) {
            unsigned char two[2];
            ASSERT_TRUE(image_file_seek(held_file, length - 2));
            ASSERT_TRUE(image_file_read_exact(held_file, two, 2));
            EXPECT_EQ(two[0], (length - 2) % 251);
            ASSERT_TRUE(image_file_seek(held_file, 0));
            ASSERT_TRUE(image_file_read_exact(held_file, two, 2));
            EXPECT_EQ(two[1], 1);
        }
    }
}

}   // namespace
