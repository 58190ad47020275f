// The pieces of record handling that need no run: the z text after x and y,
// the column labels of a header line and the output width.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "output.h"
#include "record_text.h"

namespace {

// The z text of a line as project writes it: what the parse finds after x
// and y, commas as blanks.
std::string z_text_of(const std::string &line) {
    zem_record_shape shape = {0, false};
    zem_field_buffer fields = {nullptr, 0};
    zem_record record = zem_parse_line(line.data(), line.size(), &shape, &fields, zem_io_mode{});
    zem_free(fields.values);
    // The z text runs from rest_at to the end of the line, so trailing blanks belong to it, and a
    // line with nothing after y gives length 0.
    size_t length = line.size() - record.rest_at;
    // Filled with '#' so that a byte the copy fails to write shows up in the comparison.
    std::string out(length, '#');
    copy_without_commas(out.data(), line.data() + record.rest_at, length);
    return out;
}

TEST(ProjectRecordText, ZTextIsEverythingAfterXAndY) {
    struct text_case {
        std::string line, text;
    };
    // Separators before the z text are dropped, but those inside and after it stay, one byte for
    // one byte. In the ALPHA case a blank, a comma and two blanks follow the word, so four blanks
    // come out.
    const text_case cases[] = {
        {"1 2 3", "3"},
        {"1,2,3,4", "3 4"},
        {"1, 2, ALPHA ,  7.5", "ALPHA    7.5"},
        {"  1\t2\t\ta\tb  ", "a\tb  "},
        {"1 2", ""},
        {"1 2   ", ""},
        {"1", ""},
        {"1\n2\n3", "3"},
        {"1\v2\f3\r", "3\r"},
        {std::string("1 2 3\0x 4", 9), std::string("3\0x 4", 5)},   // a NUL is text like any other
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(z_text_of(c.line), c.text);
    }
}

TEST(ProjectRecordText, CommasBecomeBlanksInTheCopyOnly) {
    const char text[] = "a,b\0c,d";
    char out[16];
    *copy_without_commas(out, text, sizeof text - 1) = '\0';
    // Both strings are built with explicit lengths because the text holds a NUL at index 3; built
    // from the bare pointer they would end there and the second comma would go unchecked.
    EXPECT_EQ(std::string(out, sizeof text - 1), std::string("a b\0c d", 7));
    EXPECT_EQ(std::string(text, sizeof text - 1), std::string("a,b\0c,d", 7));
}

TEST(ProjectRecordText, ColumnLabelsFromTheFirstThreeWords) {
    struct label_case {
        const char *line;
        const char *x, *y, *z;
    };
    // These must outlive the cases, which keep only their c_str() pointers.
    const std::string long_word(100, 'L'), cut_word(63, 'L');
    const label_case cases[] = {
        {"lon lat depth extra", "lon", "lat", "depth"},
        {"\tlon\tlat", "lon", "lat", ""},
        {"lon", "lon", "", ""},
        {"", "", "", ""},
        {"   ", "", "", ""},
        {"a,b c", "a,b", "c", ""},
        {long_word.c_str(), cut_word.c_str(), "", ""},
    };
    for (const label_case &c : cases) {
        SCOPED_TRACE(c.line);
        char labels[7][LABEL_SIZE];
        // A known filler makes an empty label meaningful: the scan has to write "" itself, as
        // leftover '?' bytes would fail the comparison. The NUL set in the last byte of each label
        // keeps a string comparison inside its row.
        std::memset(labels, '?', sizeof labels);
        for (auto &label : labels) label[LABEL_SIZE - 1] = '\0';
        scan_column_labels(c.line, labels);
        EXPECT_STREQ(labels[0], c.x);
        EXPECT_STREQ(labels[1], c.y);
        // The third word goes to slot 6, not slot 2, because slots 2 to 5 hold the fixed labels p,
        // q, r and s whatever the line says.
        EXPECT_STREQ(labels[6], c.z);
        EXPECT_STREQ(labels[2], "p");
        EXPECT_STREQ(labels[3], "q");
        EXPECT_STREQ(labels[4], "r");
        EXPECT_STREQ(labels[5], "s");
    }
}

TEST(ProjectRecordText, OutputWidthCountsEveryZColumn) {
    struct width_case {
        std::vector<int> codes;
        int z_count;
        int expected;
    };
    // Each z code counts z_count times and each other code once: seven codes with z_count 2 give 6
    // + 2 = 8, and two z codes with 3 give 6. A negative count adds nothing, so z alone with -1
    // gives 0.
    const width_case cases[] = {
        {{COLUMN_X, COLUMN_Y, COLUMN_Z, COLUMN_P, COLUMN_Q, COLUMN_R, COLUMN_S}, 0, 6},
        {{COLUMN_X, COLUMN_Y, COLUMN_Z, COLUMN_P, COLUMN_Q, COLUMN_R, COLUMN_S}, 1, 7},
        {{COLUMN_X, COLUMN_Y, COLUMN_Z, COLUMN_P, COLUMN_Q, COLUMN_R, COLUMN_S}, 2, 8},
        {{COLUMN_Z, COLUMN_Z}, 3, 6},
        {{COLUMN_P}, 5, 1},
        {{COLUMN_Z}, -1, 0},
    };
    for (const width_case &c : cases) {
        project_settings settings;
        settings.n_outputs = static_cast<int>(c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i) settings.output_columns[i] = c.codes[i];
        EXPECT_EQ(output_value_count(settings, c.z_count), c.expected);
    }
}

}   // namespace
