// The image operators: grey, bitmap, colour, indexed and masked images,
// scaled into a rectangle with the buffer's first row at the top.
//
// Data is ASCII85 of Flate (PNG predictors for grey and colour), read at
// language level 3. The compressed data of a buffer (and of its mask) is
// written once per layer, kept by the interpreter in a ReusableStreamDecode
// file and decompressed again for each copy, so nx*ny copies cost one
// copy's bytes and one compression.
//
// Transparency: a mask makes a masked image (ImageType 3, the mask's data
// beside the image's), a colour key an image with a masking colour
// (ImageType 4), and a 1-bit image with one colour transparent a stencil
// (imagemask) of the other.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decoded_image.h"
#include "encode_internal.h"
#include "image_dct.h"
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
    std::string name;     // the name of the reusable data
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

// The rows of a buffer's data: its pixels, or the 1-bit rows of its mask.
struct data_rows {
    image_key key;
    int bytes_per_pixel;   // for the predictors; 0 for none
};

data_rows pixel_rows(const quillo_raster &raster) {
    // Predictors suit grey levels and colours, not indices or bits.
    int step = raster.layout == quillo_grey ? 1 : raster.layout == quillo_rgb ? 3 : 0;
    return {{raster.pixels, raster.width, raster.height, raster.depth, raster.row_bytes}, step};
}

data_rows mask_rows(const quillo_raster &raster) {
    return {{raster.mask, raster.width, raster.height, 1, quillo_row_bytes(raster.width, 1)}, 0};
}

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

[[noreturn]] void fail_encoding(const quillo_encode_failure &failure) {
    if (failure.items > 0)
        quillo_fail("Could not allocate memory for %zu items of %zu bytes", failure.items, failure.size);
    quillo_fail("Could not compress the image data (zlib error %d)", failure.zlib_status);
}

const defined_image &define_data(const data_rows &rows) {
    for (const defined_image &image : defined_images())
        if (image.key == rows.key) return image;
    auto rows_of = [&](int bytes_per_pixel) {
        return quillo_rows{rows.key.pixels, rows.key.row_bytes, rows.key.height, bytes_per_pixel};
    };
    quillo_flate_plan plan = quillo_plan_flate(rows_of(rows.bytes_per_pixel));
    defined_image image{rows.key, "QD" + std::to_string(++data_serial()), plan.bytes_per_pixel};
    page_data data{"/" + image.name + " Qdef\n"};
    quillo_encode_failure failure;
    if (quillo_encode_flate(rows_of(plan.bytes_per_pixel), plan.zlib_level, {emit_to_page, &data}, &failure) == 0)
        fail_encoding(failure);
    defined_images().push_back(std::move(image));
    return defined_images().back();
}

bool placeable(double x, double y, double width, double height, const quillo_raster *raster, int pixels_wide,
               int pixels_high) {
    if (!raster || !raster->pixels || raster->width <= 0 || raster->height <= 0) return false;
    if (raster->width != pixels_wide || raster->height != pixels_high) {
        quillo_comment("image skipped: its size does not match its buffer");
        return false;
    }
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && width != 0 &&
           height != 0;
}

// The procedures the layer's images use, defined by its first image:
//   Qdef:  /name Qdef <ASCII85 data>~>   keeps the data for repeated use
//   Qsrc:  data params Qsrc -> Flate filter over the data from its start
void define_procedures() {
    quillo_page &page = quillo_page_state();
    if (page.image_procedures) return;
    page.image_procedures = true;
    quillo_emit("/Qdef { currentfile /ASCII85Decode filter /ReusableStreamDecode filter def } bind def\n"
                "/Qsrc { exch dup 0 setfileposition exch /FlateDecode filter } bind def\n");
}

// The entries of an image dictionary for `rows` of `bits` a sample, drawn
// upright into the unit square, its data from the page.
std::string image_entries(const data_rows &rows, int bits, const std::string &decode) {
    const defined_image &data = define_data(rows);
    std::string nx = std::to_string(rows.key.width), ny = std::to_string(rows.key.height);
    std::string out = "/Width " + nx + " /Height " + ny + " /BitsPerComponent " + std::to_string(bits);
    out += " /Decode [" + decode + "] /ImageMatrix [" + nx + " 0 0 -" + ny + " 0 " + ny + "]\n";
    out += " /DataSource " + data.name + " << ";
    if (data.predictor_step > 0)
        out += "/Predictor 15 /Colors " + std::to_string(data.predictor_step) + " /BitsPerComponent 8 /Columns " + nx +
               " ";
    return out + ">> Qsrc";
}

// Draws the buffer with `paint` (image or imagemask) after `setup` has set
// the colour space or colour; with the image's mask or colour key unless
// it is a stencil.
void draw(double x, double y, double width, double height, const quillo_raster &raster, const std::string &setup,
          int bits, const std::string &decode, const char *paint) {
    define_procedures();
    // Both data definitions go before the drawing that reads them.
    std::string entries = image_entries(pixel_rows(raster), bits, decode);
    bool stencil = std::string(paint) == "imagemask";
    std::string mask_entries = raster.mask && !stencil ? image_entries(mask_rows(raster), 1, "1 0") : "";
    std::string out = "gsave ";
    quillo_append_numbers(out, {x * quillo_points_per_inch, y * quillo_points_per_inch});
    out += "translate ";
    quillo_append_numbers(out, {width * quillo_points_per_inch, height * quillo_points_per_inch});
    out += "scale\n" + setup;
    if (!mask_entries.empty()) {
        out += "<< /ImageType 3 /InterleaveType 3\n /DataDict << /ImageType 1 " + entries + " >>\n";
        out += " /MaskDict << /ImageType 1 " + mask_entries + " >> >> ";
    } else if (raster.key[0] >= 0 && !stencil) {
        out += "<< /ImageType 4 /MaskColor [";
        out += std::to_string(raster.key[0]);
        for (int c = 1; c < 3 && raster.layout == quillo_rgb; c++) {
            out += ' ';
            out += std::to_string(raster.key[c]);
        }
        out += "] " + entries + " >> ";
    } else {
        out += "<< /ImageType 1 " + entries + " >> ";
    }
    quillo_emit(out + paint + " grestore\n");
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

void draw_indexed(double x, double y, double width, double height, const quillo_raster &raster) {
    std::string palette;
    for (int i = 0; i < raster.palette_entries; i++)
        for (int c = 0; c < 3; c++) palette += static_cast<char>(raster.palette[i][c]);
    std::string setup = "[/Indexed /DeviceRGB " + std::to_string(raster.palette_entries - 1) + " ";
    quillo_append_string(setup, palette);
    setup += "] setcolorspace\n";
    draw(x, y, width, height, raster, setup, raster.depth, "0 " + std::to_string((1 << raster.depth) - 1), "image");
}

}   // namespace

void quillo_forget_images() {
    defined_images().clear();
    quillo_forget_jpegs();
}

void quillo_forget_raster(const quillo_raster *raster) {
    if (raster) quillo_forget_jpegs(raster);
    std::erase_if(defined_images(), [&](const defined_image &image) {
        return raster && (image.key.pixels == raster->pixels || image.key.pixels == raster->mask);
    });
}

// The depth of the call must be the buffer's, as its size must be.
static bool depth_matches(const quillo_raster *raster, int depth) {
    if (!raster || raster->depth == depth) return true;
    quillo_comment("image skipped: its depth does not match its buffer");
    return false;
}

void quillo_image(double x, double y, double width, double height, const quillo_raster *raster, int pixels_wide,
                  int pixels_high, int depth) {
    // A JPEG carried as it is has no pixels: its own bytes are drawn.
    if (raster && raster->jpeg && raster->width == pixels_wide && raster->height == pixels_high &&
        depth_matches(raster, depth)) {
        quillo_draw_jpeg(x, y, width, height, *raster);
        return;
    }
    if (!placeable(x, y, width, height, raster, pixels_wide, pixels_high) || !depth_matches(raster, depth)) return;
    switch (raster->layout) {
    case quillo_bits: draw_bitmap(x, y, width, height, *raster); break;
    case quillo_grey: draw(x, y, width, height, *raster, "/DeviceGray setcolorspace\n", 8, "0 1", "image"); break;
    case quillo_rgb: draw(x, y, width, height, *raster, "/DeviceRGB setcolorspace\n", 8, "0 1 0 1 0 1", "image"); break;
    case quillo_indexed: draw_indexed(x, y, width, height, *raster); break;
    }
}

void quillo_bit_image(double x, double y, double width, double height, const quillo_raster *raster, int pixels_wide,
                      int pixels_high, int transparent_bit, const int *transparent_rgb) {
    if (!placeable(x, y, width, height, raster, pixels_wide, pixels_high)) return;
    if (raster->layout != quillo_bits) {
        quillo_image(x, y, width, height, raster, pixels_wide, pixels_high, raster->depth);
        return;
    }
    // The same pixels (and so the same data in the page), one colour replaced.
    static constexpr int clear[3] = {-1, -1, -1};
    quillo_raster recoloured = *raster;
    int *target = transparent_bit == 0 ? recoloured.foreground : recoloured.background;
    for (int i = 0; i < 3; i++) target[i] = transparent_rgb ? transparent_rgb[i] : clear[i];
    draw_bitmap(x, y, width, height, recoloured);
}

void quillo_color_image(double x, double y, double width, double height, const quillo_raster *raster, int pixels_wide,
                        int pixels_high) {
    quillo_image(x, y, width, height, raster, pixels_wide, pixels_high, raster ? raster->depth : 0);
}
