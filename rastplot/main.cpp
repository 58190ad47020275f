// rastplot: places a Sun rasterfile on a PostScript map page.
#include "placement.h"
#include "settings.h"

int main(int argc, char **argv) {
    static rastplot_settings settings;
    argc = zem_begin(argc, argv);
    rastplot_parse_options(argc, argv, settings);
    if (argc == 1 || zem_quick_usage) {
        rastplot_usage(zem_quick_usage != 0);
        return 1;
    }
    if (rastplot_validate(settings)) return 1;
    zem_options_done(argc, argv);
    return rastplot_place(settings, argc, argv);
}
