// zem's page operations: pen, title, command-line preamble, time stamp and
// colour images, drawn through quillo.
#include <cstring>
#include <ctime>
#include <string>

#include "page_internal.h"
#include "quillo.h"
#include "zem.h"

void zem_set_pen(const zem_pen *pen) {
    if (pen) quillo_set_line(pen->width, pen->rgb);
}

static std::string program_name(const char *program) {
    std::string_view name = program ? program : "";
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return name.empty() ? "zem" : std::string(name);
}

const char *zem_plot_title(const char *program) {
    static std::string title;
    title = program_name(program);
    return title.c_str();
}

static std::string command_line(int argc, char **argv) {
    std::string line = program_name(argc > 0 && argv ? argv[0] : nullptr);
    for (int i = 1; argv && i < argc; i++) {
        line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

void zem_plot_preamble(int argc, char **argv) {
    quillo_comment(("Command: " + command_line(argc, argv)).c_str());
}

// The stamp sits at the lower left corner of the sheet, whatever origin the
// layers have moved to: a black box with the family's name, a white one with
// the date and time, then the label (-Uc: the command line).
void zem_timestamp(int argc, char **argv) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[64] = "";
    if (localtime_r(&now, &local)) std::strftime(when, sizeof when, "%Y %b %d %H:%M:%S", &local);
    const char *label = zem_defaults.timestamp_label;
    std::string extra = label && std::strcmp(label, "c") == 0 ? command_line(argc, argv) : label ? label : "";

    std::string out = "18 18 translate /Helvetica-Bold findfont 8 scalefont setfont\n"
                      "/Qw (ZEM) stringwidth pop 6 add def 0 setgray 0 0 Qw 12 rectfill\n"
                      "1 setgray 3 3.5 moveto (ZEM) show /Helvetica findfont 8 scalefont setfont\n/Qd ";
    quillo_append_string(out, when);
    out += " def\n/Qv Qd stringwidth pop 6 add def 1 setgray Qw 0 Qv 12 rectfill\n"
           "0 setgray 0.25 setlinewidth Qw 0 Qv 12 rectstroke Qw 3 add 3.5 moveto Qd show\n";
    if (!extra.empty()) {
        out += "/Helvetica findfont 7 scalefont setfont Qw Qv add 4 add 3.5 moveto ";
        quillo_append_string(out, extra);
        out += " show\n";
    }
    quillo_begin_page_coordinates();
    quillo_emit(out);
    quillo_end_page_coordinates();
}

void zem_color_image(double x, double y, double width, double height, const quillo_raster *buffer, int nx, int ny) {
    quillo_color_image(x, y, width, height, buffer, nx, ny);
}
