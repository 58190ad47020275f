// Pens and colours as the options of the family write them.
//
//   colour: <grey> or <red>/<green>/<blue>, each a whole number 0..255.
//   pen:    <width>[p|i|c|m][/<colour>]; the width is in points unless a
//           unit follows (p point, i inch, c centimetre, m metre), at most
//           1e10 points.
// Parsing fills its target only when the whole text is sound.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zem.h"

const int zem_no_fill[3] = {-1, -1, -1};

static constexpr double zem_widest_pen = 1e10;   // points

void zem_init_pen(zem_pen *pen, double width) {
    pen->width = width;
    pen->rgb[0] = pen->rgb[1] = pen->rgb[2] = 0;
}

// One level 0..255 in plain digits; returns where it stopped, or null.
static const char *scan_level(const char *text, int *level) {
    int value = 0, digits = 0;
    for (; *text >= '0' && *text <= '9'; text++, digits++) {
        value = value * 10 + (*text - '0');
        if (value > 255) return nullptr;
    }
    if (digits == 0) return nullptr;
    *level = value;
    return text;
}

int zem_parse_color(const char *text, int *rgb) {
    int level[3];
    const char *at = scan_level(text, &level[0]);
    if (!at) return 1;
    if (*at == '\0') {
        rgb[0] = rgb[1] = rgb[2] = level[0];
        return 0;
    }
    for (int i = 1; i < 3; i++) {
        if (*at != '/') return 1;
        at = scan_level(at + 1, &level[i]);
        if (!at) return 1;
    }
    if (*at != '\0') return 1;
    for (int i = 0; i < 3; i++) rgb[i] = level[i];
    return 0;
}

int zem_parse_pen(const char *text, zem_pen *pen) {
    // Plain decimals only: strtod alone would also take blanks, signs, hex,
    // "inf" and "nan".
    size_t span = strspn(text, "0123456789");
    if (text[span] == '.') span += 1 + strspn(text + span + 1, "0123456789");
    if (span == 0 || (span == 1 && text[0] == '.')) return 1;
    if ((text[span] == 'e' || text[span] == 'E') && text[span + 1] >= '0' && text[span + 1] <= '9')
        span += 1 + strspn(text + span + 1, "0123456789");
    char *end = nullptr;
    double width = strtod(text, &end);
    if (end != text + span || !std::isfinite(width)) return 1;
    switch (*end) {
    case 'p': end++; break;
    case 'i':
        width *= 72.0;
        end++;
        break;
    case 'c':
        width *= 72.0 / 2.54;
        end++;
        break;
    case 'm':
        width *= 72.0 / 0.0254;
        end++;
        break;
    default: break;
    }
    // Wider pens put numbers on the page that interpreters cannot hold.
    if (!(width <= zem_widest_pen)) return 1;
    int rgb[3] = {pen->rgb[0], pen->rgb[1], pen->rgb[2]};
    if (*end == '/') {
        if (zem_parse_color(end + 1, rgb)) return 1;
    } else if (*end != '\0') {
        return 1;
    }
    pen->width = width;
    for (int i = 0; i < 3; i++) pen->rgb[i] = rgb[i];
    return 0;
}

void zem_pen_syntax(int option) {
    fprintf(stderr, "%s: ZEM SYNTAX ERROR -%c option.  Correct syntax:\n", zem_program_name, option);
    fprintf(stderr, "\t-%c<width>[p|i|c|m][/<red>/<green>/<blue> or /<grey>]\n", option);
    fprintf(stderr, "\t   <width> is in points unless a unit follows: p point, i inch, c cm, m metre;\n");
    fprintf(stderr, "\t   at most 1e10 points.\n");
    fprintf(stderr, "\t   Colour levels are whole numbers 0-255, e.g. -%c0.5p/255/0/0 [Default colour is black]\n",
            option);
}

void zem_color_syntax(int option) {
    fprintf(stderr, "%s: ZEM SYNTAX ERROR -%c option.  Correct syntax:\n", zem_program_name, option);
    fprintf(stderr, "\t-%c<red>/<green>/<blue> or -%c<grey>, each a whole number 0-255, e.g. -%c255/0/0\n", option,
            option, option);
}
