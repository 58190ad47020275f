// quillo_load_raster: opens the file, tells its format by its first bytes,
// hands it to that format's decoder, then applies the user's options; owns
// the error text and the buffer's release.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "decoded_image.h"
#include "image_decoders.h"
#include "sun_raster.h"

namespace {

// A format and the bytes its files begin with. A file shorter than the
// signature is given to the format whose signature it begins, so that the
// decoder names what is missing.
enum class format_kind { sun_raster, pnm, png, jpeg, tiff };

struct image_format {
    unsigned char signature[8];
    // How many bytes of `signature` count; the zeros that fill up the rest are not compared.
    size_t length;
    format_kind kind;
};

// The first match wins, so the order matters for a file too short to tell formats apart: an empty
// one goes to the first entry.
constexpr image_format formats[] = {
    {{sun_raster_magic[0], sun_raster_magic[1], sun_raster_magic[2], sun_raster_magic[3]}, 4, format_kind::sun_raster},
    {{'P', '1'}, 2, format_kind::pnm},
    {{'P', '2'}, 2, format_kind::pnm},
    {{'P', '3'}, 2, format_kind::pnm},
    {{'P', '4'}, 2, format_kind::pnm},
    {{'P', '5'}, 2, format_kind::pnm},
    {{'P', '6'}, 2, format_kind::pnm},
    {{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, 8, format_kind::png},
    {{0xff, 0xd8, 0xff}, 3, format_kind::jpeg},
    {{'I', 'I', 42, 0}, 4, format_kind::tiff},
    {{'M', 'M', 0, 42}, 4, format_kind::tiff},
};

// The caller calls the result without testing it, so a new format_kind needs its case here as well
// as its row in the table.
image_decoder decoder_of(format_kind kind) {
    switch (kind) {
    case format_kind::sun_raster: return sun_raster_decode;
    case format_kind::pnm: return pnm_decode;
    case format_kind::png: return png_decode;
    case format_kind::jpeg: return jpeg_decode;
    case format_kind::tiff: return tiff_decode;
    }
    return nullptr;
}

const image_format *format_of(std::span<const unsigned char> head) {
    for (const image_format &format : formats) {
        // Only the bytes both sides have are compared: a file holding just "II" matches TIFF on
        // two bytes, and an empty head matches on none.
        size_t compared = std::min(head.size(), format.length);
        if (std::equal(head.begin(), head.begin() + ptrdiff_t(compared), format.signature)) return &format;
    }
    return nullptr;
}

// Lets an early return in quillo_decode_image release whatever buffers a failed decoder had
// already hung on the raster.
struct raster_deleter {
    void operator()(quillo_raster *raster) const { quillo_free(raster); }
};
using raster_ptr = std::unique_ptr<quillo_raster, raster_deleter>;

// What rastplot reads of the header: the loaded image's shape and depth;
// for a Sun rasterfile the rest of its own header too.
raster_header header_of(const quillo_raster &image, std::span<const unsigned char> head) {
    raster_header header{};
    // The magic alone is not enough: the whole header must lie in the peeked bytes, otherwise the
    // fields not set below stay zero.
    if (head.size() >= sun_raster_header_size &&
        std::equal(sun_raster_magic, sun_raster_magic + sizeof sun_raster_magic, head.begin()))
        header = sun_raster_header_of(head.data());
    // These replace the file's own values, since the options may have changed the image: 24-bit
    // RGB under -M is reported with depth 8.
    header.width = image.width;
    header.height = image.height;
    header.depth = image.depth;
    return header;
}

}   // namespace

// Memory for an identity, from zem_memory like the rest of a buffer.
template <class T>
struct quillo_zem_allocator {
    using value_type = T;
    quillo_zem_allocator() = default;
    // allocate_shared rebinds the allocator to its own block type, which needs this conversion.
    template <class U>
    quillo_zem_allocator(const quillo_zem_allocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(zem_memory(nullptr, n, sizeof(T), zem_program_name)); }
    void deallocate(T *block, size_t) { zem_free(block); }
    // The allocator has no state, so a block from one instance can be released by another.
    template <class U>
    bool operator==(const quillo_zem_allocator<U> &) const {
        return true;
    }
};

// The start of each raster, with an identity of its own: black on white, and no colour key.
quillo_raster quillo_empty_raster() {
    quillo_raster image{};
    image.identity = std::allocate_shared<const quillo_identity>(quillo_zem_allocator<quillo_identity>());
    image.foreground[0] = image.foreground[1] = image.foreground[2] = 0;
    image.background[0] = image.background[1] = image.background[2] = 255;
    // -1 means no key; apply_load_options tests key[0] >= 0 before it builds a mask.
    image.key[0] = image.key[1] = image.key[2] = -1;
    return image;
}

bool image_check_size(image_file &file, int64_t width, int64_t height, int depth, int extra_bits) {
    // Checked before the multiplication: with both sides within INT32_MAX and at most 32 bits a
    // pixel in total, the byte count below fits in 64 bits.
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) {
        image_fail(file, "invalid image size %lld x %lld", static_cast<long long>(width),
                   static_cast<long long>(height));
        return false;
    }
    uint64_t row_bits = uint64_t(width) * uint64_t(depth + extra_bits);
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes.
    if ((row_bits + 7) / 8 * uint64_t(height) > image_max_bytes) {
        image_fail(file, "image of %lld x %lld pixels is too large", static_cast<long long>(width),
                   static_cast<long long>(height));
        return false;
    }
    return true;
}

// Returns a raster the caller releases with quillo_free, or null with the reason left in
// `file.error`.
quillo_raster *quillo_decode_image(image_file &file, raster_header *header, const image_load_options &options) {
    // A reason left from before would make image_failed hide the general message below.
    file.error.text[0] = '\0';
    const unsigned char *peeked = nullptr;
    ptrdiff_t got = image_file_peek(file, image_peek_size, &peeked);
    if (got < 0) return nullptr;
    unsigned char head_bytes[image_peek_size];
    // Copied because the header is filled from these bytes only after the decoder has read on
    // through the file.
    std::memcpy(head_bytes, peeked, size_t(got));
    std::span<const unsigned char> head(head_bytes, size_t(got));
    const image_format *format = format_of(head);
    if (!format) {
        image_fail(file, "not a Sun rasterfile, PNG, JPEG, TIFF or PNM image");
        return nullptr;
    }
    // Built in place in zem_memory's block, which is why quillo_free runs the destructor by hand.
    raster_ptr image(new (zem_memory(nullptr, 1, sizeof(quillo_raster), zem_program_name))
                         quillo_raster(quillo_empty_raster()));
    if (!decoder_of(format->kind)(file, options, *image)) {
        if (!image_failed(file)) image_fail(file, "cannot decode the image");
        return nullptr;
    }
    // Before header_of, so that the header describes the image as the options leave it.
    apply_load_options(*image, options);
    if (header) *header = header_of(*image, head);
    return image.release();
}

quillo_raster *quillo_load_raster(const char *file, raster_header *header, int polarity, int monochrome, int colorize,
                                  const int *foreground, const int *background, quillo_error *error, int verbose,
                                  int threads) {
    image_file opened;
    quillo_raster *image = nullptr;
    if (image_file_open(opened, file)) {
        image = quillo_decode_image(opened, header,
                                    {polarity, monochrome, colorize, foreground, background, verbose, threads});
        image_file_close(opened);
    }
    // Copied on success too, when the text is empty.
    if (error) *error = opened.error;
    return image;
}

void quillo_free(quillo_raster *raster) {
    if (!raster) return;
    // Dropped while the buffers still exist; left to the destructor, it would go after they were
    // released.
    raster->early_bands.reset();
    zem_free(raster->pixels);
    zem_free(raster->mask);
    zem_free(raster->jpeg);
    // Releases the members that own something, such as the identity, before the block holding them
    // goes.
    raster->~quillo_raster();
    zem_free(raster);
}
