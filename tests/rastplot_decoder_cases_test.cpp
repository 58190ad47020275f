// rastplot on PNG, JPEG and PNM files that are valid but unusual, or whose
// header lies about the data behind it: comments right after a PNM header's
// numbers, EXIF behind XMP, JPEG metadata that must not reach the page,
// JPEGs of very many scans, interlaced 16-bit PNGs, PNG headers that lie
// when read from a pipe. The files come from tests/data/make_decoder_cases.py
// with their references (netpbm's decoding of a PNM file, Pillow's of the
// others); pages are rendered by Ghostscript.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "data/ps_decoders.h"
#include "quillo_render.h"
#include "run_program.h"

namespace {

constexpr int page_height = 842;   // A4 at 72 dpi
const std::string load_message = "rastplot: Trouble loading/converting Sun rasterfile!\n";

const std::string &cases_dir() {
    static const std::string folder = [] {
        std::string dir = scratch_dir() + "/cases";
        program_result r =
            run_program("/usr/bin/python3", {std::string(TEST_DATA_DIR) + "/make_decoder_cases.py", dir});
        EXPECT_EQ(r.status, 0) << r.err;
        return dir;
    }();
    return folder;
}
std::string case_file(const std::string &name) { return cases_dir() + "/" + name; }

picture reference(const std::string &name) {
    picture p;
    EXPECT_TRUE(read_ppm(read_file(case_file(name) + ".ppm"), p)) << name;
    return p;
}

const std::vector<std::string> at_corner = {"-E72", "-P", "-X0", "-Y0"};

// The page of rastplot on `args` placed at the sheet's corner, one image
// pixel a device pixel.
std::string page_of(std::vector<std::string> args) {
    args.insert(args.end(), at_corner.begin(), at_corner.end());
    program_result r = run_program(RASTPLOT_BIN, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

picture rendered(const std::string &page) {
    rendering result = render(page, 72);
    EXPECT_EQ(result.pages.size(), 1u) << result.messages;
    return result.pages.empty() ? picture{} : result.pages[0];
}

// Every pixel of `source` at the page's top left corner within `tolerance`
// in every channel, and white right of it.
testing::AssertionResult shows(const picture &page, const picture &source, int tolerance) {
    int top = page_height - source.height;
    if (page.height != page_height || source.width == 0) return testing::AssertionFailure() << "no page or no image";
    for (int y = 0; y < source.height; y++)
        for (int x = 0; x < source.width; x++) {
            std::vector<int> want = source.at(x, y), got = page.at(x, top + y);
            for (int c = 0; c < 3; c++)
                if (std::abs(want[size_t(c)] - got[size_t(c)]) > tolerance)
                    return testing::AssertionFailure()
                           << "pixel (" << x << "," << y << ") is " << got[0] << " " << got[1] << " " << got[2]
                           << ", not " << want[0] << " " << want[1] << " " << want[2];
        }
    for (int y = top; y < page_height; y++)
        if (page.at(source.width, y) != std::vector<int>{255, 255, 255})
            return testing::AssertionFailure() << "a mark right of the image";
    return testing::AssertionSuccess();
}

// A failure of the load: status 1, nothing on standard output, the reason
// after the file's name.
testing::AssertionResult refused(const program_result &r, const std::string &file, const std::string &reason) {
    if (r.status == 1 && r.out.empty() && r.err == load_message + "rastplot: " + file + ": " + reason + "\n")
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << r.status << ", " << r.out.size()
                                       << " bytes out, stderr: " << r.err;
}

// rastplot reading `file` through a pipe (/dev/stdin is then no file whose
// size is known), under an address-space limit of `kilobytes` unless 0.
program_result run_piped(const std::string &file, const std::vector<std::string> &args, long kilobytes = 0) {
    std::string limit = kilobytes > 0 ? "ulimit -v " + std::to_string(kilobytes) + " && " : "";
    std::vector<std::string> all = {
        "-c", "file=$0 program=$1; shift; cat \"$file\" | (" + limit + "exec \"$program\" /dev/stdin \"$@\")", file,
        RASTPLOT_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all);
}

// ------------------------------------------------------------------ PNM

TEST(rastplot_decoder_cases, pnm_comments_right_after_a_number_read_as_netpbm_reads_them) {
    for (const char *name :
         {"pnm_comment_after_width.pgm", "pnm_comment_after_height.pgm", "pnm_comment_after_maxval.pgm",
          "pnm_comment_after_maxval_cr.pgm", "pnm_comment_after_kind.pgm", "pnm_comments_everywhere.pgm",
          "pnm_comment_empty.pgm", "pnm_plain_comment_after_samples.pgm", "pnm_plain_bitmap_comment.pbm"}) {
        SCOPED_TRACE(name);
        picture want = reference(name);
        ASSERT_GT(want.width, 0);
        EXPECT_TRUE(shows(rendered(page_of({case_file(name)})), want, 0));
        // The header is read the same way from a pipe.
        program_result piped = run_piped(case_file(name), at_corner);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_TRUE(shows(rendered(piped.out), want, 0));
    }
}

// ------------------------------------------------------------------ JPEG

// The segments of a JPEG before its first scan: marker and length.
std::vector<std::pair<int, size_t>> header_segments(const byte_string &jpeg) {
    std::vector<std::pair<int, size_t>> segments;
    for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xff && jpeg[at + 1] != 0xda;) {
        size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
        segments.emplace_back(jpeg[at + 1], length);
        at += 2 + length;
    }
    return segments;
}

// The JPEG data a page carries (its first).
byte_string carried_jpeg(const std::string &page) {
    const std::string head = "currentfile /ASCII85Decode filter /ReusableStreamDecode filter\n";
    size_t start = page.find(head), end = page.find("~>\n", start);
    byte_string data;
    std::string why;
    if (start == std::string::npos || end == std::string::npos) return data;
    start += head.size();
    EXPECT_TRUE(decode_ascii85(std::string_view(page).substr(start, end + 3 - start), data, why)) << why;
    return data;
}

bool contains(const byte_string &data, const std::string &text) {
    return std::search(data.begin(), data.end(), text.begin(), text.end()) != data.end();
}

TEST(rastplot_decoder_cases, exif_orientation_is_that_of_the_first_exif_segment) {
    std::vector<std::pair<std::string, int>> cases = {{"jpeg_exif6_then_exif3.jpg", 6}};
    for (int orientation : {3, 6, 8})
        for (const char *layout : {"xmp", "two_xmp_big_endian", "other_app1", "after_exif"})
            cases.emplace_back("jpeg_exif" + std::to_string(orientation) + "_" + layout + ".jpg", orientation);
    for (const auto &[name, orientation] : cases) {
        SCOPED_TRACE(name);
        picture want = reference(name);
        EXPECT_EQ(want.width, orientation >= 5 ? 24 : 40);
        std::string page = page_of({case_file(name)});
        // The data is carried as stored; the page turns it.
        EXPECT_NE(page.find("/Width 40 /Height 24"), std::string::npos);
        EXPECT_TRUE(shows(rendered(page), want, 12));
    }
}

// A file of 2.6 MB of metadata (EXIF with a GPS position, 40 XMP segments,
// an ICC profile, a JFIF thumbnail, a comment, Photoshop's APP13 and data
// after the end of the image) around a picture of 2.4 kB: the page carries
// the picture's data alone, within the bound of that data, and draws it as
// Pillow decodes the file.
TEST(rastplot_decoder_cases, a_jpeg_page_carries_none_of_the_metadata) {
    double own_bytes = double(read_file(case_file("jpeg_plain.jpg")).size());
    std::string file = read_file(case_file("jpeg_metadata.jpg"));
    ASSERT_GT(file.size(), 2000000u);
    const char *metadata[] = {"GPS-51N28W-MARKER", "Exif", "http://ns.adobe.com", "ICC_PROFILE", "Photoshop"};
    for (const char *name : {"jpeg_metadata.jpg", "jpeg_metadata_progressive.jpg", "jpeg_cmyk_metadata.jpg"}) {
        SCOPED_TRACE(name);
        std::string page = page_of({case_file(name)});
        if (std::string(name) == "jpeg_metadata.jpg") {
            EXPECT_LE(double(page.size()), 1.27 * own_bytes + 16384);
        }
        byte_string jpeg = carried_jpeg(page);
        ASSERT_GT(jpeg.size(), 100u);
        EXPECT_TRUE(jpeg[0] == 0xff && jpeg[1] == 0xd8 && jpeg[jpeg.size() - 2] == 0xff && jpeg.back() == 0xd9);
        for (const char *text : metadata) EXPECT_FALSE(contains(jpeg, text)) << text;
        // Of the application segments only JFIF's, without its thumbnail,
        // and Adobe's; no comment.
        for (auto [marker, length] : header_segments(jpeg)) {
            bool app = marker >= 0xe0 && marker <= 0xef;
            if (app) {
                EXPECT_TRUE((marker == 0xe0 && length == 16) || (marker == 0xee && length == 14))
                    << std::hex << marker << " of " << std::dec << length;
            }
            EXPECT_NE(marker, 0xfe);
        }
    }
    for (const char *name : {"jpeg_metadata.jpg", "jpeg_metadata_progressive.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(shows(rendered(page_of({case_file(name)})), reference(name), 12));
    }
}

// ASCII85 of `bytes`, as the DCT data of a page is written.
std::string ascii85(const std::string &bytes) {
    std::string out;
    size_t column = 0;
    auto put = [&](char c) {
        out += c;
        if (++column == 75) out += '\n', column = 0;
    };
    for (size_t i = 0; i < bytes.size(); i += 4) {
        size_t n = std::min<size_t>(4, bytes.size() - i);
        uint32_t value = 0;
        for (size_t k = 0; k < 4; k++) value = value << 8 | (k < n ? uint8_t(bytes[i + k]) : 0u);
        if (n == 4 && value == 0) {
            put('z');
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; k--, value /= 85) group[k] = char('!' + value % 85);
        for (size_t k = 0; k <= n; k++) put(group[k]);
    }
    return out + "~>\n";
}

// What the page leaves out changes nothing Ghostscript draws: the page
// rendered as written and with the whole file in place of the data it
// carries are the same to the last pixel. The files whose colours depend
// on JFIF's and Adobe's segments are among them.
TEST(rastplot_decoder_cases, the_metadata_left_out_changes_no_pixel) {
    for (const char *name :
         {"jpeg_metadata.jpg", "jpeg_metadata_progressive.jpg", "jpeg_cmyk_metadata.jpg", "jpeg_rgb_ids_jfif.jpg",
          "jpeg_rgb_ids_adobe_ycc.jpg", "jpeg_rgb_ids_two_adobe.jpg", "jpeg_exif6_xmp.jpg"}) {
        SCOPED_TRACE(name);
        std::string page = page_of({case_file(name)});
        const std::string head = "currentfile /ASCII85Decode filter /ReusableStreamDecode filter\n";
        size_t start = page.find(head), end = page.find("~>\n", start);
        ASSERT_NE(end, std::string::npos) << "no JPEG data carried";
        start += head.size();
        std::string whole_file = page.substr(0, start) + ascii85(read_file(case_file(name))) + page.substr(end + 3);
        picture as_written = rendered(page), with_file = rendered(whole_file);
        ASSERT_GT(as_written.width, 0);
        EXPECT_TRUE(as_written.rgb == with_file.rgb);
    }
    // Where JFIF's or Adobe's segment decides the colours, they are Pillow's.
    for (const char *name : {"jpeg_rgb_ids_jfif.jpg", "jpeg_rgb_ids_adobe_ycc.jpg", "jpeg_rgb_ids_two_adobe.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(shows(rendered(page_of({case_file(name)})), reference(name), 12));
    }
}

// A progressive JPEG of 101 scans is refused before any is decoded,
// whichever way it would be drawn; one of 100 is drawn.
TEST(rastplot_decoder_cases, a_jpeg_of_too_many_scans_is_refused) {
    EXPECT_TRUE(shows(rendered(page_of({case_file("jpeg_scans100.jpg")})), reference("jpeg_scans100.jpg"), 12));
    for (const std::vector<std::string> &options : {std::vector<std::string>{}, std::vector<std::string>{"-M"}}) {
        std::vector<std::string> args = {case_file("jpeg_scans101.jpg"), "-W2"};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_TRUE(refused(run_program(RASTPLOT_BIN, args), case_file("jpeg_scans101.jpg"),
                            "too many scans (101, at most 100)"));
    }
}

// ------------------------------------------------------------------ PNG

// rastplot under an address-space limit of `kilobytes`.
program_result run_limited(long kilobytes, const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                    RASTPLOT_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all);
}

// 69 bytes that declare 18900 x 18900 RGB pixels (a gigabyte), or one row
// of 300 million 16-bit pixels (600 MB as stored, libpng's row buffers
// thrice that), read from a pipe, where the file's size cannot be checked
// against the header: the memory follows the data that comes, and the
// file is refused for what it lacks, in a limit far below the gigabyte.
TEST(rastplot_decoder_cases, a_png_header_that_lies_decides_no_memory_from_a_pipe) {
    for (const char *name : {"png_lying.png", "png_lying_interlaced.png", "png_lying_wide.png"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(read_file(case_file(name)).size(), 69u);
        program_result r = run_piped(case_file(name), {"-W6"}, under_address_sanitizer() ? 0 : 100000);
        EXPECT_TRUE(refused(r, "/dev/stdin", "truncated image data"));
        // As a file, the size check refuses it.
        EXPECT_TRUE(
            refused(run_program(RASTPLOT_BIN, {case_file(name), "-W6"}), case_file(name), "truncated image data"));
    }
    // Data for a few rows, and no more: the rows that came, then the end.
    program_result r = run_piped(case_file("png_short_rows.png"), {"-W6"}, under_address_sanitizer() ? 0 : 100000);
    EXPECT_TRUE(refused(r, "/dev/stdin", "Not enough image data"));
}

// Every PNG of the format tests, interlaced or not, of every colour type,
// gives the same page from a pipe as from the file.
TEST(rastplot_decoder_cases, every_png_reads_the_same_from_a_pipe) {
    std::string folder = scratch_dir() + "/images";
    program_result made = run_program("/usr/bin/python3", {std::string(TEST_DATA_DIR) + "/make_images.py", folder});
    ASSERT_EQ(made.status, 0) << made.err;
    std::istringstream names(made.out);
    int compared = 0;
    for (std::string name; std::getline(names, name);) {
        if (name.rfind("png_", 0) != 0) continue;
        SCOPED_TRACE(name);
        std::string path = folder + "/" + name;
        program_result from_file = run_program(RASTPLOT_BIN, {path, "-W2"});
        program_result from_pipe = run_piped(path, {"-W2"});
        ASSERT_EQ(from_pipe.status, 0) << from_pipe.err;
        auto body = [](const std::string &page) { return page.substr(std::min(page.size(), page.find("\n/Qdef"))); };
        EXPECT_EQ(body(from_pipe.out), body(from_file.out));
        EXPECT_GT(body(from_file.out).size(), 100u);
        compared++;
    }
    EXPECT_GT(compared, 60);
}

// An interlaced 16-bit RGBA PNG takes no more memory than the same picture
// not interlaced: its 8-bit image and mask, not the 16-bit image too (1200
// x 900: 3.4 MB against 8.6 MB more). From a pipe, at most once more the
// image.
TEST(rastplot_decoder_cases, an_interlaced_16_bit_png_takes_the_memory_of_its_8_bit_image) {
    if (under_address_sanitizer()) GTEST_SKIP() << "address-space limits do not work under AddressSanitizer";
    std::string plain = case_file("png_rgba16_large.png"), interlaced = case_file("png_rgba16_large_interlaced.png");
    // The least limit, to 128 kB, in which the plain file gives its page.
    long low = 1000, high = 400000;
    ASSERT_EQ(run_limited(high, {plain, "-W2"}).status, 0);
    while (high - low > 128) {
        long middle = (low + high) / 2;
        (run_limited(middle, {plain, "-W2"}).status == 0 ? high : low) = middle;
    }
    program_result r = run_limited(high + 1024, {interlaced, "-W2"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto body = [](const std::string &page) { return page.substr(std::min(page.size(), page.find("\n/Qdef"))); };
    EXPECT_EQ(body(r.out), body(run_program(RASTPLOT_BIN, {plain, "-W2"}).out));
    const long image_kilobytes = (1200 * 900 * 3 + 150 * 900) / 1024;
    r = run_piped(interlaced, {"-W2"}, high + image_kilobytes + 1024);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(body(r.out), body(run_program(RASTPLOT_BIN, {plain, "-W2"}).out));
}

}   // namespace
