// Records go into a block: their bytes one after another, and an index of
// (key, place, length) in the order of adding, with room as large as the
// index for its radix sort; the three together stay within the budget. A
// full block is sorted by its index and written as a run; at the end the
// runs (and what is still in memory) are merged with a heap. Ties are
// broken by the order of adding: within a block by the stable sort of the
// index, across runs by the run's number, the records still in memory
// counting as the last run. So the order does not depend on the budget.
// Keys are kept as given, bit for bit, and handed back with their records,
// so a caller need not keep a copy; their order is computed where it is
// needed. A block's records take at most 32 GiB, so that a place fits in
// 32 bits.
#include "external_sort.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ready_pages.h"
#include "short_copy.h"
#include "work_pool.h"
#include "zem.h"

namespace {

constexpr size_t default_budget_floor = size_t(16) << 20;
constexpr size_t largest_io_block = size_t(1) << 20;
constexpr size_t smallest_io_block = size_t(4) << 10;
constexpr size_t first_block_size = size_t(64) << 10;

// In memory a record is its payload padded to 8 bytes, its length kept in
// the index; in a run file the key and the length come before it.
// Records start at multiples of 8 in both, so every payload handed out is
// aligned for doubles.
constexpr size_t run_header = 16;
static_assert(run_header % alignof(double) == 0, "a payload after the header starts aligned for doubles");

struct index_entry {
    uint64_t key;      // the bits of the record's key
    uint32_t slot;     // where the record starts in the block, in 8-byte steps
    uint32_t length;   // of its payload
};
// What a slot and a length can reach.
constexpr size_t largest_block = (size_t(1) << 35) - 64;
constexpr size_t largest_in_block = UINT32_MAX;

struct run {
    uint64_t begin, end;   // byte range in the current run file
};

struct temporary_file {
    int fd;
    uint64_t size;
};

// Rounding up by masking, which needs a power of two.
constexpr size_t record_alignment = 8;
static_assert((record_alignment & (record_alignment - 1)) == 0 && record_alignment % alignof(double) == 0);

size_t padded(size_t length) { return (length + record_alignment - 1) & ~(record_alignment - 1); }

uint64_t bits_of(double key) {
    uint64_t bits;
    memcpy(&bits, &key, sizeof bits);
    return bits;
}

double key_of(uint64_t bits) {
    double key;
    memcpy(&key, &bits, sizeof key);
    return key;
}

// An unsigned integer that orders as the key with these bits does: -0 as
// +0, and every NaN (any sign or payload) equal to every other and above
// +inf. Without branches, as the sort asks for it in every pass.
inline uint64_t order_of(uint64_t bits) {
    constexpr uint64_t top = uint64_t(1) << 63, infinity_twice = uint64_t(0x7ff0000000000000) << 1;
    uint64_t order = bits ^ ((0 - (bits >> 63)) | top);   // negative: all bits flipped; positive: the top bit set
    uint64_t twice = bits << 1;                           // the magnitude, the sign shifted out
    order = twice == 0 ? top : order;
    return twice > infinity_twice ? UINT64_MAX : order;
}

}   // namespace

// A mapping of its own for each part of the block (see remap).
struct mapping {
    char *data;
    size_t bytes;
};

// Pages of the block made ready on a worker, ahead of the records that will
// fill them (see make_pages_ready).
struct page_preparer {
    pool_task task;   // first: the pool hands this back
    work_pool *pool;
    bool in_flight, unsupported;
    size_t ready[3];   // bytes asked for so far in records, index, scratch
    struct {
        char *begin;
        size_t bytes;
    } ranges[3];
};

static_assert(std::is_standard_layout_v<page_preparer> && offsetof(page_preparer, task) == 0,
              "a pool_task pointer converts back to its page_preparer");

struct external_sort {
    size_t budget;
    bool named_temporary_files;        // see external_sort_open
    size_t io_block;                   // write buffer, and the largest read buffer
    size_t record_memory;              // what the block may take: the budget less a write buffer
    mapping records, index, scratch;   // the block: record bytes, index entries, room to sort them
    page_preparer pages;               // its pages made ready on the pool's workers, when it has some
    size_t used;                       // record bytes
    size_t count;                      // index entries
    uint64_t first_order;              // order_of the key of the block's first record
    uint64_t differing;                // bits of order_of in which the block's keys differ from the first
    char *directory;                   // where temporary files go, from TMPDIR at the first spill
    temporary_file files[2];           // runs are in files[current]; the other receives a merge pass
    int current;
    run *runs;
    size_t n_runs, runs_capacity;
    external_sort_statistics stats;
    // The first failure of a temporary file: what was done and its errno.
    // After it the sorter writes nothing more and emits nothing more; a read
    // that failed leaves zeros. Set from readers that see the sorter const.
    mutable const char *failed_to;
    mutable int failure_error;
};

namespace {

index_entry *index_of(const external_sort *s) { return reinterpret_cast<index_entry *>(s->index.data); }

// What the block takes with `count` entries and `used` record bytes, the
// room for the sort included.
size_t block_bytes(size_t used, size_t count) { return used + 2 * count * sizeof(index_entry); }

// No records in the block; its mappings stay for the next ones.
void empty_block(external_sort *s) {
    s->used = s->count = 0;
    s->differing = 0;
}

// ---------------------------------------------------------------- temporary files

void fail(const external_sort *s, const char *what, int error) {
    if (s->failed_to) return;
    s->failed_to = what;
    s->failure_error = error;
}

const char *temporary_directory(external_sort *s) {
    if (!s->directory) {
        const char *dir = getenv("TMPDIR");
        if (!dir || !*dir) dir = "/tmp";
        size_t n = strlen(dir) + 1;
        s->directory = static_cast<char *>(zem_memory(nullptr, n, 1, zem_program_name));
        memcpy(s->directory, dir, n);
    }
    return s->directory;
}

// A file with no name left in the directory, so that it goes however the
// process ends. Unnamed from the start where the file system can; otherwise
// named for the moment between mkstemp and unlink.
int make_temporary_file(external_sort *s) {
    const char *dir = temporary_directory(s);
#ifdef O_TMPFILE
    if (!s->named_temporary_files) {
        int fd = open(dir, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            fail(s, "make a", errno);
            return -1;
        }
    }
#endif
    size_t n = strlen(dir) + strlen(zem_program_name) + 16;
    char *path = static_cast<char *>(zem_memory(nullptr, n, 1, zem_program_name));
    snprintf(path, n, "%s/%s-sort.XXXXXX", dir, zem_program_name);
    int fd = mkostemp(path, O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0 && unlink(path) != 0) {
        error = errno;
        close(fd);
    }
    zem_free(path);
    if (error) {
        fail(s, "make a", error);
        return -1;
    }
    return fd;
}

temporary_file &run_file(external_sort *s, int which) {
    temporary_file &file = s->files[which];
    if (file.fd < 0) {
        file.fd = make_temporary_file(s);
        file.size = 0;
    }
    return file;
}

void write_all(external_sort *s, temporary_file &file, const char *data, size_t n) {
    while (n && !s->failed_to) {
        ssize_t done = pwrite(file.fd, data, n, static_cast<off_t>(file.size));
        if (done < 0) {
            if (errno == EINTR) continue;
            fail(s, "write", errno);
            return;
        }
        if (done == 0) {
            fail(s, "write", ENOSPC);
            return;
        }
        file.size += static_cast<size_t>(done);
        s->stats.bytes_written += static_cast<size_t>(done);
        data += done;
        n -= static_cast<size_t>(done);
    }
}

// Exactly n bytes at `at`: the caller knows they were written, so a short
// read is an error too.
void read_all(const external_sort *s, int fd, char *data, size_t n, uint64_t at) {
    while (n) {
        ssize_t done = s->failed_to ? 0 : pread(fd, data, n, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            fail(s, "read", done < 0 ? errno : EIO);
            memset(data, 0, n);
            return;
        }
        at += static_cast<size_t>(done);
        data += done;
        n -= static_cast<size_t>(done);
    }
}

void empty_file(external_sort *s, temporary_file &file) {
    if (!s->failed_to && ftruncate(file.fd, 0) != 0) fail(s, "write", errno);
    file.size = 0;
}

void close_files(external_sort *s) {
    for (temporary_file &file : s->files) {
        if (file.fd >= 0) close(file.fd);   // nothing more is read from it
        file = {-1, 0};
    }
    s->current = 0;
}

// -------------------------------------------------------------------- runs

struct run_writer {
    external_sort *sorter;
    temporary_file *file;
    char *buffer;
    size_t filled;
};

run_writer writer_open(external_sort *s, temporary_file &file) {
    return {s, &file, static_cast<char *>(zem_memory(nullptr, s->io_block, 1, zem_program_name)), 0};
}

void writer_flush(run_writer &w) {
    write_all(w.sorter, *w.file, w.buffer, w.filled);
    w.filled = 0;
}

void writer_close(run_writer &w) {
    writer_flush(w);
    zem_free(w.buffer);
    w.buffer = nullptr;
}

void writer_put(run_writer &w, const void *data, size_t n) {
    if (n > w.sorter->io_block - w.filled) {
        writer_flush(w);
        if (n > w.sorter->io_block) {   // larger than the buffer: straight to the file
            write_all(w.sorter, *w.file, static_cast<const char *>(data), n);
            return;
        }
    }
    memcpy(w.buffer + w.filled, data, n);
    w.filled += n;
}

void writer_record(run_writer &w, uint64_t key, const void *payload, size_t length) {
    static const char zeros[8] = {};
    uint64_t header[2] = {key, length};
    size_t total = run_header + padded(length);
    if (total <= w.sorter->io_block - w.filled) {   // the usual case: one place in the buffer
        char *at = w.buffer + w.filled;
        memcpy(at, header, sizeof header);
        memcpy(at + run_header, payload, length);
        memset(at + run_header + length, 0, padded(length) - length);
        w.filled += total;
        return;
    }
    writer_put(w, header, sizeof header);
    writer_put(w, payload, length);
    writer_put(w, zeros, padded(length) - length);
}

void add_run(external_sort *s, run r) {
    if (s->n_runs == s->runs_capacity) {
        s->runs_capacity = s->runs_capacity ? 2 * s->runs_capacity : 16;
        s->runs = static_cast<run *>(zem_memory(s->runs, s->runs_capacity, sizeof(run), zem_program_name));
    }
    s->runs[s->n_runs++] = r;
    ++s->stats.runs_written;
}

// A stable LSD radix sort by the bits [low, low + 11 passes) of order_of,
// from `from` into `to`, 11 bits a pass; `from` is the scratch room. Passes
// whose digit is the same for every entry are skipped.
constexpr unsigned digit_bits = 11, largest_passes = 3;
void radix_sort(index_entry *from, index_entry *to, size_t n, unsigned low, unsigned passes) {
    constexpr size_t buckets = size_t(1) << digit_bits;
    size_t *counts = static_cast<size_t *>(zem_memory(nullptr, passes * buckets, sizeof(size_t), zem_program_name));
    // The digits of every pass, counted in one read.
    for (size_t i = 0; i < n; ++i) {
        uint64_t digits = order_of(from[i].key) >> low;
        for (unsigned pass = 0; pass < passes; ++pass)
            ++counts[pass * buckets + ((digits >> (pass * digit_bits)) & (buckets - 1))];
    }
    index_entry *source = from, *target = to;
    for (unsigned pass = 0; pass < passes; ++pass) {
        size_t *count = &counts[pass * buckets];
        unsigned shift = low + pass * digit_bits;
        if (count[(order_of(source[0].key) >> shift) & (buckets - 1)] == n) continue;
        size_t start = 0;
        for (size_t b = 0; b < buckets; ++b) {
            size_t c = count[b];
            count[b] = start;
            start += c;
        }
        for (size_t i = 0; i < n; ++i) target[count[(order_of(source[i].key) >> shift) & (buckets - 1)]++] = source[i];
        std::swap(source, target);
    }
    if (source != to) memcpy(to, source, n * sizeof(index_entry));
    zem_free(counts);
}

// Stable, by order_of: for the short runs of entries that share the bits the
// radix sort looked at.
void insertion_sort(index_entry *entries, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        index_entry moving = entries[i];
        uint64_t order = order_of(moving.key);
        size_t j = i;
        for (; j > 0 && order < order_of(entries[j - 1].key); --j) entries[j] = entries[j - 1];
        entries[j] = moving;
    }
}

// The index sorted in place, stably.
// Only the bits in which the keys differ count, and of those the radix sort
// takes the 33 highest (three passes); entries that agree in all of them,
// few in most data, are then put in order by the bits below: by insertion
// when there are few, by a radix sort of their own otherwise. `scratch`
// holds as many entries.
void sort_entries(index_entry *entries, index_entry *scratch, size_t n, uint64_t differing) {
    if (!differing) return;                                                  // one key for all: the order of adding
    unsigned top = 64 - static_cast<unsigned>(__builtin_clzll(differing));   // bits [0, top) can differ
    unsigned prefix = largest_passes * digit_bits, low = top > prefix ? top - prefix : 0;
    auto passes_for = [](unsigned bits) { return (bits + digit_bits - 1) / digit_bits; };
    if (low == 0) {
        memcpy(scratch, entries, n * sizeof(index_entry));
        radix_sort(scratch, entries, n, 0, passes_for(top));
        return;
    }
    radix_sort(entries, scratch, n, low, passes_for(top - low));
    constexpr size_t short_run = 32;
    for (size_t i = 0; i < n;) {
        uint64_t prefix_bits = order_of(scratch[i].key) >> low;
        size_t end = i + 1;
        while (end < n && order_of(scratch[end].key) >> low == prefix_bits) ++end;
        size_t run = end - i;
        if (run > short_run) {
            radix_sort(scratch + i, entries + i, run, 0, passes_for(low));
        } else {
            memcpy(entries + i, scratch + i, run * sizeof(index_entry));
            if (run > 1) insertion_sort(entries + i, run);
        }
        i = end;
    }
}

// Stable: on equal order, a's entries first.
void merge_entries(const index_entry *a, size_t na, const index_entry *b, size_t nb, index_entry *out) {
    size_t i = 0, j = 0;
    while (i < na && j < nb) *out++ = order_of(b[j].key) < order_of(a[i].key) ? b[j++] : a[i++];
    memcpy(out, a + i, (na - i) * sizeof(index_entry));
    memcpy(out + (na - i), b + j, (nb - j) * sizeof(index_entry));
}

// How many of a's entries are among the first `d` of the stable merge of a
// and b.
size_t merge_split(const index_entry *a, size_t na, const index_entry *b, size_t nb, size_t d) {
    size_t lo = d > nb ? d - nb : 0, hi = std::min(d, na);
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (order_of(a[mid].key) <= order_of(b[d - mid - 1].key))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A large index is sorted in two halves at once, one on a worker, and the
// halves merged at once the same way, each thread making half the result.
// The halves are stable and the merge puts the first half first on ties,
// so the order is the one-thread order, entry for entry.
constexpr size_t two_thread_sort = size_t(1) << 16;

struct half_sort {
    pool_task task;   // first: the pool hands this back
    index_entry *entries, *scratch;
    size_t n;
    uint64_t differing;
    // the merge
    const index_entry *a, *b;
    size_t na, nb;
    index_entry *out;
};
static_assert(std::is_standard_layout_v<half_sort> && offsetof(half_sort, task) == 0,
              "a pool_task pointer converts back to its half_sort");

void run_half_sort(pool_task *task) {
    half_sort &half = *reinterpret_cast<half_sort *>(task);
    sort_entries(half.entries, half.scratch, half.n, half.differing);
}

void run_half_merge(pool_task *task) {
    half_sort &half = *reinterpret_cast<half_sort *>(task);
    merge_entries(half.a, half.na, half.b, half.nb, half.out);
}

// The sorted index is left in scratch, whose mapping then trades places
// with the index's.
void sort_on_two_threads(external_sort *s, work_pool &pool) {
    index_entry *entries = index_of(s), *scratch = reinterpret_cast<index_entry *>(s->scratch.data);
    size_t n = s->count, first = n / 2, second = n - first;
    half_sort worker{};
    worker.task.run = run_half_sort;
    worker.entries = entries + first;
    worker.scratch = scratch + first;
    worker.n = second;
    worker.differing = s->differing;
    work_pool_submit(pool, &worker.task, 1);
    sort_entries(entries, scratch, first, s->differing);
    work_pool_wait(pool, &worker.task);

    const index_entry *a = entries, *b = entries + first;
    size_t half = n / 2, in_a = merge_split(a, first, b, second, half);
    worker.task.run = run_half_merge;
    worker.a = a + in_a;
    worker.na = first - in_a;
    worker.b = b + (half - in_a);
    worker.nb = second - (half - in_a);
    worker.out = scratch + half;
    work_pool_submit(pool, &worker.task, 1);
    merge_entries(a, in_a, b, half - in_a, scratch);
    work_pool_wait(pool, &worker.task);
    std::swap(s->index, s->scratch);
}

void grow_part(external_sort *s, mapping &m, size_t bytes, size_t most);
bool grow_part_ahead(external_sort *s, mapping &m, size_t bytes, size_t most);
void settle_pages(external_sort *s);

void sort_index(external_sort *s) {
    if (s->count < 2) return;
    // The room for it is counted in the budget from the start (block_bytes).
    grow_part(s, s->scratch, s->count * sizeof(index_entry), s->record_memory / 2);
    work_pool *pool = s->pages.pool;
    if (pool && !pool->workers.empty() && s->count >= two_thread_sort && s->differing) {
        settle_pages(s);   // the index and its room trade places
        sort_on_two_threads(s, *pool);
        std::swap(s->pages.ready[1], s->pages.ready[2]);
        return;
    }
    sort_entries(index_of(s), reinterpret_cast<index_entry *>(s->scratch.data), s->count, s->differing);
}

const char *record_at(const external_sort *s, const index_entry &entry, size_t *length) {
    *length = entry.length;
    return s->records.data + size_t(entry.slot) * 8;
}

// Records in sorted order lie anywhere in the block: asking for the one
// some places ahead hides most of the wait for memory.
void prefetch_ahead(const external_sort *s, const index_entry *entries, size_t i) {
    constexpr size_t ahead = 16;
    if (i + ahead < s->count) __builtin_prefetch(s->records.data + size_t(entries[i + ahead].slot) * 8);
}

// The block, sorted, becomes the next run; the block is then empty.
void spill(external_sort *s) {
    if (s->failed_to) return;
    sort_index(s);
    temporary_file &file = run_file(s, s->current);
    run r{file.size, 0};
    run_writer w = writer_open(s, file);
    const index_entry *entries = index_of(s);
    for (size_t i = 0; i < s->count; ++i) {
        prefetch_ahead(s, entries, i);
        size_t length;
        const char *record = record_at(s, entries[i], &length);
        writer_record(w, entries[i].key, record, length);
    }
    writer_close(w);
    r.end = file.size;
    add_run(s, r);
    empty_block(s);
}

// A record too large for the block is a run of its own, written from where it is.
void spill_alone(external_sort *s, uint64_t key, const void *record, size_t length) {
    if (s->failed_to) return;
    temporary_file &file = run_file(s, s->current);
    run r{file.size, 0};
    run_writer w = writer_open(s, file);
    writer_record(w, key, record, length);
    writer_close(w);
    r.end = file.size;
    add_run(s, r);
}

// Each part of the block is a mapping of its own, not zem_memory's: its
// new bytes need no zeroing (every byte is written before it is read), it
// grows and shrinks without a copy (mremap moves the pages), and a large
// one asks for huge pages, as faulting in hundreds of MiB 4 KiB at a time
// was a fifth of a sorting run's time. Pages are taken only as they are
// written, so a part may be mapped larger than it is used.
constexpr size_t huge_page = size_t(2) << 20;

// A large part is mapped in whole huge pages: the kernel then places it, and
// moves it, on huge-page boundaries, and a move keeps its huge pages whole.
size_t mapped_size(size_t bytes) {
    size_t unit = bytes >= 2 * huge_page ? huge_page : zem_page_size();
    return (bytes + unit - 1) / unit * unit;
}

// False, with the mapping as it was, when the system will not give it.
bool remap(mapping &m, size_t bytes) {
    size_t size = mapped_size(bytes);
    if (size == m.bytes) return true;
    if (!size) {
        munmap(m.data, m.bytes);
        m = {nullptr, 0};
        return true;
    }
    void *mapped = m.data ? mremap(m.data, m.bytes, size, MREMAP_MAYMOVE)
                          : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    if (size >= 2 * huge_page) madvise(mapped, size, MADV_HUGEPAGE);   // advice only: failure changes nothing
#endif
    m = {static_cast<char *>(mapped), size};
    return true;
}

// ------------------------------------------------------------ ready pages

// A page's first write costs the kernel a page of zeros, and on some
// machines that was most of the reading thread's time under -S, while the
// workers waited for it. So the block's pages are asked for a few MiB
// ahead of the writes, by a task on the pool that the kernel fills them for
// (MADV_POPULATE_WRITE: the pages are made, their bytes left as they are,
// so the task and the writes never meet on a byte). A mapping is never
// moved or shrunk while the task runs; where the kernel cannot do it, the
// writes make the pages as before.
// How far ahead: 16 MiB, or less in a small budget, which pages made
// ahead could otherwise overrun.
size_t pages_ahead(const external_sort *s) { return std::min(size_t(16) << 20, s->record_memory / 64); }
// What one task makes at most (see prepare_pages_ahead).
constexpr size_t task_pages = size_t(4) << 20;

void make_pages_ready(pool_task *task) {
    page_preparer &pages = *reinterpret_cast<page_preparer *>(task);
    for (const auto &range : pages.ranges)
        if (range.bytes && !zem_make_pages(range.begin, range.bytes))
            pages.unsupported = true;   // read on the owner's thread only after the wait
}

// The task done, if it was handed out.
void settle_pages(external_sort *s) {
    page_preparer &pages = s->pages;
    if (!pages.in_flight) return;
    work_pool_wait(*pages.pool, &pages.task);
    pages.in_flight = false;
}

// Whether no pages are being made (the task, if handed out, is done).
bool pages_settled(external_sort *s) {
    page_preparer &pages = s->pages;
    if (pages.in_flight && !work_pool_task_done(*pages.pool, &pages.task)) return false;
    pages.in_flight = false;
    return true;
}

// Maps the parts ahead of the writes and hands out the pages they will
// write next. Neither waits for the last pages asked for: until they are
// made, the parts keep their place, and the writes make any pages they
// reach first, as they would anyway.
void prepare_pages_ahead(external_sort *s) {
    page_preparer &pages = s->pages;
    if (!pages.pool || pages.unsupported || pages.pool->workers.empty()) return;   // no worker: no gain
    mapping *parts[3] = {&s->records, &s->index, &s->scratch};
    const size_t written[3] = {s->used, s->count * sizeof(index_entry), s->count * sizeof(index_entry)};
    const size_t most[3] = {s->record_memory, s->record_memory / 2, s->record_memory / 2};
    const size_t ahead = pages_ahead(s);
    auto wanted = [&](int i) { return std::min(written[i] + ahead, most[i]); };
    auto due = [&](int i) { return pages.ready[i] < written[i] + ahead / 2 && pages.ready[i] < wanted(i); };
    if (!due(0) && !due(1) && !due(2)) return;
    if (!pages_settled(s) || pages.unsupported) return;
    // Each part is mapped twice as far ahead as its pages are made: a write
    // past the end of a part must wait for the task before the part can
    // move, and this way the writes get there only if the task falls a
    // whole stretch behind them. That room is only a help: where the system
    // will not give it, no more pages are made ahead, and the writes make
    // them as they would anyway.
    for (int i = 0; i < 3; ++i)
        if (!grow_part_ahead(s, *parts[i], std::min(written[i] + 2 * ahead, most[i]), most[i])) {
            pages.unsupported = true;
            return;
        }
    for (int i = 0; i < 3; ++i) {
        size_t from = std::max(pages.ready[i], written[i]) / zem_page_size() * zem_page_size();
        // A task makes a few MiB at most: the kernel holds the process's
        // map while it makes them, and every other thread's mapping waits.
        size_t to = std::min({written[i] + ahead, parts[i]->bytes, from + task_pages});
        bool asked = due(i) && from < to;
        pages.ranges[i] = {parts[i]->data + from, asked ? to - from : 0};
        if (asked) pages.ready[i] = to;
    }
    pages.in_flight = true;
    work_pool_submit(*pages.pool, &pages.task, 1);
}

// What has been asked for in a part that shrinks is no longer there.
void forget_ready_pages(external_sort *s, const mapping &m, size_t bytes) {
    const mapping *parts[3] = {&s->records, &s->index, &s->scratch};
    for (int i = 0; i < 3; ++i)
        if (parts[i] == &m) s->pages.ready[i] = std::min(s->pages.ready[i], bytes);
}

// Resizes a part of the block, once no pages are being made in it. False,
// with the part as it was, when the system will not give the room.
bool resize_part_if_given(external_sort *s, mapping &m, size_t bytes) {
    if (mapped_size(bytes) == m.bytes) return true;
    settle_pages(s);
    if (!remap(m, bytes)) return false;
    forget_ready_pages(s, m, m.bytes);
    return true;
}

void resize_part(external_sort *s, mapping &m, size_t bytes) {
    if (!resize_part_if_given(s, m, bytes)) zem_out_of_memory(bytes, 1, zem_program_name);
}

// The size a part grows to for `bytes`: doubling up to `most`, so that it
// moves seldom, and no more pages are taken than written.
size_t grown_size(const mapping &m, size_t bytes, size_t most) {
    return std::max(bytes, std::min(std::max(2 * m.bytes, first_block_size), most));
}

void grow_part(external_sort *s, mapping &m, size_t bytes, size_t most) {
    if (bytes > m.bytes) resize_part(s, m, grown_size(m, bytes, most));
}

// Room asked for ahead of the writes only: false, with the part as it was,
// when the system will not give it (under an address-space limit).
bool grow_part_ahead(external_sort *s, mapping &m, size_t bytes, size_t most) {
    return bytes <= m.bytes || resize_part_if_given(s, m, grown_size(m, bytes, most));
}

// The parts just large enough for what they hold, and no room to sort, to
// leave room for read buffers.
void shrink_block(external_sort *s) {
    resize_part(s, s->records, s->used);
    resize_part(s, s->index, s->count * sizeof(index_entry));
    resize_part(s, s->scratch, 0);
}

void release_block(external_sort *s) {
    for (mapping *m : {&s->records, &s->index, &s->scratch}) resize_part(s, *m, 0);
    empty_block(s);
}

// ------------------------------------------------------------------- merge

// One input of a merge: a run read through a buffer, or the sorted block.
struct merge_source {
    uint64_t key, order;   // of the record at the head: its bits and order_of them
    const char *record;
    size_t length;
    // a run
    int fd;
    uint64_t next, end;   // the part of the run not yet read
    char *buffer;
    size_t size, normal_size, start, filled, head_bytes;
    // the block
    const index_entry *entry, *last;
};

merge_source run_source(external_sort *s, run r, size_t buffer_size) {
    merge_source m{};
    m.fd = s->files[s->current].fd;
    m.next = r.begin;
    m.end = r.end;
    m.buffer = static_cast<char *>(zem_memory(nullptr, buffer_size, 1, zem_program_name));
    m.size = m.normal_size = buffer_size;
    return m;
}

merge_source block_source(const external_sort *s) {
    merge_source m{};
    m.fd = -1;
    m.entry = index_of(s);
    m.last = m.entry + s->count;
    return m;
}

// Makes `bytes` bytes from the head on available in the buffer.
void fill(const external_sort *s, merge_source &m, size_t bytes) {
    size_t held = m.filled - m.start;
    if (held >= bytes) return;
    if (bytes - held > m.end - m.next) {   // the run ends inside a record
        fail(s, "read", EIO);
        return;
    }
    memmove(m.buffer, m.buffer + m.start, held);
    m.start = 0;
    m.filled = held;
    if (bytes > m.size) {
        m.buffer = static_cast<char *>(zem_memory(m.buffer, bytes, 1, zem_program_name));
        m.size = bytes;
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(m.size - m.filled, m.end - m.next));
    read_all(s, m.fd, m.buffer + m.filled, n, m.next);
    m.filled += n;
    m.next += n;
}

// Moves the head to the next record; false when the source is done.
bool source_next(const external_sort *s, merge_source &m) {
    if (m.fd < 0) {
        if (m.entry == m.last) return false;
        m.key = m.entry->key;
        m.order = order_of(m.key);
        m.record = record_at(s, *m.entry, &m.length);
        ++m.entry;
        return true;
    }
    m.start += m.head_bytes;
    m.head_bytes = 0;
    if (m.start == m.filled && m.size > m.normal_size) {   // after a record larger than the buffer
        m.buffer = static_cast<char *>(zem_memory(m.buffer, m.normal_size, 1, zem_program_name));
        m.size = m.normal_size;
        m.start = m.filled = 0;
    }
    if (m.start == m.filled && m.next == m.end) return false;
    fill(s, m, run_header);
    if (s->failed_to) return false;
    uint64_t header[2];
    memcpy(header, m.buffer + m.start, sizeof header);
    uint64_t left = (m.filled - m.start - run_header) + (m.end - m.next);
    if (header[1] > left || padded(static_cast<size_t>(header[1])) > left) fail(s, "read", EIO);
    if (s->failed_to) return false;
    size_t total = run_header + padded(static_cast<size_t>(header[1]));
    fill(s, m, total);
    if (s->failed_to) return false;
    m.key = header[0];
    m.order = order_of(m.key);
    m.length = static_cast<size_t>(header[1]);
    m.record = m.buffer + m.start + run_header;
    m.head_bytes = total;
    return true;
}

void free_sources(merge_source *sources, size_t n) {
    for (size_t i = 0; i < n; ++i) zem_free(sources[i].buffer);
    zem_free(sources);
}

// Heap order: the smaller key first, then the earlier source.
bool comes_first(const merge_source *sources, uint32_t a, uint32_t b) {
    return sources[a].order < sources[b].order || (sources[a].order == sources[b].order && a < b);
}

void sift_down(const merge_source *sources, uint32_t *heap, size_t size, size_t at) {
    uint32_t moving = heap[at];
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= size) break;
        if (child + 1 < size && comes_first(sources, heap[child + 1], heap[child])) ++child;
        if (!comes_first(sources, heap[child], moving)) break;
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = moving;
}

// Merges the sources in order, into `out` or through emit.
void merge(external_sort *s, merge_source *sources, size_t n, run_writer *out, external_sort_emit *emit,
           void *context) {
    uint32_t *heap = static_cast<uint32_t *>(zem_memory(nullptr, n, sizeof(uint32_t), zem_program_name));
    size_t size = 0;
    for (size_t i = 0; i < n; ++i)
        if (source_next(s, sources[i])) heap[size++] = static_cast<uint32_t>(i);
    for (size_t i = size / 2; i-- > 0;) sift_down(sources, heap, size, i);
    while (size && !s->failed_to) {
        merge_source &m = sources[heap[0]];
        if (out)
            writer_record(*out, m.key, m.record, m.length);
        else
            emit(context, key_of(m.key), m.record, m.length);
        if (!source_next(s, m)) heap[0] = heap[--size];
        if (size) sift_down(sources, heap, size, 0);
    }
    zem_free(heap);
}

// Read buffers are io_block bytes where the budget allows, down to this
// much when there are many runs: more reads cost far less than another pass
// over all the data.
size_t smallest_read(const external_sort *s) { return std::max(smallest_io_block, s->io_block / 64); }

// Each of `readers` runs gets an equal share of `room`, at most io_block.
size_t read_share(const external_sort *s, size_t room, size_t readers) {
    return std::min(s->io_block, (room / readers) & ~size_t(15));
}

// Runs merged at once beside a write buffer, each with at least smallest_read.
size_t fan_in(const external_sort *s) {
    size_t runs = (s->budget - s->io_block) / smallest_read(s);
    return runs > 2 ? runs : 2;
}

// Merges groups of fan_in consecutive runs into the other file, so the run
// order, and with it the order of ties, is kept.
void merge_pass(external_sort *s) {
    size_t group = fan_in(s);
    int from = s->current;
    temporary_file &out = run_file(s, 1 - from);
    run *old = s->runs;
    size_t n_old = s->n_runs;
    s->runs = nullptr;
    s->n_runs = s->runs_capacity = 0;
    for (size_t first = 0; first < n_old && !s->failed_to; first += group) {
        size_t n = std::min(group, n_old - first);
        merge_source *sources =
            static_cast<merge_source *>(zem_memory(nullptr, n, sizeof(merge_source), zem_program_name));
        size_t read_size = read_share(s, s->budget - s->io_block, n);
        for (size_t i = 0; i < n; ++i) sources[i] = run_source(s, old[first + i], read_size);
        run r{out.size, 0};
        run_writer w = writer_open(s, out);
        merge(s, sources, n, &w, nullptr, nullptr);
        writer_close(w);
        free_sources(sources, n);
        r.end = out.size;
        add_run(s, r);
    }
    zem_free(old);
    empty_file(s, s->files[from]);
    s->current = 1 - from;
    ++s->stats.merge_passes;
}

void merge_runs(external_sort *s, external_sort_emit *emit, void *context) {
    // Keep the records still in memory as the last source when the block,
    // shrunk to them, leaves each run a fair read buffer.
    size_t read_size = 0;
    bool keep_block = false;
    if (s->count) {
        size_t held = s->used + s->count * sizeof(index_entry);
        if (held < s->budget && read_share(s, s->budget - held, s->n_runs) >= smallest_read(s)) {
            keep_block = true;
            read_size = read_share(s, s->budget - held, s->n_runs);
            sort_index(s);
            shrink_block(s);
        }
    }
    if (!keep_block) {
        if (s->count) spill(s);
        release_block(s);
        while (s->n_runs > fan_in(s) && !s->failed_to) merge_pass(s);
        read_size = read_share(s, s->budget, s->n_runs);
    }
    if (s->failed_to) return;   // a failed write: nothing of this pass is emitted
    size_t n = s->n_runs + (keep_block ? 1 : 0);
    merge_source *sources = static_cast<merge_source *>(zem_memory(nullptr, n, sizeof(merge_source), zem_program_name));
    for (size_t i = 0; i < s->n_runs; ++i) sources[i] = run_source(s, s->runs[i], read_size);
    if (keep_block) sources[n - 1] = block_source(s);
    merge(s, sources, n, nullptr, emit, context);
    free_sources(sources, n);
}

}   // namespace

// ------------------------------------------------------------------ budget

bool external_sort_parse_budget(const char *text, size_t *bytes) {
    if (!text || *text < '0' || *text > '9') return false;
    size_t value = 0;
    const char *p = text;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (__builtin_mul_overflow(value, size_t(10), &value) ||
            __builtin_add_overflow(value, size_t(*p - '0'), &value))
            return false;
    unsigned shift = 0;
    switch (*p) {
    case 'K':
    case 'k':
        shift = 10;
        ++p;
        break;
    case 'M':
    case 'm':
        shift = 20;
        ++p;
        break;
    case 'G':
    case 'g':
        shift = 30;
        ++p;
        break;
    default: break;
    }
    if (*p || value == 0 || value > (SIZE_MAX >> shift)) return false;
    *bytes = value << shift;
    return true;
}

run_failure external_sort_budget(size_t *budget) {
    const char *text = getenv("ZEM_SORT_MEMORY");
    size_t bytes;
    if (text && *text) {
        if (!external_sort_parse_budget(text, &bytes))
            return run_failed("ZEM_SORT_MEMORY must be a number of bytes with an optional K, M or G suffix: %s", text);
    } else {
        long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
        unsigned long long physical = pages > 0 && page_size > 0 ? static_cast<unsigned long long>(pages) *
                                                                       static_cast<unsigned long long>(page_size)
                                                                 : 0;
        unsigned long long quarter = std::min<unsigned long long>(physical / 4, SIZE_MAX);
        bytes = std::max(static_cast<size_t>(quarter), default_budget_floor);
    }
    *budget = std::max(bytes, external_sort_min_budget);
    return {};
}

// ------------------------------------------------------------------ sorter

external_sort *external_sort_open(size_t budget, bool named_temporary_files) {
    external_sort *s = static_cast<external_sort *>(zem_memory(nullptr, 1, sizeof(external_sort), zem_program_name));
    s->named_temporary_files = named_temporary_files;
    s->budget = std::max(budget, external_sort_min_budget);
    s->io_block = std::clamp((s->budget / 16) & ~size_t(15), smallest_io_block, largest_io_block);
    s->record_memory = std::min(s->budget - s->io_block, largest_block) & ~size_t(15);
    s->files[0] = s->files[1] = {-1, 0};
    return s;
}

bool external_sort_add(external_sort *s, double key, const void *record, size_t length) {
    if (s->failed_to) return false;
    ++s->stats.records;
    uint64_t bits = bits_of(key);
    if (padded(length) > s->record_memory - block_bytes(0, 1) || length > largest_in_block) {
        if (s->count) spill(s);
        spill_alone(s, bits, record, length);
        return !s->failed_to;
    }
    if (block_bytes(s->used + padded(length), s->count + 1) > s->record_memory) {
        spill(s);
        if (s->failed_to) return false;
    }
    prepare_pages_ahead(s);
    grow_part(s, s->records, s->used + padded(length), s->record_memory);
    grow_part(s, s->index, (s->count + 1) * sizeof(index_entry), s->record_memory / 2);
    char *at = s->records.data + s->used;
    if (length) {
        memset(at + padded(length) - 8, 0, 8);   // the padding, before the copy overwrites what is not
        copy_short(at, record, length);
    }
    index_entry *entry = index_of(s) + s->count;
    entry->key = bits;
    entry->slot = static_cast<uint32_t>(s->used / 8);
    entry->length = static_cast<uint32_t>(length);
    uint64_t order = order_of(bits);
    if (!s->count) s->first_order = order;
    s->differing |= order ^ s->first_order;
    ++s->count;
    s->used += padded(length);
    return true;
}

run_failure external_sort_failure(const external_sort *s) {
    if (!s->failed_to) return {};
    return run_failed("Cannot %s temporary file in %s: %s", s->failed_to, s->directory, strerror(s->failure_error));
}

run_failure external_sort_finish(external_sort *s, external_sort_emit *emit, void *context) {
    if (s->failed_to) return external_sort_failure(s);
    if (s->n_runs) {
        merge_runs(s, emit, context);
        zem_free(s->runs);
        s->runs = nullptr;
        s->n_runs = s->runs_capacity = 0;
        close_files(s);
    } else {
        sort_index(s);
        const index_entry *entries = index_of(s);
        for (size_t i = 0; i < s->count; ++i) {
            prefetch_ahead(s, entries, i);
            size_t length;
            const char *record = record_at(s, entries[i], &length);
            emit(context, key_of(entries[i].key), record, length);
        }
    }
    empty_block(s);
    return external_sort_failure(s);
}

void external_sort_share_pool(external_sort *s, work_pool *pool) {
    settle_pages(s);
    s->pages.pool = pool && pool->threads > 1 ? pool : nullptr;
    s->pages.task.run = make_pages_ready;
}

void external_sort_close(external_sort *s) {
    if (!s) return;
    settle_pages(s);
    close_files(s);
    release_block(s);
    zem_free(s->runs);
    zem_free(s->directory);
    zem_free(s);
}

external_sort_statistics external_sort_stats(const external_sort *s) { return s->stats; }
