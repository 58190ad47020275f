// The time stamp: a black box with the family's name, a white one with the
// date and time, then the label, at the sheet's lower left corner whatever
// origin the layers have moved to.
#include <string>

#include "page_internal.h"
#include "ps_text.h"
#include "quillo.h"

void quillo_time_stamp(const char *when, const char *label) {
    std::string out = "18 18 translate /Helvetica-Bold findfont 8 scalefont setfont\n"
                      "/Qw (ZEM) stringwidth pop 6 add def 0 setgray 0 0 Qw 12 rectfill\n"
                      "1 setgray 3 3.5 moveto (ZEM) show /Helvetica findfont 8 scalefont setfont\n/Qd ";
    quillo_append_string(out, when ? when : "");
    out += " def\n/Qv Qd stringwidth pop 6 add def 1 setgray Qw 0 Qv 12 rectfill\n"
           "0 setgray 0.25 setlinewidth Qw 0 Qv 12 rectstroke Qw 3 add 3.5 moveto Qd show\n";
    if (label && *label) {
        out += "/Helvetica findfont 7 scalefont setfont Qw Qv add 4 add 3.5 moveto ";
        quillo_append_string(out, label);
        out += " show\n";
    }
    quillo_begin_page_coordinates();
    quillo_emit(out);
    quillo_end_page_coordinates();
}
