// JPEG images carried as they are: the compressed data the decoder kept of
// the file (its frame, tables and scans, without the metadata) in ASCII85,
// read by the interpreter's DCT filter, so the page is about 1.25 times
// that data whatever its size, and nothing is decoded and compressed again. The data
// is kept in a ReusableStreamDecode file, written once per layer and read
// again from its start for each copy.
#include <cmath>
#include <string>
#include <vector>

#include "encode_internal.h"
#include "image_dct.h"
#include "page_internal.h"
#include "ps_text.h"

namespace {

struct defined_jpeg {
    const unsigned char *bytes;
    size_t length;
    std::string name;
};

std::vector<defined_jpeg> &defined_jpegs() {
    static std::vector<defined_jpeg> jpegs;
    return jpegs;
}

void emit_text(void *, const char *text, size_t length) { quillo_emit({text, length}); }

const defined_jpeg &define_jpeg(const quillo_raster &image) {
    for (const defined_jpeg &jpeg : defined_jpegs())
        if (jpeg.bytes == image.jpeg && jpeg.length == image.jpeg_bytes) return jpeg;
    static unsigned serial = 0;
    defined_jpeg jpeg{image.jpeg, image.jpeg_bytes, "QJ" + std::to_string(++serial)};
    // Nothing can fail from here on: what the page held back goes out.
    quillo_release_output();
    // The filter reads the data as soon as it is made: the def follows the data.
    quillo_emit("/" + jpeg.name + " currentfile /ASCII85Decode filter /ReusableStreamDecode filter\n");
    quillo_encode_ascii85(image.jpeg, image.jpeg_bytes, {emit_text, nullptr});
    quillo_emit("def\n");
    defined_jpegs().push_back(std::move(jpeg));
    return defined_jpegs().back();
}

const char *colour_space(quillo_jpeg_colours colours) {
    switch (colours) {
    case quillo_jpeg_grey: return "/DeviceGray";
    case quillo_jpeg_rgb: return "/DeviceRGB";
    default: return "/DeviceCMYK";
    }
}

const char *decode_array(quillo_jpeg_colours colours) {
    switch (colours) {
    case quillo_jpeg_grey: return "0 1";
    case quillo_jpeg_rgb: return "0 1 0 1 0 1";
    case quillo_jpeg_cmyk: return "0 1 0 1 0 1 0 1";
    default: return "1 0 1 0 1 0 1 0";   // Adobe's CMYK: 0 is full ink
    }
}

}   // namespace

void quillo_forget_jpegs(const quillo_raster *image) {
    std::erase_if(defined_jpegs(), [&](const defined_jpeg &jpeg) { return !image || jpeg.bytes == image->jpeg; });
}

void quillo_draw_jpeg(double x, double y, double width, double height, const quillo_raster &image) {
    if (!image.jpeg || image.width <= 0 || image.height <= 0) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || width == 0 ||
        height == 0)
        return;
    const defined_jpeg &data = define_jpeg(image);
    // The stored picture and the matrix from the unit square, in which the
    // picture stands upright, into its pixels.
    bool quarter = exif_turns_quarter(image.jpeg_orientation);
    double shown_w = image.width, shown_h = image.height;
    double stored_w = quarter ? shown_h : shown_w, stored_h = quarter ? shown_w : shown_h;
    exif_turn t = exif_turn_of(image.jpeg_orientation);
    // Shown x = shown_w u, y = shown_h (1 - v), with (u, v) in the unit square.
    double a = t.xx * shown_w, c = -t.xy * shown_h, tx = t.xy * shown_h + t.x_from_right * stored_w;
    double b = t.yx * shown_w, d = -t.yy * shown_h, ty = t.yy * shown_h + t.y_from_bottom * stored_h;

    std::string out = "gsave ";
    quillo_append_numbers(out, {x * quillo_points_per_inch, y * quillo_points_per_inch});
    out += "translate ";
    quillo_append_numbers(out, {width * quillo_points_per_inch, height * quillo_points_per_inch});
    out += "scale\n" + std::string(colour_space(image.jpeg_colours)) + " setcolorspace\n<< /ImageType 1 /Width ";
    quillo_append_numbers(out, {stored_w});
    out += "/Height ";
    quillo_append_numbers(out, {stored_h});
    out += "/BitsPerComponent 8 /Decode [" + std::string(decode_array(image.jpeg_colours)) + "] /ImageMatrix [";
    quillo_append_numbers(out, {a, b, c, d, tx, ty});
    out += "]\n /DataSource " + data.name + " dup 0 setfileposition /DCTDecode filter >> image grestore\n";
    quillo_emit(out);
}
