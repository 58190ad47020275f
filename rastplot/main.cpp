// rastplot: places an image (Sun rasterfile, PNG, JPEG, TIFF, PNM) on a
// PostScript map page.
#include <unistd.h>

#include <cstdio>

#include "placement.h"
#include "run_failure.h"
#include "settings.h"
#include "work_pool.h"

// The working half, after the command line: the file test, the load, the
// size of a copy, the page. Every failure is reported here; the exit status.
static int place(rastplot_settings &settings, int argc, char **argv) {
    // Comes first because the loader below and the page inside rastplot_draw both take
    // settings.threads.
    if (run_failure failure = thread_count_setting(&settings.threads); failure.failed) {
        fputs(failure.message.c_str(), stderr);
        return 1;
    }
    if (access(settings.raster_file, R_OK) != 0) {
        fprintf(stderr, "%s: Cannot find/open/read file %s\n", zem_program_name, settings.raster_file);
        return 1;
    }
    raster_header header = {};
    quillo_error reason;
    quillo_raster *buffer = quillo_load_raster(settings.raster_file, &header, settings.polarity, settings.monochrome,
                                               settings.colorize, settings.foreground, settings.background, &reason,
                                               settings.common.defaults.verbose, settings.threads);
    if (!buffer) {
        fprintf(stderr, "%s: Trouble loading/converting Sun rasterfile!\n", zem_program_name);
        fprintf(stderr, "%s: %s: %s\n", zem_program_name, settings.raster_file, reason.text);
        return 1;
    }
    // From here on the raster is held, so each way out has to free it. This call may replace the
    // -W width and fills in a missing height, so it must run before rastplot_draw, which takes
    // both lengths as they stand.
    switch (rastplot_size_copies(settings, header)) {
    case rastplot_size_drawable: break;
    case rastplot_width_undrawable:
        fprintf(stderr,
                "%s: ZEM SYNTAX ERROR -E option:  %d pixels at %g dpi make %g inches; the width must be from 1e-10 "
                "to 1e10 inches\n",
                zem_program_name, header.width, settings.dpi, settings.xlength);
        quillo_free(buffer);
        return 1;
    // A positive resolution overrides the -W width, so the message blames -E whenever dpi is above
    // 0 and -W otherwise.
    case rastplot_height_undrawable:
        fprintf(stderr,
                "%s: ZEM SYNTAX ERROR -%c option:  The height from the image's shape is %g inches; it must be from "
                "1e-10 to 1e10 inches\n",
                zem_program_name, settings.dpi > 0.0 ? 'E' : 'W', settings.ylength);
        quillo_free(buffer);
        return 1;
    }
    quillo_error failure;
    bool drawn = rastplot_draw(settings, buffer, header, argc, argv, zem_stdout, &failure);
    // The page is finished or abandoned inside rastplot_draw, so the raster can go before the
    // result is looked at, and one call serves both outcomes.
    quillo_free(buffer);
    if (!drawn) {
        fprintf(stderr, "%s: %s\n", zem_program_name, failure.text);
        return 1;
    }
    return zem_end(argc, argv);
}

int main(int argc, char **argv) {
    static rastplot_settings settings;
    // The returned count replaces the original one; every later pass over argv must use it.
    argc = zem_begin(argc, argv);
    // Version and help return before the options are read, so they work without a raster file or a
    // size.
    switch (zem_long_option(argc, argv)) {
    case ZEM_VERSION: return zem_print_version("rastplot");
    case ZEM_HELP:
        zem_usage_on_stdout();
        rastplot_usage(false);
        return 0;
    default: break;
    }
    rastplot_parse_options(argc, argv, settings);
    // A bare command gets the full text and a quick request only the synopsis. Both leave before
    // validation, so no complaint about a missing file or width follows the usage.
    if (argc == 1 || settings.common.quick_usage) {
        rastplot_usage(settings.common.quick_usage != 0);
        return 1;
    }
    // Runs even when the option pass has counted errors, so both sets of messages appear in one
    // run. For example, -Z alone is reported as unrecognized, and then the missing raster file and
    // the missing width are reported too.
    std::vector<std::string> refusals = rastplot_validate(settings);
    for (const std::string &message : refusals) fputs(message.c_str(), stderr);
    if (settings.n_errors || !refusals.empty()) return 1;
    zem_options_done(argc, argv);
    return place(settings, argc, argv);
}
