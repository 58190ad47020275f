// A worker thread that runs out of memory while the thread that owns the
// output is writing it: the run ends with the message and status 1, and
// only the owner touches the output. Meant for a ThreadSanitizer build
// (-fsanitize=thread), where exit() on the worker, whose exit-time flush
// drains the output the owner is writing, is a reported race; every build
// checks the message and the status.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "work_pool.h"
#include "zem.h"

namespace {

struct test_task {
    pool_task task;   // first: the pool hands this back
    bool fails;
    uint64_t sum;
};

void run_test_task(pool_task *task) {
    auto &job = *reinterpret_cast<test_task *>(task);
    if (job.fails) {
        // A count whose bytes overflow: zem_memory's refusal, as on exhaustion.
        zem_memory(nullptr, SIZE_MAX / 2 + 1, 4, zem_program_name);
    }
    for (uint64_t i = 0; i < 200000; ++i) job.sum += i * i;
}

void collect_nothing(void *, pool_task *) {}

// Four workers on a ring of test tasks, of which the sixth submitted fails.
struct test_ring {
    enum { THREADS = 4 };
    std::vector<test_task> tasks = std::vector<test_task>(static_cast<size_t>(ring_size_for(THREADS)));
    std::vector<pool_task *> pointers;
    job_ring ring;
    test_ring() {
        for (test_task &t : tasks) pointers.push_back(&t.task);
        job_ring_setup(ring, THREADS, pointers.data(), collect_nothing, nullptr);
    }
    void submit(int n) {
        auto &task = *reinterpret_cast<test_task *>(job_ring_next(ring));
        task.task.run = run_test_task;
        task.fails = n == 5;
        task.sum = 0;
        job_ring_submit(ring, false);
    }
};

// The owner writes while the workers run; the fifth task fails.
[[noreturn]] void write_while_a_worker_fails() {
    static char name[] = "work_pool_test";
    char *argv[] = {name, nullptr};
    zem_begin(1, argv);
    int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, 1);
    zem_set_stdio_mode(1);

    test_ring test;
    const std::string text(100000, 'x');
    for (int n = 0; n < 100000; ++n) {
        test.submit(n);
        zem_write(zem_stdout, text.data(), text.size());
    }
    job_ring_finish(test.ring);
    work_pool_stop(test.ring.pool);
    _exit(0);   // not reached: the failure ends the run
}

TEST(WorkPoolDeathTest, AWorkerOutOfMemoryEndsTheRunFromTheOwner) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(write_while_a_worker_fails(), testing::ExitedWithCode(1),
                "^work_pool_test: Could not allocate memory for 9223372036854775808 items of 4 bytes\n$");
}

// The failure of a worker reaches the owner's handler, on the owner's
// thread, once; the other tasks still finish and the workers are joined.
struct owner_refusal {
    std::string message;
    std::thread::id thread;
};

TEST(WorkPool, AWorkerOutOfMemoryIsHandedToTheOwner) {
    zem_memory_failure_handler kept =
        zem_set_memory_failure_handler({[](void *, const char *message) {
                                            throw owner_refusal{message, std::this_thread::get_id()};
                                        },
                                        nullptr});
    test_ring test;
    job_ring &ring = test.ring;
    std::string message;
    std::thread::id thread;
    int handed = 0;
    try {
        for (int n = 0; n < 1000; ++n) test.submit(n);
        job_ring_finish(ring);
    } catch (const owner_refusal &refused) {
        message = refused.message;
        thread = refused.thread;
        ++handed;
    }
    work_pool_stop(ring.pool);   // hands nothing on again
    zem_set_memory_failure_handler(kept);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(message,
              std::string(zem_program_name) + ": Could not allocate memory for 9223372036854775808 items of 4 bytes\n");
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_TRUE(ring.pool.workers.empty());
}

}   // namespace

namespace {

TEST(WorkPool, ThreadCountFromTheEnvironment) {
    const struct {
        const char *text;
        int count;   // 0: refused
    } cases[] = {{"1", 1}, {"7", 7}, {"1024", 1024}, {"0", 0}, {"1025", 0}, {"-2", 0}, {"2x", 0}, {" ", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        setenv("ZEM_THREADS", c.text, 1);
        int count = -1;
        run_failure failure = thread_count_setting(&count);
        EXPECT_EQ(failure.failed, c.count == 0);
        if (c.count) {
            EXPECT_EQ(count, c.count);
        } else {
            EXPECT_EQ(failure.message, std::string(zem_program_name) +
                                           ": ZEM_THREADS must be a whole number from 1 to 1024: " + c.text + "\n");
            EXPECT_EQ(count, -1) << "left as it was";
        }
    }
    unsetenv("ZEM_THREADS");
}

}   // namespace
