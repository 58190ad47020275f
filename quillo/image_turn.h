// A decoded image turned upright as its file's orientation says: the
// numbering TIFF's Orientation tag and EXIF share, 1 to 8, how the stored
// picture is turned and mirrored. Internal to quillo.
#pragma once

#include "decoded_image.h"

// Turns the pixels and the mask of `image` (any depth) so that it stands
// upright; a quarter turn swaps its width and height. Orientation 1, or a
// value outside 1 to 8, leaves it as it is. The turned rows are new memory
// from zem_memory; the stored ones are released.
void image_turn_upright(quillo_raster &image, int orientation);
