// project: projects (x, y) data onto a line or great circle, or generates
// points along such a track.
#include <cstdio>
#include <cstdlib>

#include "geometry.h"
#include "input.h"
#include "settings.h"
#include "track.h"
#include "usage.h"
#include "zem.h"

int main(int argc, char **argv) {
    argc = zem_begin(argc, argv);
    switch (zem_long_option(argc, argv)) {
    case ZEM_VERSION: return zem_print_version("project");
    case ZEM_HELP: zem_usage_on_stdout(); print_project_usage(0);
    default: break;
    }

    project_settings settings;
    parse_project_options(argc, argv, settings);
    if (argc == 1 || zem_quick_usage) print_project_usage(1);
    validate_project_settings(settings);
    if (settings.n_errors) return 1;
    zem_options_done(argc, argv);

    if (zem_io.binary_in && zem_defaults.verbose)
        fprintf(stderr, "%s: Expects %d-column %s-precision binary data\n", zem_program_name, zem_io.binary_columns,
                zem_io.single_in ? "single" : "double");
    zem_set_stdio_mode(1);
    complete_project_settings(settings);

    projection_frame frame;
    if (projection_setup(settings, frame)) return 1;

    project_state state;
    write_stage out{zem_stdout};
    run_failure failure = settings.generate ? generate_track(settings, frame, out)
                                            : read_sources(argc, argv, settings, frame, state, out);
    if (failure.failed) {
        write_stage_flush(out);   // what came before the failure stays written
        fputs(failure.message.c_str(), stderr);
        return 1;
    }

    if (zem_defaults.verbose)
        fprintf(stderr, "%s: %lld read, %lld used\n", zem_program_name, static_cast<long long>(state.records_read),
                static_cast<long long>(state.records_used));
    int status = zem_end(argc, argv);
    // Like cat: the files that could be read were, but the run is not a success.
    return status ? status : state.open_failed ? 1 : 0;
}
