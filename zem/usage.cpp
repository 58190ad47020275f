// Usage lines of the common options, printed by the programs between their own.
#include <cstdio>

#include "zem.h"

namespace {

// The lines of one option; *lengths_shown is set when they take a length:
// the note on length units that closes the lines is for such programs only.
void print_one(int letter, bool *lengths_shown) {
    const char *text = nullptr;
    switch (letter) {
    case 'H':
        text = "\t-H[<nrec>] means the input has <nrec> header records [1]; with ASCII output the\n"
               "\t   column labels of the first header are written once.\n";
        break;
    case 'M':
        text = "\t-M[<flag>] means the input has several segments; a line starting with <flag> [>]\n"
               "\t   is a segment header, written back unchanged.  In binary a record of NaNs.\n";
        break;
    case 'V': text = "\t-V Run in verbose mode [OFF].\n"; break;
    case ':': text = "\t-: Input has y before x [Default is x before y].\n"; break;
    case 'i': text = "\t-bi for binary input; append s for single precision [Default is double].\n"; break;
    case 'n': text = "\t  Append <n> for the number of columns in binary input.\n"; break;
    case 'o': text = "\t-bo for binary output; append s for single precision [Default is double].\n"; break;
    case 'K': text = "\t-K means allow for more plot code to be appended later [OFF].\n"; break;
    case 'O': text = "\t-O means Overlay plot mode [OFF].\n"; break;
    case 'P': text = "\t-P means Portrait page orientation [Default is Landscape].\n"; break;
    case 'U': text = "\t-U[<label>] plots a time-stamp with the command line, or with <label> [OFF].\n"; break;
    case 'X':
        text = "\t-X -Y shift the plot origin by <x_shift> and <y_shift> [1i, or 0 with -O].\n"
               "\t-x -y scale the whole plot by <xscale> and <yscale> [1].\n";
        *lengths_shown = true;
        break;
    case 'c': text = "\t-c specifies the number of copies [1].\n"; break;
    case '.':   // the close of the common lines
        if (!*lengths_shown) return;
        *lengths_shown = false;
        text = "\t(Lengths take a unit: c (cm), i (inch), m (metre), p (point) [i].)\n";
        break;
    default: return;
    }
    fputs(text, stderr);
}

}   // namespace

void zem_print_common_usage(const char *letters) {
    bool lengths_shown = false;
    for (const char *letter = letters; *letter; ++letter) print_one(*letter, &lengths_shown);
}
