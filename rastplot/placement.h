// Loading the rasterfile and placing its copies on the page.
#pragma once

#include "plot.h"
#include "quillo.h"
#include "settings.h"

// Draws one copy with the operation its depth and transparency call for.
// transparency: 0 none, 1 foreground transparent, 2 background transparent.
void place_image(const quillo_raster *buffer, double x, double y, double width, double height, int nx, int ny,
                 int depth, int transparency, const int *transparent_color);

// Tests and loads the file, writes the page and ends the run; returns the
// exit status. Completes xlength and ylength in `settings`.
int rastplot_place(rastplot_settings &settings, int argc, char **argv);
