// zem's page operations: pen, title, command-line preamble and time stamp,
// drawn through quillo.
#include "plot.h"

#include <cstring>
#include <ctime>

void zem_set_pen(quillo_page &page, const zem_pen *pen) {
    if (pen) quillo_set_line(page, pen->width, pen->rgb);
}

std::string zem_plot_title(const char *program) { return zem_base_name(program); }

static std::string command_line(int argc, char **argv) {
    std::string line = zem_base_name(argc > 0 && argv ? argv[0] : nullptr);
    for (int i = 1; argv && i < argc; i++) {
        line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

void zem_plot_preamble(quillo_page &page, int argc, char **argv) {
    quillo_comment(page, ("Command: " + command_line(argc, argv)).c_str());
}

void zem_timestamp(quillo_page &page, int argc, char **argv, const char *label) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    constexpr size_t when_text_size = 64;   // "2026 Dec 16 16:37:39", room for a locale's month names
    char when[when_text_size] = "";
    if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y %b %d %H:%M:%S", &local);
    std::string text = label && std::strcmp(label, "c") == 0 ? command_line(argc, argv) : label ? label : "";
    quillo_time_stamp(page, when, text.c_str());
}
