// Text output is printf's: each record of an ASCII run is, byte for byte,
// the values of the same run with binary output (-bo) printed with
// "%.12g" and tabs, whatever the column layout (z text kept as read, z
// values from binary input, no z at all, many columns, NaN and infinity).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "project_test_support.h"

namespace {

struct layout {
    const char *name;
    std::vector<std::string> args;
    bool binary_input;   // -bi4 records, else text lines "x y z1 z2"
    int z_text_at;       // text in and out: the output column of the z text, which holds both z values
};

std::string text_input(const std::vector<double> &values) {
    std::string text;
    for (size_t i = 0; i < values.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) text += g12(values[i + k]) + (k < 3 ? " " : "\n");
    }
    return text;
}

TEST(ProjectOutput, TextIsPrintfOfTheBinaryValues) {
    std::mt19937_64 random(21);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), z(-1e4, 1e4);
    std::vector<double> values;
    for (int i = 0; i < 3000; ++i) values.insert(values.end(), {lon(random), lat(random), z(random), z(random)});
    // Values whose text takes every form: exponents, zeros, NaN, infinity.
    values.insert(values.end(), {10, 20, 0, -0.0, 30, 40, 1e-300, 1e300, 10.5, 20.25, NAN, INFINITY, -170, 89.9999999,
                                 123456789012345.0, 1e-5});
    const layout layouts[] = {
        {"default columns, z text", {"-C10/20", "-E30/40"}, false, 2},
        {"p q z", {"-C10/20", "-E30/40", "-Fpqz", "-Q"}, false, 2},
        {"no z", {"-C10/20", "-E30/40", "-Fxypqrs"}, false, -1},
        {"z values from binary input", {"-C10/20", "-E30/40", "-bi4", "-Fzxyzpq"}, true, -1},
        {"binary input, default columns", {"-C0/0", "-A45", "-bi4", "-Dg"}, true, -1},
        {"plane", {"-N", "-C1/2", "-A30", "-bi4", "-Fpqrsz"}, true, -1},
    };
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.name);
        std::string input = l.binary_input ? binary_bytes(values) : text_input(values);
        program_result text = run_project(l.args, input);
        std::vector<std::string> binary_args = l.args;
        binary_args.push_back("-bo");
        program_result binary = run_project(binary_args, input);
        ASSERT_EQ(text.status, 0) << text.err;
        ASSERT_EQ(binary.status, 0) << binary.err;
        std::vector<std::string> lines = split(text.out, '\n');
        std::vector<double> numbers = decode_binary<double>(binary.out);
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(numbers.size() % lines.size(), 0u);
        size_t width = numbers.size() / lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string want;
            for (size_t k = 0; k < width; ++k) {
                // The z text is "z1 z2" as read: the two values with a blank between.
                bool inside_z_text = l.z_text_at >= 0 && k == static_cast<size_t>(l.z_text_at);
                want += g12(numbers[i * width + k]) + (k + 1 == width ? "" : inside_z_text ? " " : "\t");
            }
            ASSERT_EQ(lines[i], want) << "line " << i;
        }
    }
}

}   // namespace
