// Sizing the copies of the loaded image and writing them onto the page.
#pragma once

#include "plot.h"
#include "quillo.h"
#include "settings.h"

// Draws one copy with the operation its depth calls for. What is
// transparent the loaded image says itself: a 1-bit image's colour that -G
// made transparent, or the file's own mask or colour key. False when the
// page failed, with the reason in page.error.
bool place_image(quillo_page &page, const quillo_raster *buffer, const raster_header &header, double x, double y,
                 double width, double height);

enum rastplot_copy_size {
    rastplot_size_drawable,
    rastplot_width_undrawable,    // the width from -E is beyond the bounds of a size
    rastplot_height_undrawable,   // so is the height from the image's shape
};

// The size of one copy: the width from the resolution, the height from the
// image's shape, held to the bounds the command line's lengths keep. Done
// before the page opens, so that a size no page can take is refused like a
// bad option, with nothing written. Completes xlength and ylength.
rastplot_copy_size rastplot_size_copies(rastplot_settings &settings, const raster_header &header);

// Writes the page into `output`: opens it with the common options' page
// settings (an overlay's unseen origin shifts taken as 0), places
// the copies row by row, frames them and closes the page. False when the
// page failed, with the reason in `failure`: nothing of the page has been
// written then, unless an image's data failed on its way out.
bool rastplot_draw(const rastplot_settings &settings, const quillo_raster *buffer, const raster_header &header,
                   int argc, char **argv, zem_file *output, quillo_error *failure);
