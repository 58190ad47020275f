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
    // Lost output comes back through the write stage (run_failure), not
    // from inside a write.
    zem_set_write_failure_action(zem_stdout, nullptr);
    switch (zem_long_option(argc, argv)) {
    case ZEM_VERSION: return zem_print_version("project");
    case ZEM_HELP:
        zem_usage_on_stdout();
        print_project_usage(false);
        return 0;
    default: break;
    }

    project_settings settings;
    parse_project_options(argc, argv, settings);
    if (argc == 1 || settings.common.quick_usage) {
        print_project_usage(settings.common.quick_usage != 0);
        return 1;
    }
    std::vector<std::string> refusals = validate_project_settings(settings);
    for (const std::string &message : refusals) fputs(message.c_str(), stderr);
    if (settings.n_errors || !refusals.empty()) return 1;
    zem_options_done(argc, argv);
    complete_project_settings(settings);

    const zem_io_record &io = settings.common.io;
    if (io.binary_in && settings.common.defaults.verbose)
        fprintf(stderr, "%s: Expects %d-column %s-precision binary data\n", zem_program_name, io.binary_columns,
                io.single_in ? "single" : "double");
    zem_set_stdio_mode(1);

    projection_frame frame;
    if (run_failure failure = projection_setup(settings, frame); failure.failed) {
        fputs(failure.message.c_str(), stderr);
        return 1;
    }

    project_state state;
    write_stage out{zem_stdout};
    run_failure failure = settings.generate ? generate_track(settings, frame, out)
                                            : read_sources(argc, argv, settings, frame, state, out);
    if (failure.write_error) {
        zem_report_write_failure(failure.write_error);
        return 1;
    }
    if (failure.failed) {
        write_stage_flush(out);   // what came before the failure stays written
        fputs(failure.message.c_str(), stderr);
        return 1;
    }

    if (settings.common.defaults.verbose)
        fprintf(stderr, "%s: %lld read, %lld used\n", zem_program_name, static_cast<long long>(state.records_read),
                static_cast<long long>(state.records_used));
    int status = zem_end(argc, argv);
    // Like cat: the files that could be read were, but the run is not a success.
    return status ? status : state.open_failed ? 1 : 0;
}
