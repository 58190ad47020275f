// zem: pens, colours and paper. Colours are integer triples 0..255; a
// triple whose first element is below 0, (-1,-1,-1), is transparent. Page
// lengths are in inches.
#pragma once

struct zem_paper {
    double width, height;   // points (1/72 inch)
};

// The family's default paper.
constexpr zem_paper zem_a4_paper = {595.0, 842.0};

struct zem_pen {
    double width;   // points
    int rgb[3];
};
extern const int zem_no_fill[3];   // fill colour meaning "outline only"

void zem_init_pen(zem_pen *pen, double width);
int zem_parse_pen(const char *text, zem_pen *pen);   // 0 on success
int zem_parse_color(const char *text, int *rgb);     // 0 on success
void zem_pen_syntax(int option);
void zem_color_syntax(int option);
// The page operations that draw with pens are in zemplot/plot.h.
