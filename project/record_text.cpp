// Field scanning by hand: the same words as sscanf's "%s" finds, without its
// unbounded copies.
#include "record_text.h"

#include <cstring>

namespace {

// The characters isspace accepts in the C locale.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

inline const char *skip_blanks(const char *s) {
    while (is_blank(*s)) ++s;
    return s;
}

inline const char *skip_word(const char *s) {
    while (*s && !is_blank(*s)) ++s;
    return s;
}

} // namespace

const char *trailing_text(char *line, size_t *length) {
    for (char *c = line; (c = strchr(c, ',')) != nullptr; ++c) *c = ' ';
    const char *s = skip_word(skip_blanks(line));
    s = skip_word(skip_blanks(s));
    s = skip_blanks(s);
    const char *newline = strchr(s, '\n');
    *length = newline ? static_cast<size_t>(newline - s) : strlen(s);
    return s;
}

void copy_trailing_text(char *line, char *out) {
    size_t length;
    const char *text = trailing_text(line, &length);
    memcpy(out, text, length);
    out[length] = '\0';
}

void scan_column_labels(const char *line, char labels[7][LABEL_SIZE]) {
    static const int word_slot[3] = {0, 1, 6};
    const char *s = line;
    for (int word = 0; word < 3; ++word) {
        char *label = labels[word_slot[word]];
        s = skip_blanks(s);
        const char *end = skip_word(s);
        size_t length = static_cast<size_t>(end - s);
        if (length > LABEL_SIZE - 1) length = LABEL_SIZE - 1;
        memcpy(label, s, length);
        label[length] = '\0';
        s = end;
    }
    static const char *const track_names[4] = {"p", "q", "r", "s"};
    for (int i = 0; i < 4; ++i) strcpy(labels[2 + i], track_names[i]);
}
