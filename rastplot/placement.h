// Loading the image file and placing its copies on the page.
#pragma once

#include "plot.h"
#include "quillo.h"
#include "settings.h"

// Draws one copy with the operation its depth calls for. What is
// transparent the loaded image says itself: a 1-bit image's colour that -G
// made transparent, or the file's own mask or colour key.
void place_image(const quillo_raster *buffer, const raster_header &header, double x, double y, double width,
                 double height);

// Tests and loads the file, writes the page and ends the run; returns the
// exit status. Completes xlength and ylength in `settings`.
int rastplot_place(rastplot_settings &settings, int argc, char **argv);
