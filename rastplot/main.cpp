// rastplot: places an image (Sun rasterfile, PNG, JPEG, TIFF, PNM) on a
// PostScript map page.
#include <cstdio>

#include "placement.h"
#include "settings.h"

int main(int argc, char **argv) {
    static rastplot_settings settings;
    argc = zem_begin(argc, argv);
    switch (zem_long_option(argc, argv)) {
    case ZEM_VERSION: return zem_print_version("rastplot");
    case ZEM_HELP:
        zem_usage_on_stdout();
        rastplot_usage(false);
        return 0;
    default: break;
    }
    rastplot_parse_options(argc, argv, settings);
    if (argc == 1 || settings.common.quick_usage) {
        rastplot_usage(settings.common.quick_usage != 0);
        return 1;
    }
    std::vector<std::string> refusals = rastplot_validate(settings);
    for (const std::string &message : refusals) fputs(message.c_str(), stderr);
    if (settings.n_errors || !refusals.empty()) return 1;
    zem_options_done(argc, argv);
    return rastplot_place(settings, argc, argv);
}
