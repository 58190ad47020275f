// The image operators: grey, bitmap, colour and masked images, scaled into a
// rectangle with the buffer's first row at the top.
//
// Data is ASCII85 of Flate (level 3, PNG predictors for grey and colour) or
// of LZW (level 2). At level 3 the compressed data of a buffer is written
// once per layer, kept by the interpreter in a ReusableStreamDecode file and
// decompressed again for each copy, so nx*ny copies cost one copy's bytes
// and one compression.
// Level 2 has no reusable streams: the encoded text is kept here and written
// again for each copy, so each buffer is still compressed only once.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

#include "decoded_image.h"
#include "encode_internal.h"
#include "image_internal.h"
#include "page_internal.h"
#include "ps_text.h"
#include "quillo.h"

namespace {

// A buffer's pixels do not change from its load to its release, and
// quillo_free forgets its data: the buffer and its shape identify the data,
// with no pass over the pixels for each copy.
struct image_key {
    const unsigned char *pixels;
    int width, height, depth;
    size_t row_bytes;
    bool operator==(const image_key &) const = default;
};

struct defined_image {
    image_key key;
    std::string name;     // level 3: the name of the reusable data
    std::string text;     // level 2: the encoded text
    int predictor_step;   // bytes per pixel of the PNG predictors, 0 for none
};

std::vector<defined_image> &defined_images() {
    static std::vector<defined_image> images;
    return images;
}
unsigned &data_serial() {
    static unsigned serial = 0;
    return serial;
}

image_key key_of(const quillo_raster &raster) {
    return {raster.pixels, raster.width, raster.height, raster.depth, raster.row_bytes};
}

int predictor_step(const quillo_raster &raster) { return raster.depth == 8 ? 1 : raster.depth == 24 ? 3 : 0; }

// Writes the image data into the page. The first piece comes only once the
// encoder has all it needs: what the page held back goes out then, followed
// by the definition's head.
struct page_data {
    std::string head;
    bool started = false;
};
void emit_to_page(void *context, const char *text, size_t length) {
    auto *data = static_cast<page_data *>(context);
    if (!data->started) {
        quillo_release_output();
        quillo_emit(data->head);
        data->started = true;
    }
    quillo_emit({text, length});
}
void append_to_string(void *context, const char *text, size_t length) {
    static_cast<std::string *>(context)->append(text, length);
}

[[noreturn]] void fail_encoding(const quillo_encode_failure &failure) {
    if (failure.items > 0)
        quillo_fail("Could not allocate memory for %zu items of %zu bytes", failure.items, failure.size);
    quillo_fail("Could not compress the image data (zlib error %d)", failure.zlib_status);
}

quillo_rows rows_of(const quillo_raster &raster, int bytes_per_pixel) {
    return {raster.pixels, raster.row_bytes, raster.height, bytes_per_pixel};
}

const defined_image &define_data(const quillo_raster &raster) {
    image_key key = key_of(raster);
    for (const defined_image &image : defined_images())
        if (image.key == key) return image;
    defined_image image{key, {}, {}, 0};
    if (quillo_page_state().level >= 3) {
        quillo_flate_plan plan = quillo_plan_flate(rows_of(raster, predictor_step(raster)));
        image.predictor_step = plan.bytes_per_pixel;
        image.name = "QD" + std::to_string(++data_serial());
        page_data data{"/" + image.name + " Qdef\n"};
        quillo_encode_failure failure;
        if (quillo_encode_flate(rows_of(raster, plan.bytes_per_pixel), plan.zlib_level, {emit_to_page, &data},
                                &failure) == 0)
            fail_encoding(failure);
    } else {
        // Keep only the latest text: a page of many different images must
        // not hold all of them in memory.
        defined_images().clear();
        quillo_encode_lzw(rows_of(raster, 0), {append_to_string, &image.text});
        quillo_release_output();
    }
    defined_images().push_back(std::move(image));
    return defined_images().back();
}

bool placeable(double x, double y, double width, double height, const quillo_raster *raster, int nx, int ny) {
    if (!raster || !raster->pixels || raster->width <= 0 || raster->height <= 0) return false;
    if (raster->width != nx || raster->height != ny) {
        quillo_comment("image skipped: its size does not match its buffer");
        return false;
    }
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && width != 0 &&
           height != 0;
}

// The procedures the layer's images use, defined by its first image:
//   Qdef:  /name Qdef <ASCII85 data>~>   keeps the data for repeated use
//   Qsrc:  data params Qsrc -> Flate filter over the data from its start
//   Qinl:  dict /operator Qinl <ASCII85 data>~>   one image with data inline,
//          drained to its end so no stray data is left for the scanner
// Qdef and Qsrc serve level 3, Qinl level 2.
void define_procedures() {
    quillo_page &page = quillo_page_state();
    if (page.image_procedures) return;
    page.image_procedures = true;
    if (page.level >= 3)
        quillo_emit("/Qdef { currentfile /ASCII85Decode filter /ReusableStreamDecode filter def } bind def\n"
                    "/Qsrc { exch dup 0 setfileposition exch /FlateDecode filter } bind def\n");
    else
        quillo_emit("/Qinl { /QA currentfile /ASCII85Decode filter def exch dup /DataSource QA /LZWDecode filter put\n"
                    " exch load exec QA flushfile } bind def\n");
}

// Draws the buffer with `paint` (image or imagemask) after `setup` has set
// the colour space or colour.
void draw(double x, double y, double width, double height, const quillo_raster &raster, const std::string &setup,
          int bits, const std::string &decode, const char *paint) {
    define_procedures();
    const defined_image &data = define_data(raster);
    std::string out = "gsave ";
    quillo_append_numbers(out, {x * quillo_points_per_inch, y * quillo_points_per_inch});
    out += "translate ";
    quillo_append_numbers(out, {width * quillo_points_per_inch, height * quillo_points_per_inch});
    out += "scale\n" + setup;
    std::string nx = std::to_string(raster.width), ny = std::to_string(raster.height);
    out += "<< /ImageType 1 /Width " + nx + " /Height " + ny + " /BitsPerComponent " + std::to_string(bits);
    out += " /Decode [" + decode + "] /ImageMatrix [" + nx + " 0 0 -" + ny + " 0 " + ny + "]\n";
    if (!data.name.empty()) {
        out += " /DataSource " + data.name + " << ";
        if (data.predictor_step > 0)
            out += "/Predictor 15 /Colors " + std::to_string(data.predictor_step) + " /BitsPerComponent 8 /Columns " +
                   nx + " ";
        out += ">> Qsrc >> " + std::string(paint) + " grestore\n";
        quillo_emit(out);
    } else {
        out += ">> /" + std::string(paint) + " Qinl\n";
        quillo_emit(out);
        quillo_emit(data.text);
        quillo_emit("grestore\n");
    }
}

bool is_grey(const int *rgb) { return rgb[0] == rgb[1] && rgb[1] == rgb[2]; }

// Paints only the pixels of one value: set bits when paint_set_bits, else
// clear ones, in rgb.
void draw_mask(double x, double y, double width, double height, const quillo_raster &raster, bool paint_set_bits,
               const int *rgb) {
    std::string colour;
    quillo_append_rgb(colour, rgb);
    colour += '\n';
    draw(x, y, width, height, raster, colour, 1, paint_set_bits ? "1 0" : "0 1", "imagemask");
}

void draw_bitmap(double x, double y, double width, double height, const quillo_raster &raster) {
    const int *fg = raster.foreground, *bg = raster.background;
    if (fg[0] < 0 && bg[0] < 0) return;
    if (fg[0] < 0 || bg[0] < 0) {
        draw_mask(x, y, width, height, raster, fg[0] >= 0, fg[0] >= 0 ? fg : bg);
        return;
    }
    if (is_grey(fg) && is_grey(bg)) {
        std::string decode;
        quillo_append_numbers(decode, {bg[0] / 255.0, fg[0] / 255.0});
        decode.pop_back();
        draw(x, y, width, height, raster, "/DeviceGray setcolorspace\n", 1, decode, "image");
        return;
    }
    std::string palette;
    for (const int *rgb : {bg, fg})
        for (int i = 0; i < 3; i++) palette += static_cast<char>(rgb[i] > 255 ? 255 : rgb[i]);
    std::string setup = "[/Indexed /DeviceRGB 1 ";
    quillo_append_string(setup, palette);
    setup += "] setcolorspace\n";
    draw(x, y, width, height, raster, setup, 1, "0 1", "image");
}

}   // namespace

void quillo_forget_images() { defined_images().clear(); }

void quillo_forget_raster(const quillo_raster *raster) {
    std::erase_if(defined_images(),
                  [&](const defined_image &image) { return raster && image.key.pixels == raster->pixels; });
}

void quillo_image(double x, double y, double width, double height, const quillo_raster *raster, int nx, int ny,
                  int /*depth: the buffer's own depth decides*/) {
    if (!placeable(x, y, width, height, raster, nx, ny)) return;
    switch (raster->layout) {
    case quillo_bits: draw_bitmap(x, y, width, height, *raster); break;
    case quillo_grey: draw(x, y, width, height, *raster, "/DeviceGray setcolorspace\n", 8, "0 1", "image"); break;
    case quillo_rgb: quillo_color_image(x, y, width, height, raster, nx, ny); break;
    default: quillo_comment("image skipped: unsupported depth"); break;
    }
}

void quillo_bit_image(double x, double y, double width, double height, const quillo_raster *raster, int nx, int ny,
                      int transparent_bit, const int * /*transparent_rgb*/) {
    if (!placeable(x, y, width, height, raster, nx, ny)) return;
    if (raster->layout != quillo_bits) {
        quillo_image(x, y, width, height, raster, nx, ny, raster->depth);
        return;
    }
    // The opaque value keeps the colour the load gave it; transparent_rgb
    // only names the colour that is left out.
    bool paint_set_bits = transparent_bit != 0;
    static constexpr int black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    const int *rgb = paint_set_bits ? raster->foreground : raster->background;
    if (rgb[0] < 0) rgb = paint_set_bits ? black : white;
    draw_mask(x, y, width, height, *raster, paint_set_bits, rgb);
}

void quillo_color_image(double x, double y, double width, double height, const quillo_raster *raster, int nx, int ny) {
    if (!placeable(x, y, width, height, raster, nx, ny)) return;
    if (raster->layout != quillo_rgb) {
        quillo_image(x, y, width, height, raster, nx, ny, raster->depth);
        return;
    }
    draw(x, y, width, height, *raster, "/DeviceRGB setcolorspace\n", 8, "0 1 0 1 0 1", "image");
}
