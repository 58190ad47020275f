// Scratch files for the zem stream and record tests. Unlike scratch_dir(),
// nothing is removed at exit: death-test children share the directory and
// exit through exit(), so the parent alone cleans up, after the last test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

inline std::string &zem_test_directory() {
    static std::string directory;
    return directory;
}

inline std::string zem_test_path(const std::string &name) {
    std::string &directory = zem_test_directory();
    if (directory.empty()) {
        char pattern[] = "/tmp/zemio.XXXXXX";
        if (!mkdtemp(pattern)) abort();
        directory = pattern;
    }
    return directory + "/" + name;
}

inline void zem_test_write(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) abort();
}

inline std::string zem_test_read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct zem_test_cleanup : ::testing::Environment {
    void TearDown() override {
        if (!zem_test_directory().empty()) std::filesystem::remove_all(zem_test_directory());
    }
};
inline ::testing::Environment *const zem_test_cleanup_environment =
    ::testing::AddGlobalTestEnvironment(new zem_test_cleanup);
