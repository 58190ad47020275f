// The working half of rastplot: load once, place nx by ny copies edge to
// edge from the lower left, frame them, close the page.
#include "placement.h"

#include <cmath>
#include <cstdio>
#include <unistd.h>

void place_image(const quillo_raster *buffer, const raster_header &header, double x, double y, double width,
                 double height) {
    if (header.depth <= 8)
        quillo_image(x, y, width, height, buffer, header.width, header.height, header.depth);
    else
        zem_color_image(x, y, width, height, buffer, header.width, header.height);
}

static void open_page(const zem_common_options &common, int argc, char **argv) {
    const zem_defaults_record &page = common.defaults;
    quillo_page_options options{};
    options.overlay = page.overlay;
    options.portrait = page.portrait;
    // An overlay continues the page where the layer below left its origin.
    options.x_shift = !common.seen.x_shift_seen && page.overlay ? 0.0 : page.x_shift;
    options.y_shift = !common.seen.y_shift_seen && page.overlay ? 0.0 : page.y_shift;
    options.x_scale = page.x_scale;
    options.y_scale = page.y_scale;
    options.copies = page.copies;
    options.paper = page.paper;
    for (int i = 0; i < 3; i++) options.page_rgb[i] = page.page_rgb[i];
    options.title = zem_plot_title(argv[0]);
    quillo_page_begin(options);
    zem_plot_preamble(argc, argv);
    if (page.timestamp) zem_timestamp(argc, argv, page.timestamp_label);
}

static bool drawable_size(double inches) {
    return std::fabs(inches) >= rastplot_shortest_size && std::fabs(inches) <= rastplot_longest;
}

// The size of one copy: the width from the resolution, the height from the
// image's shape, held to the bounds the command line's lengths keep. Done
// before the page opens, so that a size no page can take is refused like a
// bad option, with nothing written. True when both are drawable.
static bool size_copies(rastplot_settings &settings, const raster_header &header) {
    bool from_dpi = settings.dpi > 0.0;
    if (from_dpi) {
        settings.xlength = header.width / settings.dpi;
        if (!drawable_size(settings.xlength)) {
            fprintf(stderr,
                    "%s: ZEM SYNTAX ERROR -E option:  %d pixels at %g dpi make %g inches; the width must be from 1e-10 "
                    "to 1e10 inches\n",
                    zem_program_name, header.width, settings.dpi, settings.xlength);
            return false;
        }
    }
    // The loader refuses empty images; the guard keeps a zero width from dividing.
    if (settings.ylength == 0.0 && header.width > 0) {
        settings.ylength = settings.xlength * header.height / header.width;
        if (!drawable_size(settings.ylength)) {
            fprintf(stderr,
                    "%s: ZEM SYNTAX ERROR -%c option:  The height from the image's shape is %g inches; it must be from "
                    "1e-10 to 1e10 inches\n",
                    zem_program_name, from_dpi ? 'E' : 'W', settings.ylength);
            return false;
        }
    }
    return true;
}

int rastplot_place(rastplot_settings &settings, int argc, char **argv) {
    if (access(settings.raster_file, R_OK) != 0) {
        fprintf(stderr, "%s: Cannot find/open/read file %s\n", zem_program_name, settings.raster_file);
        return 1;
    }
    raster_header header = {};
    quillo_raster *buffer =
        quillo_load_raster(settings.raster_file, &header, settings.polarity, settings.monochrome, settings.colorize,
                           settings.foreground, settings.background, settings.common.defaults.verbose);
    if (!buffer) {
        fprintf(stderr, "%s: Trouble loading/converting Sun rasterfile!\n", zem_program_name);
        fprintf(stderr, "%s: %s: %s\n", zem_program_name, settings.raster_file, quillo_last_error());
        return 1;
    }

    if (!size_copies(settings, header)) {
        quillo_free(buffer);
        return 1;
    }
    open_page(settings.common, argc, argv);

    for (int row = 0; row < settings.ny; row++) {
        double y = settings.ylength * row + settings.ypos;
        if (settings.ny > 1 && settings.common.defaults.verbose)
            fprintf(stderr, "%s: Replicating image %d times for row %d\n", zem_program_name, settings.nx, row);
        for (int column = 0; column < settings.nx; column++) {
            double x = settings.xlength * column + settings.xpos;
            place_image(buffer, header, x, y, settings.xlength, settings.ylength);
        }
    }

    if (settings.frame) {
        zem_set_pen(&settings.frame_pen);
        quillo_rectangle(settings.xpos, settings.ypos, settings.xlength * settings.nx + settings.xpos,
                         settings.ylength * settings.ny + settings.ypos, zem_no_fill, 1);
    }

    quillo_plot_end(settings.common.defaults.page_end_setting);
    quillo_free(buffer);
    return zem_end(argc, argv);
}
