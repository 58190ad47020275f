// The time stamp at the sheet's lower left corner, whatever origin the
// layers have moved to: the family's name, the date and time, the label.
#include "page_writer.h"
#include "quillo.h"

void quillo_time_stamp(quillo_page &page, const char *when, const char *label) {
    quillo_write_time_stamp(page, when ? when : "", label ? label : "");
}
