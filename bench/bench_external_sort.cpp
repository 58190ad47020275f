// Throughput of the budgeted sort of project -S: records of 60 bytes (about
// a projected point with its z text) added and emitted in order, all in
// memory and spilled to runs in TMPDIR; and the peak resident memory of 20M
// such records at a 256 MiB budget (run that one on its own:
// --benchmark_filter=twenty_million).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/resource.h>

#include "external_sort.h"

namespace {

constexpr size_t record_size = 60;

// p values as a profile gives them: many equal to a millimetre.
double key_of(uint64_t i) {
    uint64_t h = i * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    return static_cast<double>(h % 100000000) * 1e-3;
}

void checksum(void *context, double, const void *record, size_t length) {
    uint64_t first;
    memcpy(&first, record, sizeof first);
    *static_cast<uint64_t *>(context) += first + length;
}

void sort_records(benchmark::State &state, size_t budget) {
    size_t n = static_cast<size_t>(state.range(0));
    char record[record_size] = {};
    external_sort *sorter = external_sort_open(budget);
    for (auto _ : state) {
        for (uint64_t i = 0; i < n; ++i) {
            memcpy(record, &i, sizeof i);
            external_sort_add(sorter, key_of(i), record, sizeof record);
        }
        uint64_t sum = 0;
        external_sort_finish(sorter, checksum, &sum);
        benchmark::DoNotOptimize(sum);
    }
    external_sort_statistics stats = external_sort_stats(sorter);
    state.counters["runs"] = static_cast<double>(stats.runs_written) / static_cast<double>(state.iterations());
    state.counters["MiB_written"] =
        static_cast<double>(stats.bytes_written) / (1 << 20) / static_cast<double>(state.iterations());
    state.counters["merge_passes"] = static_cast<double>(stats.merge_passes) / static_cast<double>(state.iterations());
    external_sort_close(sorter);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

void BM_sort_in_memory(benchmark::State &state) { sort_records(state, size_t(1) << 30); }
BENCHMARK(BM_sort_in_memory)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_sort_spilled_16M(benchmark::State &state) { sort_records(state, size_t(16) << 20); }
BENCHMARK(BM_sort_spilled_16M)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_sort_spilled_1M(benchmark::State &state) { sort_records(state, size_t(1) << 20); }
BENCHMARK(BM_sort_spilled_1M)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_sort_spilled_256K(benchmark::State &state) { sort_records(state, size_t(256) << 10); }
BENCHMARK(BM_sort_spilled_256K)->Arg(2000000)->Unit(benchmark::kMillisecond);

void BM_twenty_million_at_256M(benchmark::State &state) {
    sort_records(state, size_t(256) << 20);
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_RSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_twenty_million_at_256M)->Arg(20000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}   // namespace
