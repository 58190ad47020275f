// The working half of rastplot: place nx by ny copies edge to edge from the
// lower left, frame them, close the page.
#include "placement.h"

#include <cmath>
#include <cstdio>
#include <string>

// Turns one loaded raster into a grid of images on a page. Sizing comes first:
// rastplot_size_copies settles xlength and ylength, which rastplot_draw then uses both as the size
// of a copy and as the step to the next one. The draw builds a single quillo_page, has open_page
// set it up, and passes it to place_image for each copy, so a failure in any copy is read back
// from that page. Depths up to 8 bits are written with their depth, deeper ones as colour.
bool place_image(quillo_page &page, const quillo_raster *buffer, const raster_header &header, double x, double y,
                 double width, double height) {
    if (header.depth <= 8)
        return quillo_image(page, x, y, width, height, buffer, header.width, header.height, header.depth);
    return quillo_color_image(page, x, y, width, height, buffer, header.width, header.height);
}

// Both bounds are inclusive and the sign is ignored, so a negative length passes on its magnitude.
// Zero and NaN fail, since neither reaches the lower bound.
static bool drawable_size(double inches) {
    return std::fabs(inches) >= rastplot_shortest_size && std::fabs(inches) <= rastplot_longest;
}

rastplot_copy_size rastplot_size_copies(rastplot_settings &settings, const raster_header &header) {
    // A positive resolution replaces any width from -W: 600 pixels at 300 dpi make 2 inches.
    // Without one, xlength stays as the option pass left it, already held to the same bounds.
    if (settings.dpi > 0.0) {
        settings.xlength = header.width / settings.dpi;
        if (!drawable_size(settings.xlength)) return rastplot_width_undrawable;
    }
    // The loader refuses empty images; the guard keeps a zero width from dividing.
    if (settings.ylength == 0.0 && header.width > 0) {
        // Only a height of 0 is derived: 2 inches across for 600 by 300 pixels gives 1 inch. The
        // product starts with the double, so the division does not truncate.
        settings.ylength = settings.xlength * header.height / header.width;
        // A width within bounds can still give a height outside them: 1e10 inches for an image 1
        // pixel wide and 2 high makes 2e10.
        if (!drawable_size(settings.ylength)) return rastplot_height_undrawable;
    }
    return rastplot_size_drawable;
}

static void open_page(quillo_page &page, const zem_common_options &common, int argc, char **argv) {
    const zem_defaults_record &defaults = common.defaults;
    quillo_page_options options{};
    options.overlay = defaults.overlay;
    options.portrait = defaults.portrait;
    // An overlay continues the page where the layer below left its origin.
    options.x_shift = !common.seen.x_shift_seen && defaults.overlay ? 0.0 : defaults.x_shift;
    // Each axis is decided alone, so an overlay given just -X moves sideways by that shift and
    // keeps a y shift of 0.
    options.y_shift = !common.seen.y_shift_seen && defaults.overlay ? 0.0 : defaults.y_shift;
    options.x_scale = defaults.x_scale;
    options.y_scale = defaults.y_scale;
    options.copies = defaults.copies;
    options.paper = defaults.paper;
    for (int i = 0; i < 3; i++) options.page_rgb[i] = defaults.page_rgb[i];
    std::string title = zem_plot_title(argv[0]);
    // The options hold just a pointer into title, so the string must live until quillo_page_begin
    // has run.
    options.title = title.c_str();
    quillo_page_begin(page, options);
    zem_plot_preamble(page, argc, argv);
    if (defaults.timestamp) zem_timestamp(page, argc, argv, defaults.timestamp_label);
}

bool rastplot_draw(const rastplot_settings &settings, const quillo_raster *buffer, const raster_header &header,
                   int argc, char **argv, zem_file *output, quillo_error *failure) {
    const zem_defaults_record &defaults = settings.common.defaults;
    quillo_page page(output);
    page.threads = settings.threads;
    open_page(page, settings.common, argc, argv);
    for (int row = 0; row < settings.ny; row++) {
        // Worked out from the row number rather than added up, so rounding does not build up over
        // many rows. With ypos 0.5 and ylength 1 the rows start at 0.5, 1.5 and 2.5.
        double y = settings.ylength * row + settings.ypos;
        if (settings.ny > 1 && settings.common.defaults.verbose)
            fprintf(stderr, "%s: Replicating image %d times for row %d\n", zem_program_name, settings.nx, row);
        for (int column = 0; column < settings.nx; column++) {
            double x = settings.xlength * column + settings.xpos;
            if (!place_image(page, buffer, header, x, y, settings.xlength, settings.ylength)) {
                // The page is local and ends with this return, so its reason is copied out first.
                // A caller may pass null to do without it.
                if (failure) *failure = page.error;
                return false;
            }
        }
    }
    // One frame goes round the whole grid, not round each copy: xpos 1 with three copies of 2
    // inches spans 1 to 7. It follows the images because later PostScript marks paint over earlier
    // ones.
    if (settings.frame) {
        zem_set_pen(page, &settings.frame_pen);
        quillo_rectangle(page, settings.xpos, settings.ypos, settings.xlength * settings.nx + settings.xpos,
                         settings.ylength * settings.ny + settings.ypos, zem_no_fill, 1);
    }
    quillo_plot_end(page, defaults.page_end_setting);
    return true;
}
