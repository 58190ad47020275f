// zem: memory that never comes back null, and what becomes of a run
// without it.
#pragma once

#include <cstddef>

// Grows `old` (or makes a new block when null) to count * size bytes; new
// bytes are zero. Never returns null: on overflow or exhaustion it hands
// "<program>: Could not allocate memory for <count> items of <size> bytes"
// to the memory failure handler below.
void *zem_memory(void *old, size_t count, size_t size, const char *program);
void zem_free(void *block);
// What becomes of memory that cannot be had. fail(context, message) does
// not return: a program's (zem_begin sets it) prints the message and ends
// the run with status 1; the Python module's leaves std::bad_alloc to be
// thrown, which the interpreter raises as MemoryError. There is one for the
// process and one that a thread may set over it for itself (a worker pool
// hands a worker's failure to the thread that owns the output). With none,
// std::bad_alloc is thrown. Each returns the handler it replaces.
struct zem_memory_failure_handler {
    void (*fail)(void *context, const char *message);
    void *context;
};
zem_memory_failure_handler zem_set_memory_failure_handler(zem_memory_failure_handler handler);
zem_memory_failure_handler zem_set_thread_memory_failure_handler(zem_memory_failure_handler handler);
// Hands `message` (whole lines) to this thread's handler, else the process's.
[[noreturn]] void zem_memory_exhausted(const char *message);
// The same with zem_memory's message, for memory that is not zem_memory's.
[[noreturn]] void zem_out_of_memory(size_t count, size_t size, const char *program);
