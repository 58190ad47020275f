// zem's page operations: pen, title, command-line preamble, time stamp and
// colour images, drawn through quillo.
#include "plot.h"

#include <cstring>
#include <ctime>
#include <string>

// A null pen leaves quillo's current line setting as it was.
void zem_set_pen(const zem_pen *pen) {
    if (pen) quillo_set_line(pen->width, pen->rgb);
}

const char *zem_plot_title(const char *program) {
    // Static, so the returned pointer outlives the call; every call rewrites this one string, so
    // calls from several threads must not overlap.
    static std::string title;
    title = zem_base_name(program);
    return title.c_str();
}

// Arguments are joined by single spaces without quoting, so "a b" reads as two words; a null argv
// gives just "zem".
static std::string command_line(int argc, char **argv) {
    std::string line = zem_base_name(argc > 0 && argv ? argv[0] : nullptr);
    for (int i = 1; argv && i < argc; i++) {
        line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

// The temporary string lives until the full expression ends, so its pointer holds throughout the
// quillo_comment call.
void zem_plot_preamble(int argc, char **argv) { quillo_comment(("Command: " + command_line(argc, argv)).c_str()); }

void zem_timestamp(int argc, char **argv, const char *label) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    constexpr size_t when_text_size = 64;   // "2026 Dec 16 16:37:39", room for a locale's month names
    char when[when_text_size] = "";
    // When localtime_r fails, the time text stays empty.
    if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y %b %d %H:%M:%S", &local);
    // Only the exact label "c" selects the command line; "cat" is printed as it stands.
    std::string text = label && std::strcmp(label, "c") == 0 ? command_line(argc, argv) : label ? label : "";
    quillo_time_stamp(when, text.c_str());
}

void zem_color_image(double x, double y, double width, double height, const quillo_raster *buffer, int pixels_wide,
                     int pixels_high) {
    quillo_color_image(x, y, width, height, buffer, pixels_wide, pixels_high);
}
