// The hand-written field scans of project against the sscanf forms they
// stand for: the z text after x and y, where the parse of a data line puts
// it ("%*s %*s %[^\n]" after commas become blanks), and the three header
// labels ("%s %s %s", words of up to 63 characters; longer ones are cut,
// where sscanf would overflow). A record line as project reads it may hold
// NUL bytes, which no sscanf form sees past: its z text must be the same
// as that of the line with every NUL turned into a letter, so nothing
// after a NUL is lost.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "record_text.h"
#include "zem.h"

namespace {

// Where the z text of a data line starts, or false when the line is no
// data line (a comment, a blank line, an x or y that is no number).
bool z_text_at(const std::string &line, size_t *at) {
    zem_record_shape shape = {0, false};
    zem_field_buffer fields = {nullptr, 0};
    zem_record record = zem_parse_line(line.data(), line.size(), &shape, &fields, zem_io_mode{});
    zem_free(fields.values);
    *at = record.rest_at;
    return record.status == 0 && record.fault == ZEM_FAULT_NONE;
}

void check_trailing_text(const std::string &line) {
    std::string mine_line = line, reference_line = line;
    std::string expected(line.size() + 1, '\0');
    size_t at;
    if (!z_text_at(mine_line, &at)) return;
    const char *text = mine_line.data() + at;
    size_t length = mine_line.size() - at;
    std::string out(length, '\0');
    copy_without_commas(out.data(), text, length);
    if (mine_line != line) abort();   // the line is not edited
    for (char &c : reference_line)
        if (c == ',') c = ' ';
    if (sscanf(reference_line.c_str(), "%*s %*s %[^\n]", expected.data()) != 1) expected[0] = '\0';
    if (strcmp(out.c_str(), expected.c_str()) != 0) abort();
}

void check_labels(const std::string &line) {
    char labels[7][LABEL_SIZE];
    scan_column_labels(line.c_str(), labels);
    for (const char *label : {labels[0], labels[1], labels[6]})
        if (strlen(label) > LABEL_SIZE - 1) abort();
    char words[3][LABEL_SIZE] = {};
    int found = sscanf(line.c_str(), "%63s %63s %63s", words[0], words[1], words[2]);
    // Word by word the same as long as no word reached the cut.
    for (int i = 0; i < (found > 0 ? found : 0); ++i)
        if (strlen(words[i]) == LABEL_SIZE - 1) return;
    const char *mine[3] = {labels[0], labels[1], labels[6]};
    for (int i = 0; i < 3; ++i)
        if (strcmp(mine[i], i < found ? words[i] : "") != 0) abort();
    if (strcmp(labels[2], "p") || strcmp(labels[3], "q") || strcmp(labels[4], "r") || strcmp(labels[5], "s")) abort();
}

void check_text_past_nul(const std::string &record) {
    std::string lettered = record;
    for (char &c : lettered)
        if (c == '\0') c = 'A';
    size_t at, lettered_at;
    bool data = z_text_at(record, &at), lettered_data = z_text_at(lettered, &lettered_at);
    if (!data || !lettered_data) return;
    if (at != lettered_at || at > record.size()) abort();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string record(reinterpret_cast<const char *>(data), size);
    check_text_past_nul(record);
    // A line ends at its newline, as project's reader cuts it.
    std::string line = record.substr(0, record.find_first_of(std::string("\0\n", 2)));
    check_trailing_text(line);
    check_labels(line);
    return 0;
}
