// rastplot when memory runs out (ulimit -v): at whatever point it runs out,
// the run either completes its page or ends with the "Could not allocate
// memory" message and status 1, with nothing on standard output; it is
// never killed by an uncaught exception or a signal. Address-space limits
// cannot work under AddressSanitizer, whose shadow memory is reserved up
// front, so these tests are skipped there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ps_decoders.h"
#include "data/raster_writer.h"
#include "run_program.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZEM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEM_UNDER_ASAN 1
#endif
#endif

namespace {

#ifdef ZEM_UNDER_ASAN
constexpr bool address_limits_work = false;
#else
constexpr bool address_limits_work = true;
#endif

std::string scratch_raster(const std::string &name, const std::string &bytes) {
    std::string path = scratch_dir() + "/" + name;
    EXPECT_TRUE(write_bytes_file(path, bytes));
    return path;
}

// rastplot under an address-space limit of `kilobytes`.
program_result run_limited(long kilobytes, const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                    RASTPLOT_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all);
}

// A whole page whose image data is all there: it decodes and inflates to
// `image_bytes` bytes of rows, or to those rows each led by a predictor
// tag. The data is one stream ("/QD1 Qdef", its text on the lines after)
// or bands ("/QD1 [ Qband", a band's text, "Qband", the next, ..., "] def").
bool whole_page(const program_result &r, size_t rows, size_t row_bytes) {
    if (r.status != 0 || r.out.rfind("%!PS-Adobe-3.0\n", 0) != 0 || r.out.size() < 6 ||
        r.out.compare(r.out.size() - 6, 6, "%%EOF\n") != 0)
        return false;
    size_t body = r.out.find("%%EndProlog");
    size_t one = r.out.find(" Qdef\n", body), banded = r.out.find(" [ Qband\n", body);
    if (one == std::string::npos && banded == std::string::npos) return false;
    bool in_bands = one == std::string::npos || (banded != std::string::npos && banded < one);
    size_t at = in_bands ? banded + 3 : one + 1;
    const std::string mark = in_bands ? "Qband\n" : "Qdef\n";
    byte_string rows_out;
    do {
        size_t start = at + mark.size(), end = r.out.find("~>\n", start);
        if (end == std::string::npos) return false;
        byte_string compressed, part;
        std::string why;
        if (!decode_ascii85(std::string_view(r.out).substr(start, end + 3 - start), compressed, why) ||
            !inflate_all(compressed, part, why))
            return false;
        rows_out.insert(rows_out.end(), part.begin(), part.end());
        at = end + 3;
    } while (in_bands && r.out.compare(at, mark.size(), mark) == 0);
    if (in_bands && r.out.compare(at, 6, "] def\n") != 0) return false;
    return rows_out.size() == rows * row_bytes || rows_out.size() == rows * (row_bytes + 1);
}

// The shell or the dynamic loader could not start the program at all under
// so small a limit: no outcome of rastplot's.
bool did_not_start(const program_result &r) {
    return r.status == 127 || r.err.find("error while loading shared libraries") != std::string::npos ||
           r.err.find("cannot allocate TLS") != std::string::npos;
}

bool refused_for_memory(const program_result &r) {
    return r.status == 1 && r.out.empty() && r.err.rfind("rastplot: Could not allocate memory", 0) == 0 &&
           r.err.find('\n') == r.err.size() - 1;
}

// Either a whole page or the refusal; describes what happened otherwise.
testing::AssertionResult page_or_refusal(const program_result &r, long kilobytes, size_t rows, size_t row_bytes) {
    if (whole_page(r, rows, row_bytes) || refused_for_memory(r)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "under ulimit -v " << kilobytes << ": status " << r.status << ", "
                                       << r.out.size() << " bytes out, stderr: " << r.err.substr(0, 300);
}

// A run-length file of `rows` rows of one 8-bit pixel, all one value: a few
// megabytes that decode to `rows` bytes.
std::string one_pixel_wide(size_t rows) {
    std::string runs;
    size_t data_bytes = 2 * rows;   // each row padded to 16 bits
    for (; data_bytes >= 256; data_bytes -= 256) runs += std::string("\x80\xff\x2a", 3);
    if (data_bytes > 0) runs += std::string("\x80", 1) + char(data_bytes - 1) + '\x2a';
    return sun_header_bytes(sun_header_of(1, int(rows), 8, 2, 0, 0, int(runs.size()))) + runs;
}

TEST(rastplot_memory, large_images_under_tight_limits_end_with_a_page_or_the_message) {
    if (!address_limits_work) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    std::string tall = scratch_raster("tall_rle.ras", one_pixel_wide(100000000));
    // Room for the program but not for the 100 MB image: the message.
    program_result r = run_limited(100000, {tall, "-W1/1"});
    EXPECT_TRUE(refused_for_memory(r)) << r.status << " " << r.err;
    r = run_limited(200000, {tall, "-W1/1"});
    EXPECT_TRUE(page_or_refusal(r, 200000, 100000000, 1));

    sun_image square = sun_image_of(4472, 4472, 24);
    for (size_t i = 0; i < square.pixels.size(); i++) square.pixels[i] = uint32_t(i * 2654435761u) & 0xffffff;
    std::string path = scratch_raster("square.ras", sun_raster_bytes(square));
    // The limits the outside review ran this image under (2026-12-16), a
    // few megabytes above its 60 MB.
    for (long kilobytes : {65700L, 66000L, 70000L}) {
        r = run_limited(kilobytes, {path, "-E300"});
        EXPECT_TRUE(page_or_refusal(r, kilobytes, 4472, 3 * 4472));
    }
}

// Every limit from where the run just succeeds down a megabyte and a half,
// in small steps: each allocation of the run, the image's, zlib's and the
// encoder's, fails in one of them.
TEST(rastplot_memory, every_point_of_exhaustion_gives_a_page_or_the_message) {
    if (!address_limits_work) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    sun_image image = sun_image_of(500, 400, 24);
    for (size_t i = 0; i < image.pixels.size(); i++)
        image.pixels[i] = uint32_t((i % 500) * 0x010203 + (i / 500) * 0x030201 + (i * 2654435761u >> 29));
    std::string path = scratch_raster("sweep.ras", sun_raster_bytes(image));
    // The least limit that gives a page, to 16 kB.
    long low = 1000, high = 1000000;
    ASSERT_TRUE(whole_page(run_limited(high, {path, "-E300"}), 400, 1500));
    while (high - low > 16) {
        long middle = (low + high) / 2;
        (whole_page(run_limited(middle, {path, "-E300"}), 400, 1500) ? high : low) = middle;
    }
    int refusals = 0;
    for (long kilobytes = high; kilobytes > high - 1536; kilobytes -= 12) {
        program_result r = run_limited(kilobytes, {path, "-E300"});
        if (did_not_start(r)) continue;
        EXPECT_TRUE(page_or_refusal(r, kilobytes, 400, 1500));
        refusals += refused_for_memory(r);
    }
    EXPECT_GT(refusals, 60);
}

// A photograph-like PNG, `width` x `height` RGB of smooth gradients and
// noise (rows the page puts in bands), written by Python's zlib.
std::string photograph_png(int width, int height) {
    std::string path = scratch_dir() + "/photograph.png";
    program_result r = run_program(
        "/usr/bin/python3",
        {"-c",
         "import random, struct, sys, zlib\n"
         "w, h = int(sys.argv[1]), int(sys.argv[2])\n"
         "random.seed(3)\n"
         "rows = []\n"
         "for y in range(h):\n"
         "    noise = random.randbytes(w)\n"
         "    rows.append(b'\\0' + bytes(v & 255 for x in range(w) for v in (x * 255 // w + noise[x] % 24, "
         "y * 255 // h + noise[x] % 24, (x + y) * 255 // (w + h) + noise[x] % 24)))\n"
         "data = zlib.compress(b''.join(rows), 1)\n"
         "def chunk(kind, body):\n"
         "    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))\n"
         "out = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))\n"
         "for at in range(0, len(data), 65536): out += chunk(b'IDAT', data[at:at + 65536])\n"
         "open(sys.argv[3], 'wb').write(out + chunk(b'IEND', b''))\n",
         std::to_string(width), std::to_string(height), path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

// With two threads a photograph's bands are compressed while it decodes
// and held until the decode succeeds; that memory is an extra that gives
// way when it is not there. So two threads give a page within a few
// megabytes of the least limit one thread needs (3.5 MB more here, for the
// workers), not the 16 MB more of the held bands.
TEST(rastplot_memory, bands_begun_during_a_decode_give_way_when_memory_is_short) {
    if (!address_limits_work) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    const int width = 2000, height = 1500;
    std::string path = photograph_png(width, height);
    auto page_with = [&](long kilobytes, const char *threads) {
        std::vector<std::string> all = {
            "-c",
            "ulimit -v " + std::to_string(kilobytes) + " && ZEM_THREADS=" + threads + " exec \"$0\" \"$@\"",
            RASTPLOT_BIN,
            path,
            "-W6",
            "-P"};
        return run_program("/bin/sh", all);
    };
    // The least limit that gives one thread a page, to 256 kB.
    long low = 1000, high = 400000;
    ASSERT_TRUE(whole_page(page_with(high, "1"), height, 3 * width));
    while (high - low > 256) {
        long middle = (low + high) / 2;
        (whole_page(page_with(middle, "1"), height, 3 * width) ? high : low) = middle;
    }
    long kilobytes = high + 8192;
    program_result r = page_with(kilobytes, "2");
    EXPECT_TRUE(whole_page(r, height, 3 * width))
        << "under ulimit -v " << kilobytes << ": status " << r.status << ", stderr: " << r.err.substr(0, 300);
    EXPECT_NE(r.out.find(" [ Qband\n"), std::string::npos) << "the photograph goes in bands";
}

}   // namespace
