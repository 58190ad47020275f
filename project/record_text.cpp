// Field scanning by hand: the same words as sscanf's "%s" finds, commas
// counting as blanks, without its unbounded copies.
#include "record_text.h"

#include <cstring>

#include "zem.h"

namespace {

inline const char *skip_blanks(const char *at, const char *end, bool comma) {
    while (at < end && (zem_is_blank(*at) || (comma && *at == ','))) ++at;
    return at;
}

inline const char *skip_word(const char *at, const char *end, bool comma) {
    while (at < end && !zem_is_blank(*at) && !(comma && *at == ',')) ++at;
    return at;
}

}   // namespace

// Adds no NUL and returns the position after the last byte written, so calls can be chained; `out`
// needs room for `length` bytes.
char *copy_without_commas(char *out, const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i) out[i] = text[i] == ',' ? ' ' : text[i];
    return out + length;
}

void scan_column_labels(const char *line, char labels[7][LABEL_SIZE]) {
    // The third word is z, which sits last at 6 because 2 to 5 belong to the track names.
    static const int word_slot[3] = {0, 1, 6};
    const char *s = line, *end = line + strlen(line);
    for (int word = 0; word < 3; ++word) {
        char *label = labels[word_slot[word]];
        s = skip_blanks(s, end, false);
        const char *word_end = skip_word(s, end, false);
        size_t length = static_cast<size_t>(word_end - s);
        // The cut leaves room for the NUL. `s` still moves to the full word's end, so the tail of
        // a long word is not taken as the next label.
        if (length > LABEL_SIZE - 1) length = LABEL_SIZE - 1;
        memcpy(label, s, length);
        label[length] = '\0';
        s = word_end;
    }
    static const char track_names[4] = {'p', 'q', 'r', 's'};
    for (int i = 0; i < 4; ++i) {
        labels[2 + i][0] = track_names[i];
        labels[2 + i][1] = '\0';
    }
}
