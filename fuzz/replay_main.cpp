// Runs a fuzz target's LLVMFuzzerTestOneInput on every file of the folders
// (or the files) it is given, without libFuzzer, so that the corpora and
// the inputs that once found a fault are replayed by any compiler in every
// test run. A failed check ends the run as it ends a fuzzer; the input
// that was running is named on stderr first.
//
//     replay_fuzz_records fuzz/corpus/fuzz_records fuzz/regressions/fuzz_records
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define REPLAY_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REPLAY_SANITIZED 1
#endif
#ifdef REPLAY_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

namespace fs = std::filesystem;

char current_input[4096] = "";

// Only async-signal-safe calls: the process is dying.
void name_current_input() {
    const char lead[] = "replay: failed on input ";
    if (write(2, lead, sizeof lead - 1) < 0) return;
    if (write(2, current_input, strlen(current_input)) < 0) return;
    if (write(2, "\n", 1) < 0) return;
}

void on_fatal_signal(int signal_number) {
    name_current_input();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void name_input_when_dying() {
    for (int signal_number : {SIGABRT, SIGILL, SIGSEGV, SIGBUS, SIGFPE, SIGTRAP})
        std::signal(signal_number, on_fatal_signal);
#ifdef REPLAY_SANITIZED
    __sanitizer_set_death_callback(name_current_input);
#endif
}

bool read_whole(const fs::path &path, std::vector<uint8_t> &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}   // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s folder-or-file...\n", argv[0]);
        return 2;
    }
    name_input_when_dying();
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; i++) {
        std::error_code error;
        if (fs::is_regular_file(argv[i], error)) {
            inputs.emplace_back(argv[i]);
            continue;
        }
        if (!fs::is_directory(argv[i], error)) {
            fprintf(stderr, "replay: %s is neither a folder nor a file\n", argv[i]);
            return 1;
        }
        for (const fs::directory_entry &entry : fs::directory_iterator(argv[i], error))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        if (error) {
            fprintf(stderr, "replay: cannot list %s: %s\n", argv[i], error.message().c_str());
            return 1;
        }
    }
    // A replay that runs nothing must not pass for one that ran clean.
    if (inputs.empty()) {
        fprintf(stderr, "replay: no input files found\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());

    std::vector<uint8_t> bytes;
    for (const fs::path &path : inputs) {
        if (!read_whole(path, bytes)) {
            fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        snprintf(current_input, sizeof current_input, "%s", path.c_str());
        // libFuzzer never passes a null pointer, not even for an empty input.
        static const uint8_t nothing = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : bytes.data(), bytes.size());
    }
    printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
