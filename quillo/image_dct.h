// A JPEG on the page as the file's own compressed bytes (DCTDecode), and
// the turns of EXIF's orientation. Internal to quillo.
#pragma once

#include "decoded_image.h"
#include "quillo.h"

// Where a pixel of the picture as shown (x right, y down from its top left
// corner) lies in the picture as stored, for EXIF orientation 1 to 8:
//   stored x = xx * x + xy * y + (x_from_right ? stored width : 0)
//   stored y = yx * x + yy * y + (y_from_bottom ? stored height : 0)
// for positions; for pixel indices the width and height less one.
struct exif_turn {
    int xx, xy, x_from_right;
    int yx, yy, y_from_bottom;
};
inline exif_turn exif_turn_of(int orientation) {
    static constexpr exif_turn turns[8] = {
        {1, 0, 0, 0, 1, 0}, {-1, 0, 1, 0, 1, 0}, {-1, 0, 1, 0, -1, 1}, {1, 0, 0, 0, -1, 1},
        {0, 1, 0, 1, 0, 0}, {0, 1, 0, -1, 0, 1}, {0, -1, 1, -1, 0, 1}, {0, -1, 1, 1, 0, 0},
    };
    return turns[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0];
}
// Orientations 5 to 8 turn the picture a quarter: its width is the stored height.
inline bool exif_turns_quarter(int orientation) { return orientation >= 5 && orientation <= 8; }

// Draws the image's JPEG bytes scaled into the rectangle, upright as its
// orientation says. The image's width and height are those of the picture
// as shown. The bytes are written once per layer, however many copies.
void quillo_draw_jpeg(quillo_page &page, double x, double y, double width, double height, const quillo_raster &image);
