// What the image writers keep of the data defined in the page. Internal to
// quillo.
#pragma once

struct quillo_raster;

// Forgets the image data defined in the page (a new layer or page follows).
void quillo_forget_images();
// Forgets the data of one buffer, which is about to be released: another
// one at the same address is another image.
void quillo_forget_raster(const quillo_raster *raster);
