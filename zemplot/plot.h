// zem's page operations, drawn through quillo on the page the caller holds:
// the pen, the page title, the command line written into the document and
// the time stamp.
#pragma once

#include <string>

#include "quillo.h"
#include "zem.h"

// Makes the pen current for the outlines that follow.
void zem_set_pen(quillo_page &page, const zem_pen *pen);
// The program's name without its directories ("zem" for none): the page
// title.
std::string zem_plot_title(const char *program);
// The command line as a comment in the document.
void zem_plot_preamble(quillo_page &page, int argc, char **argv);
// The time stamp at the sheet's lower left corner, labelled as -U asked:
// `label` null for none, "c" for the command line.
void zem_timestamp(quillo_page &page, int argc, char **argv, const char *label);
