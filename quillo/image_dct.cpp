// JPEG images carried as they are: the compressed data the decoder kept of
// the file (its frame, tables and scans, without the metadata) goes onto
// the page for the interpreter's DCT filter to read, so the page is about
// 1.25 times that data whatever its size, and nothing is decoded and
// compressed again. The data is written once per layer and read again from
// its start for each copy.
#include <cmath>

#include "image_dct.h"
#include "page_internal.h"
#include "page_writer.h"

void quillo_draw_jpeg(quillo_page &page, double x, double y, double width, double height, const quillo_raster &image) {
    if (!image.jpeg || image.width <= 0 || image.height <= 0) return;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) || width == 0 ||
        height == 0)
        return;
    // The stored picture and the matrix from the unit square, in which the
    // picture stands upright, into its pixels.
    bool quarter = exif_turns_quarter(image.jpeg_orientation);
    double shown_w = image.width, shown_h = image.height;
    double stored_w = quarter ? shown_h : shown_w, stored_h = quarter ? shown_w : shown_h;
    exif_turn t = exif_turn_of(image.jpeg_orientation);
    // Shown x = shown_w u, y = shown_h (1 - v), with (u, v) in the unit square.
    double a = t.xx * shown_w, c = -t.xy * shown_h, tx = t.xy * shown_h + t.x_from_right * stored_w;
    double b = t.yx * shown_w, d = -t.yy * shown_h, ty = t.yy * shown_h + t.y_from_bottom * stored_h;
    quillo_write_jpeg(page, {x * quillo_points_per_inch,
                             y * quillo_points_per_inch,
                             width * quillo_points_per_inch,
                             height * quillo_points_per_inch,
                             &image,
                             image.jpeg_colours,
                             stored_w,
                             stored_h,
                             {a, b, c, d, tx, ty}});
}
