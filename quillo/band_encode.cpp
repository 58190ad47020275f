// Image rows compressed band by band with libdeflate on the worker pool,
// each band's ASCII85 text handed on in order.
#include "band_encode.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ascii85_writer.h"
#include "ready_pages.h"
#include "row_predictor.h"
#include "work_pool.h"

namespace {

// libdeflate's level for predicted rows, chosen on the photographs and the
// relief of bench/rastplot_bench.sh (the figures are there): level 1 is
// the fastest by far on every one and still smaller than zlib's level 3 of
// old; higher levels gain up to 7% and can be slower than zlib. It also
// takes the least memory, 0.2 MB a compressor against 0.67 MB for levels
// 2 to 9 and 9 MB above.
constexpr int photo_level = 1;
// What a compressor of that level takes, as measured.
constexpr size_t libdeflate_compressor_bytes = size_t(200) << 10;

struct band_slot : pool_task {
    quillo_band_encoder *encoder = nullptr;
    size_t band = 0;
    libdeflate_compressor *compressor = nullptr;
    std::optional<row_predictor> predictor;
    std::vector<unsigned char> filtered, compressed;
    size_t filtered_used = 0, compressed_used = 0;

    band_slot() = default;
    band_slot(const band_slot &) = delete;
    band_slot &operator=(const band_slot &) = delete;
    ~band_slot() {
        if (compressor) libdeflate_free_compressor(compressor);
    }
};

struct free_deleter {
    void operator()(unsigned char *block) const { std::free(block); }
};

// The image's memory made ready on a worker before the decoder writes it:
// the kernel's clearing of new pages, on the decoder's thread, the one
// every band waits on, was a tenth of a photograph's time.
struct page_maker : pool_task {
    struct range {
        const void *begin;
        size_t bytes;
    } ranges[2]{};
};

void make_pages(pool_task *task) {
    // Where the kernel cannot, the writes make the pages as before.
    for (const auto &range : static_cast<page_maker *>(task)->ranges) zem_make_pages(range.begin, range.bytes);
}

}   // namespace

struct quillo_band_encoder {
    quillo_band_encoder() = default;
    quillo_band_encoder(const quillo_band_encoder &) = delete;
    quillo_band_encoder &operator=(const quillo_band_encoder &) = delete;
    ~quillo_band_encoder() {
        // Workers still reading the rows are done before the rows can go.
        if (ring_set_up) work_pool_stop(ring.pool);
    }

    quillo_rows rows{};
    int bytes_per_pixel = 0;   // of the predictors, 0 for none
    size_t band_rows = 0, bands = 0;
    int threads = 1;
    std::vector<std::unique_ptr<band_slot>> slots;
    std::vector<pool_task *> tasks;
    quillo_encoder_ptr whole;   // set: one zlib stream instead of bands
    quillo_band_sink sink{};
    // The bands' text is written on the thread that owns the page, as
    // they come back in order.
    std::optional<ascii85_writer> ascii85;
    size_t written = 0;
    bool failed = false, spent = false;
    job_ring ring;
    bool ring_set_up = false;
    size_t next_band = 0;   // the first band not yet handed out

    // Bands begun while the rows are still being decoded: the bands that
    // come back before the page can take them are held here, compressed,
    // in order, up to a fixed amount; beyond it the bands wait for the
    // page, so that a decode that fails has written nothing.
    bool early = false, early_checked = false, early_dropped = false, held_full = false;
    size_t rows_ready = 0;
    std::unique_ptr<unsigned char, free_deleter> held;
    size_t held_used = 0, held_bytes = 0;
    std::vector<size_t> held_ends;
    page_maker pages;   // the rows' and the held bands' memory, made first on a worker
    bool pages_handed_out = false;
};

void quillo_band_encoder_deleter::operator()(quillo_band_encoder *encoder) const { delete encoder; }

namespace {

void run_band(pool_task *task) {
    band_slot &slot = *static_cast<band_slot *>(task);
    const quillo_band_encoder &encoder = *slot.encoder;
    const quillo_rows &rows = encoder.rows;
    size_t first = slot.band * encoder.band_rows;
    size_t last = std::min(first + encoder.band_rows, static_cast<size_t>(rows.rows));
    slot.filtered_used = 0;
    // Each band's first row is predicted from nothing above it, as the
    // band's own filter reads it.
    const unsigned char *previous = nullptr;
    for (size_t r = first; r < last; r++) {
        const unsigned char *row = rows.pixels + r * rows.row_bytes;
        slot.predictor->filter_into(row, previous, slot.filtered.data() + slot.filtered_used);
        slot.filtered_used += rows.row_bytes + 1;
        previous = row;
    }
    slot.compressed_used = libdeflate_zlib_compress(slot.compressor, slot.filtered.data(), slot.filtered_used,
                                                    slot.compressed.data(), slot.compressed.size());
}

void write_band(quillo_band_encoder &encoder, const unsigned char *data, size_t length) {
    encoder.sink.band(encoder.sink.text.context);
    ascii85_writer &text = encoder.ascii85.emplace();
    text.set_sink(encoder.sink.text);
    text.put(data, length);
    encoder.written += text.finish();
}

void collect_band(void *owner, pool_task *task) {
    auto &encoder = *static_cast<quillo_band_encoder *>(owner);
    band_slot &slot = *static_cast<band_slot *>(task);
    // The bound libdeflate gave is always enough: 0 cannot happen.
    if (slot.compressed_used == 0) encoder.failed = true;
    if (encoder.failed) return;
    if (encoder.early) {
        // Room was checked before the band was collected.
        std::memcpy(encoder.held.get() + encoder.held_used, slot.compressed.data(), slot.compressed_used);
        encoder.held_used += slot.compressed_used;
        encoder.held_ends.push_back(encoder.held_used);
        return;
    }
    write_band(encoder, slot.compressed.data(), slot.compressed_used);
}

// Buffers and a compressor for one slot; false, with the reason, when the
// memory is not there.
bool equip(band_slot &slot, const quillo_band_encoder &encoder, int level, quillo_encode_failure &failure) {
    size_t input = encoder.band_rows * (encoder.rows.row_bytes + 1);
    slot.compressor = libdeflate_alloc_compressor(level);
    if (!slot.compressor) {
        failure.no_compressor = true;
        return false;
    }
    size_t bound = libdeflate_zlib_compress_bound(slot.compressor, input);
    size_t wanted = 0;
    try {
        wanted = input;
        slot.filtered.resize(input);
        slot.predictor.emplace(encoder.rows.row_bytes, encoder.bytes_per_pixel);
        wanted = bound;
        slot.compressed.resize(bound);
    } catch (const std::bad_alloc &) {
        failure.items = 1;
        failure.size = wanted;
        return false;
    }
    return true;
}

}   // namespace

namespace {

// Bands of `rows` with the predictors of `bytes_per_pixel`: the slots,
// each equipped, for up to `threads` threads. Null, with the reason, when
// the memory is not there.
quillo_band_encoder_ptr open_banded(const quillo_rows &rows, int bytes_per_pixel, int threads,
                                    quillo_encode_failure &reason) {
    quillo_band_encoder_ptr encoder(new quillo_band_encoder);
    encoder->rows = rows;
    encoder->bytes_per_pixel = bytes_per_pixel;
    encoder->band_rows = quillo_band_bytes / (rows.row_bytes + 1);
    encoder->bands = (static_cast<size_t>(rows.rows) + encoder->band_rows - 1) / encoder->band_rows;
    encoder->bands = std::max<size_t>(encoder->bands, 1);   // no rows: one empty band
    // No more threads than bands, and no more than the ring keeps busy.
    encoder->threads = static_cast<int>(std::min(static_cast<size_t>(std::max(threads, 1)), encoder->bands));
    int ring = ring_size_for(encoder->threads);
    encoder->threads = std::min(encoder->threads, ring);
    try {
        for (int i = 0; i < ring; i++) {
            encoder->slots.push_back(std::make_unique<band_slot>());
            encoder->slots.back()->run = run_band;
            encoder->slots.back()->encoder = encoder.get();
            encoder->tasks.push_back(encoder->slots.back().get());
        }
    } catch (const std::bad_alloc &) {
        reason.items = 1;
        reason.size = sizeof(band_slot);
        return nullptr;
    }
    // Bands go to the slots in turn from the first: only the slots that
    // some band reaches are equipped.
    size_t used = std::min<size_t>(static_cast<size_t>(ring), encoder->bands);
    for (size_t i = 0; i < used; i++)
        if (!equip(*encoder->slots[i], *encoder, photo_level, reason)) return nullptr;
    try {
        encoder->ascii85.emplace();
    } catch (const std::bad_alloc &) {
        reason.items = 1;
        reason.size = sizeof(ascii85_writer);
        return nullptr;
    }
    job_ring_setup(encoder->ring, encoder->threads, encoder->tasks.data(), collect_band, encoder.get());
    encoder->ring_set_up = true;
    return encoder;
}

size_t band_end(const quillo_band_encoder &encoder, size_t band) {
    return std::min((band + 1) * encoder.band_rows, static_cast<size_t>(encoder.rows.rows));
}

// Bands as quillo_open_bands would make them of the whole rows: the plan
// is made of the whole image, which is only there once decoded.
bool banded_plan(const quillo_rows &rows, quillo_flate_plan *plan) {
    *plan = quillo_plan_flate(rows);
    return plan->bytes_per_pixel > 0 && rows.row_bytes + 1 <= quillo_band_bytes;
}

}   // namespace

quillo_band_encoder_ptr quillo_open_bands(const quillo_rows &rows, int threads, quillo_encode_failure *failure) {
    quillo_encode_failure reason;
    quillo_flate_plan plan;
    // Flat images stay one zlib stream at its best level: its blocks span
    // megabytes of their long runs, which bands would cut short. So do
    // predicted rows too long for a band. Either streams in fixed memory.
    if (!banded_plan(rows, &plan)) {
        quillo_band_encoder_ptr encoder(new quillo_band_encoder);
        encoder->rows = rows;
        encoder->bytes_per_pixel = plan.bytes_per_pixel;
        quillo_rows stream = rows;
        stream.bytes_per_pixel = plan.bytes_per_pixel;
        encoder->whole = quillo_open_flate(stream, plan.zlib_level, &reason);
        if (failure) *failure = reason;
        return encoder->whole ? std::move(encoder) : nullptr;
    }
    quillo_band_encoder_ptr encoder = open_banded(rows, plan.bytes_per_pixel, threads, reason);
    if (failure) *failure = reason;
    return encoder;
}

quillo_band_encoder_ptr quillo_open_early_bands(const quillo_rows &rows, int threads, size_t most_held) {
    if (threads < 2 || rows.bytes_per_pixel <= 0 || rows.row_bytes + 1 > quillo_band_bytes) return nullptr;
    quillo_encode_failure reason;
    quillo_band_encoder_ptr encoder = open_banded(rows, rows.bytes_per_pixel, threads, reason);
    if (!encoder || encoder->bands < 2 || encoder->threads < 2) return nullptr;
    size_t slots = 0;
    for (const auto &slot : encoder->slots)
        if (slot->compressor) slots += slot->filtered.size() + slot->compressed.size() + libdeflate_compressor_bytes;
    if (slots >= quillo_band_early_bytes) return nullptr;
    size_t held_bytes = std::min(most_held, quillo_band_early_bytes - slots);
    // Without the memory to hold bands there is nothing to gain. From
    // malloc, which, unlike new, never calls the program's handler that
    // ends the run when memory is short: the page must go on without them.
    encoder->held.reset(static_cast<unsigned char *>(std::malloc(std::max<size_t>(held_bytes, 1))));
    if (!encoder->held) return nullptr;
    encoder->held_bytes = held_bytes;
    try {
        encoder->held_ends.reserve(encoder->bands);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    encoder->early = true;
    // The rows first, which the decoder is about to write; the held bands
    // after, which fill only as the bands come back. The pool's stop, in
    // the encoder's end, waits for it before any of it can go.
    encoder->pages.run = make_pages;
    encoder->pages.ranges[0] = {rows.pixels, rows.row_bytes * static_cast<size_t>(rows.rows)};
    encoder->pages.ranges[1] = {encoder->held.get(), held_bytes};
    work_pool_submit(encoder->ring.pool, &encoder->pages, 1);
    encoder->pages_handed_out = true;
    return encoder;
}

void quillo_bands_rows_ready(quillo_band_encoder &encoder, size_t rows) {
    encoder.rows_ready = rows;
    if (!encoder.early || encoder.early_dropped || encoder.held_full || encoder.next_band >= encoder.bands) return;
    if (rows < band_end(encoder, encoder.next_band)) return;
    if (!encoder.early_checked) {
        // The first band tells whether the image is likely to go in bands;
        // if not, none is begun. The page still decides from the whole.
        encoder.early_checked = true;
        quillo_rows first = encoder.rows;
        first.rows = static_cast<int>(band_end(encoder, 0));
        quillo_flate_plan plan;
        if (!banded_plan(first, &plan) || plan.bytes_per_pixel != encoder.bytes_per_pixel) {
            encoder.early_dropped = true;
            return;
        }
    }
    job_ring &ring = encoder.ring;
    while (pool_task *task = job_ring_done_oldest(ring)) {
        if (encoder.held_used + static_cast<band_slot *>(task)->compressed_used > encoder.held_bytes) {
            // The rest wait for the page.
            encoder.held_full = true;
            return;
        }
        job_ring_collect_oldest(ring);
    }
    // One thread is the decoder's: as many bands in flight as the others
    // can take keeps it from waiting for a core.
    int in_flight = std::min(ring.size, std::max(encoder.threads - 1, 1));
    while (encoder.next_band < encoder.bands && ring.in_flight < in_flight &&
           rows >= band_end(encoder, encoder.next_band)) {
        auto *slot = static_cast<band_slot *>(job_ring_next(ring));
        slot->band = encoder.next_band++;
        job_ring_hand_out(ring);
    }
}

bool quillo_bands_fit(const quillo_band_encoder &encoder, const quillo_rows &rows) {
    if (!encoder.early || encoder.early_dropped || encoder.spent) return false;
    if (rows.pixels != encoder.rows.pixels || rows.row_bytes != encoder.rows.row_bytes ||
        rows.rows != encoder.rows.rows || rows.bytes_per_pixel != encoder.rows.bytes_per_pixel ||
        encoder.rows_ready != static_cast<size_t>(rows.rows))
        return false;
    quillo_flate_plan plan;
    return banded_plan(rows, &plan) && plan.bytes_per_pixel == encoder.bytes_per_pixel;
}

size_t quillo_band_count(const quillo_band_encoder &encoder) { return encoder.whole ? 1 : encoder.bands; }

int quillo_band_predictor(const quillo_band_encoder &encoder) { return encoder.bytes_per_pixel; }

size_t quillo_run_bands(quillo_band_encoder &encoder, quillo_band_sink sink, quillo_encode_failure *failure) {
    encoder.spent = true;
    if (encoder.whole) {
        sink.band(sink.text.context);
        return quillo_run_encoder(*encoder.whole, sink.text, failure);
    }
    encoder.sink = sink;
    // Held bands first, in order; those still in the ring follow them.
    if (encoder.early) {
        encoder.early = false;
        size_t from = 0;
        for (size_t end : encoder.held_ends) {
            write_band(encoder, encoder.held.get() + from, end - from);
            from = end;
        }
        if (encoder.pages_handed_out) work_pool_wait(encoder.ring.pool, &encoder.pages);
        encoder.held.reset();
    }
    job_ring &ring = encoder.ring;
    for (; encoder.next_band < encoder.bands && !encoder.failed; encoder.next_band++) {
        auto *slot = static_cast<band_slot *>(job_ring_next(ring));
        slot->band = encoder.next_band;
        job_ring_submit(ring, false);
    }
    job_ring_finish(ring);
    work_pool_stop(ring.pool);
    encoder.ring_set_up = false;
    if (encoder.failed) {
        if (failure) failure->zlib_status = -1;
        return 0;
    }
    if (failure) *failure = {};
    return encoder.written;
}
