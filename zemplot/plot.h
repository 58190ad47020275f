// zem's page operations, drawn through quillo: the pen, the page title, the
// command line written into the document, the time stamp and colour images.
#pragma once

#include "quillo.h"
#include "zem.h"

// Makes the pen current for the outlines that follow.
void zem_set_pen(const zem_pen *pen);
// The program's name without its directories ("zem" for none): the page
// title. Valid until the next call.
const char *zem_plot_title(const char *program);
// The command line as a comment in the document.
void zem_plot_preamble(int argc, char **argv);
// The time stamp at the sheet's lower left corner, labelled as -U asked
// (`label`, zem_defaults_record.timestamp_label: null for none, "c" for
// the command line).
void zem_timestamp(int argc, char **argv, const char *label);
// Places a colour image loaded by quillo_load_raster, pixels_wide by
// pixels_high as the load gave it; takes any image quillo_image does.
void zem_color_image(double x, double y, double width, double height, const quillo_raster *buffer, int pixels_wide,
                     int pixels_high);
