// The image operations: a loaded buffer described for the page writer as
// a grey, colour, indexed or stencil image, with its mask or colour key,
// scaled into a rectangle with the buffer's first row at the top.
#include <cmath>
#include <string>

#include "decoded_image.h"
#include "image_dct.h"
#include "page_internal.h"
#include "page_writer.h"
#include "quillo.h"

namespace {

// The rows of a buffer's data: its pixels, or the 1-bit rows of its mask.
quillo_image_rows pixel_rows(const quillo_raster &raster) {
    // Grey levels and colours are levels; indices and bits are not.
    int level_bytes = raster.layout == quillo_grey ? 1 : raster.layout == quillo_rgb ? 3 : 0;
    return {&raster, raster.pixels, raster.width, raster.height, raster.depth, raster.row_bytes, level_bytes};
}

quillo_image_rows mask_rows(const quillo_raster &raster) {
    return {&raster, raster.mask, raster.width, raster.height, 1, quillo_row_bytes(raster.width, 1), 0};
}

bool placeable(quillo_page &page, double x, double y, double width, double height, const quillo_raster *raster,
               int pixels_wide, int pixels_high) {
    if (!raster || !raster->pixels || raster->width <= 0 || raster->height <= 0) return false;
    if (raster->width != pixels_wide || raster->height != pixels_high) {
        quillo_comment(page, "image skipped: its size does not match its buffer");
        return false;
    }
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && width != 0 &&
           height != 0;
}

// The image of the whole buffer in `space`, with the buffer's mask or
// colour key unless it is a stencil.
quillo_page_image image_of(double x, double y, double width, double height, const quillo_raster &raster,
                           quillo_colour_space space) {
    quillo_page_image image{};
    image.x = x * quillo_points_per_inch;
    image.y = y * quillo_points_per_inch;
    image.width = width * quillo_points_per_inch;
    image.height = height * quillo_points_per_inch;
    image.space = space;
    image.bits = raster.layout == quillo_rgb ? 8 : raster.depth;
    image.decode_low = 0;
    image.decode_high = 1;
    image.data = pixel_rows(raster);
    if (space == quillo_space_stencil) return image;
    // A mask wins over a key; a buffer has at most one of them.
    if (!raster.mask && raster.key[0] >= 0) {
        image.key_components = raster.layout == quillo_rgb ? 3 : 1;
        for (int c = 0; c < 3; c++) image.key[c] = raster.key[c];
    }
    return image;
}

bool draw(quillo_page &page, quillo_page_image image, const quillo_raster &raster) {
    quillo_image_rows mask;
    if (raster.mask && image.space != quillo_space_stencil) {
        mask = mask_rows(raster);
        image.mask = &mask;
    }
    return quillo_write_image(page, image);
}

bool is_grey(const int *rgb) { return rgb[0] == rgb[1] && rgb[1] == rgb[2]; }

bool draw_bitmap(quillo_page &page, double x, double y, double width, double height, const quillo_raster &raster) {
    const int *fg = raster.foreground, *bg = raster.background;
    if (fg[0] < 0 && bg[0] < 0) return true;
    if (fg[0] < 0 || bg[0] < 0) {
        // Only the pixels of the opaque value are painted, in its colour.
        quillo_page_image image = image_of(x, y, width, height, raster, quillo_space_stencil);
        image.paint_set_bits = fg[0] >= 0;
        image.paint = fg[0] >= 0 ? fg : bg;
        return draw(page, image, raster);
    }
    if (is_grey(fg) && is_grey(bg)) {
        quillo_page_image image = image_of(x, y, width, height, raster, quillo_space_grey);
        image.decode_low = bg[0] / 255.0;
        image.decode_high = fg[0] / 255.0;
        return draw(page, image, raster);
    }
    std::string palette;
    for (const int *rgb : {bg, fg})
        for (int i = 0; i < 3; i++) palette += static_cast<char>(rgb[i] > 255 ? 255 : rgb[i]);
    quillo_page_image image = image_of(x, y, width, height, raster, quillo_space_indexed);
    image.palette = palette;
    return draw(page, image, raster);
}

bool draw_indexed(quillo_page &page, double x, double y, double width, double height, const quillo_raster &raster) {
    std::string palette;
    for (int i = 0; i < raster.palette_entries; i++)
        for (int c = 0; c < 3; c++) palette += static_cast<char>(raster.palette[i][c]);
    quillo_page_image image = image_of(x, y, width, height, raster, quillo_space_indexed);
    image.palette = palette;
    image.decode_high = (1 << raster.depth) - 1;
    return draw(page, image, raster);
}

// The depth of the call must be the buffer's, as its size must be.
bool depth_matches(quillo_page &page, const quillo_raster *raster, int depth) {
    if (!raster || raster->depth == depth) return true;
    quillo_comment(page, "image skipped: its depth does not match its buffer");
    return false;
}

}   // namespace

bool quillo_image(quillo_page &page, double x, double y, double width, double height, const quillo_raster *raster,
                  int pixels_wide, int pixels_high, int depth) {
    if (page.failed) return false;
    // A JPEG carried as it is has no pixels: its own bytes are drawn.
    if (raster && raster->jpeg && raster->width == pixels_wide && raster->height == pixels_high &&
        depth_matches(page, raster, depth)) {
        quillo_draw_jpeg(page, x, y, width, height, *raster);
        return true;
    }
    if (!placeable(page, x, y, width, height, raster, pixels_wide, pixels_high) || !depth_matches(page, raster, depth))
        return true;
    switch (raster->layout) {
    case quillo_bits: return draw_bitmap(page, x, y, width, height, *raster);
    case quillo_grey: return draw(page, image_of(x, y, width, height, *raster, quillo_space_grey), *raster);
    case quillo_rgb: return draw(page, image_of(x, y, width, height, *raster, quillo_space_rgb), *raster);
    case quillo_indexed: return draw_indexed(page, x, y, width, height, *raster);
    }
    return true;
}

bool quillo_color_image(quillo_page &page, double x, double y, double width, double height, const quillo_raster *raster,
                        int pixels_wide, int pixels_high) {
    return quillo_image(page, x, y, width, height, raster, pixels_wide, pixels_high, raster ? raster->depth : 0);
}
