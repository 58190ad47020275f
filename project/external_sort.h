// A stable sort of variable-length records by a double key within a memory
// budget. Records are sorted in memory while they fit; beyond that, sorted
// runs go to temporary files in $TMPDIR (default /tmp) and are merged. The
// order never depends on the budget: increasing key, NaN after every number,
// -0 equal to +0, and equal keys (all NaNs among them) in the order added.
//
// Temporary files have no name in the file system while they are used
// (unnamed, or unlinked as soon as made), so they vanish however the process
// ends. A failure to make, write or read one is returned:
//   "<program>: Cannot <make a|write|read> temporary file in <dir>: <reason>"
// after which the sorter takes and emits nothing more; when the failure is a
// write, nothing of the failed pass has been emitted. Memory for its block
// that cannot be had goes to zem's memory failure handler, as zem_memory's.
//
// One sorter is used by one thread at a time.
#pragma once

#include <cstddef>

#include "run_failure.h"

struct external_sort;   // opaque
struct work_pool;

// Budgets below this are raised to it, so that a merge always has room.
constexpr size_t external_sort_min_budget = 64 << 10;

// Reads "<digits>[K|M|G]" (either case; powers of 1024) into *bytes. False for
// anything else, for 0, and for a value that does not fit in a size_t.
bool external_sort_parse_budget(const char *text, size_t *bytes);

// The budget in bytes from ZEM_SORT_MEMORY, in *bytes. Unset or empty: a
// quarter of the physical memory, at least 16 MiB. A value that cannot be
// read is refused with
//   "<program>: ZEM_SORT_MEMORY must be a number of bytes with an optional K, M or G suffix: <value>"
// At least external_sort_min_budget.
run_failure external_sort_budget(size_t *bytes);

// A sorter that keeps at most about `budget` bytes of records and
// bookkeeping in memory (at least external_sort_min_budget).
// Temporary files are made without a name where the file system allows it,
// otherwise with mkstemp and unlinked at once; `named_temporary_files`
// asks for the second way always, so that tests reach it.
external_sort *external_sort_open(size_t budget, bool named_temporary_files = false);

// Adds one record: its sort key and `length` bytes of payload, copied in.
// False when the sorter has failed (external_sort_failure says why).
bool external_sort_add(external_sort *sorter, double key, const void *record, size_t length);
// Why the sorter failed; not failed while it has not.
run_failure external_sort_failure(const external_sort *sorter);

// Calls emit(context, key, record, length) once per record, in sorted order,
// with the key as it was added, bit for bit. The record pointer is aligned
// to 8 bytes and valid only during the call. Afterwards the sorter is empty
// and may be used again for the next set. The sorter's failure, if it has
// failed; records emitted before a failed read stay emitted.
using external_sort_emit = void(void *context, double key, const void *record, size_t length);
run_failure external_sort_finish(external_sort *sorter, external_sort_emit *emit, void *context);

// Lets the sorter have the pages of its block made on the pool's workers,
// ahead of the records added (only while the pool has workers started).
// The pool must outlive the sorter, or a later call with a null pool.
void external_sort_share_pool(external_sort *sorter, work_pool *pool);

// Frees everything, temporary files included. A null sorter is ignored.
void external_sort_close(external_sort *sorter);

// What a sorter has done since it was opened.
struct external_sort_statistics {
    unsigned long long records;         // records added
    unsigned long long runs_written;    // sorted runs written to temporary files, merge passes included
    unsigned long long bytes_written;   // bytes written to temporary files
    unsigned long long merge_passes;    // merge passes before the last one (many runs)
};
external_sort_statistics external_sort_stats(const external_sort *sorter);
