// Memory blocks that remember their size, so that growth can zero what it adds;
// and the same end of the run for a failing operator new.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "memory_internal.h"
#include "zem.h"

namespace {

// Keeps the user's block 16-byte aligned, as malloc's is.
struct alignas(16) block_header {
    size_t size;
};

// The thread that began the run owns the output and ends the run. A
// failure on a worker thread is handed to it: exit() there would flush the
// output while the owner may be writing it.
std::thread::id owner;
void (*worker_failure_hook)(void *) = nullptr;
void *worker_failure_context = nullptr;
std::atomic<bool> worker_failure{false};
char worker_failure_message[512];

[[noreturn]] void wait_for_the_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// On the owner: prints the message and exits with status 1. On a worker
// with a hook: records the message, wakes the owner through the hook and
// waits for the process to end. Only one failure is reported; any other
// thread that fails meanwhile waits, silent.
[[noreturn]] void end_run_out_of_memory(const char *message) {
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    bool on_worker = std::this_thread::get_id() != owner && worker_failure_hook;
    if (ending.test_and_set()) {
        if (on_worker) wait_for_the_end();
        // A worker failed first: the owner gives its message once recorded.
        while (!zem_worker_failed()) std::this_thread::yield();
        zem_end_worker_failure();
    }
    if (on_worker) {
        snprintf(worker_failure_message, sizeof worker_failure_message, "%s", message);
        worker_failure.store(true, std::memory_order_release);
        worker_failure_hook(worker_failure_context);
        wait_for_the_end();
    }
    fputs(message, stderr);
    exit(1);
}

[[noreturn]] void out_of_memory(const char *program, size_t count, size_t size) {
    char message[512];
    snprintf(message, sizeof message, "%s: Could not allocate memory for %zu items of %zu bytes\n",
             program ? program : zem_program_name, count, size);
    end_run_out_of_memory(message);
}

// operator new does not tell its handler the size it wanted.
[[noreturn]] void new_failed() {
    char message[512];
    snprintf(message, sizeof message, "%s: Could not allocate memory\n", zem_program_name);
    end_run_out_of_memory(message);
}

}   // namespace

void zem_install_new_handler() {
    owner = std::this_thread::get_id();
    std::set_new_handler(new_failed);
}

void zem_set_worker_failure_hook(void (*wake)(void *context), void *context) {
    worker_failure_hook = wake;
    worker_failure_context = context;
}

bool zem_worker_failed() { return worker_failure.load(std::memory_order_acquire); }

void zem_end_worker_failure() {
    fputs(worker_failure_message, stderr);
    exit(1);
}

void *zem_memory(void *old, size_t count, size_t size, const char *program) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > SIZE_MAX - sizeof(block_header))
        out_of_memory(program, count, size);
    block_header *header = old ? static_cast<block_header *>(old) - 1 : nullptr;
    size_t old_size = header ? header->size : 0;
    void *grown = realloc(header, sizeof(block_header) + (bytes ? bytes : 1));
    if (!grown) out_of_memory(program, count, size);
    header = static_cast<block_header *>(grown);
    if (bytes > old_size) memset(reinterpret_cast<char *>(header + 1) + old_size, 0, bytes - old_size);
    header->size = bytes;
    return header + 1;
}

void zem_free(void *block) {
    if (block) free(static_cast<block_header *>(block) - 1);
}
