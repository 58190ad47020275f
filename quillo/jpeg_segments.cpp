// The walk over a JPEG's segments that leaves only what decoding needs.
//
// The colours of three-component data are decided, by libjpeg and by a
// PostScript interpreter's DCT filter alike, from JFIF's APP0 and Adobe's
// APP14 as they stand before the first scan (then from the components'
// names): those two are kept, trimmed to the fields that are read, so the
// data decodes as the file did. An ICC profile is not kept: the page draws
// the samples in the device's own colours, as for every format.
#include "jpeg_segments.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char marker_rst0 = 0xd0, marker_rst7 = 0xd7, marker_soi = 0xd8, marker_eoi = 0xd9, marker_sos = 0xda,
                        marker_dnl = 0xdc, marker_app0 = 0xe0, marker_app1 = 0xe1, marker_app14 = 0xee,
                        marker_app15 = 0xef, marker_com = 0xfe, marker_tem = 0x01;
// The payload of JFIF's APP0 and Adobe's APP14 that a decoder reads.
constexpr size_t jfif_fields = 14, adobe_fields = 12;

bool standalone(unsigned char marker) {
    return marker == marker_soi || marker == marker_eoi || marker == marker_tem ||
           (marker >= marker_rst0 && marker <= marker_rst7);
}
bool is_app(unsigned char marker) { return marker >= marker_app0 && marker <= marker_app15; }

unsigned read_16(const unsigned char *p, bool big) {
    return big ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}
uint32_t read_32(const unsigned char *p, bool big) {
    return big ? uint32_t(read_16(p, true)) << 16 | read_16(p + 2, true)
               : uint32_t(read_16(p + 2, false)) << 16 | read_16(p, false);
}

bool starts_with(const unsigned char *payload, size_t length, const char *text, size_t text_length) {
    return length >= text_length && std::memcmp(payload, text, text_length) == 0;
}
bool is_jfif(const unsigned char *payload, size_t length) {
    return length >= jfif_fields && starts_with(payload, length, "JFIF", 5);
}
bool is_adobe(const unsigned char *payload, size_t length) {
    return length >= adobe_fields && starts_with(payload, length, "Adobe", 5);
}

// The orientation (tag 0x112 of the first directory) of an Exif payload:
// 1 (as stored) when it has none or is damaged.
int exif_orientation(const unsigned char *data, size_t length) {
    if (length < 14) return 1;
    const unsigned char *tiff = data + 6;
    size_t size = length - 6;
    bool big = tiff[0] == 'M';
    if (!(tiff[0] == 'M' && tiff[1] == 'M') && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
    uint32_t directory = read_32(tiff + 4, big);
    if (directory > size - 2) return 1;
    unsigned entries = read_16(tiff + directory, big);
    for (unsigned i = 0; i < entries; i++) {
        size_t at = directory + 2 + 12 * size_t(i);
        if (at + 12 > size) return 1;
        if (read_16(tiff + at, big) == 0x112 && read_16(tiff + at + 2, big) == 3) {
            unsigned value = read_16(tiff + at + 8, big);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// Where the entropy-coded data that starts at `at` ends: at the next
// marker other than a restart, or at the end of the data.
size_t end_of_scan_data(const unsigned char *data, size_t length, size_t at) {
    for (;;) {
        const void *found = std::memchr(data + at, 0xff, length - at);
        if (!found) return length;
        size_t ff = size_t(static_cast<const unsigned char *>(found) - data), next = ff + 1;
        while (next < length && data[next] == 0xff) next++;   // fill bytes
        if (next >= length) return length;
        if (data[next] != 0 && !(data[next] >= marker_rst0 && data[next] <= marker_rst7)) return next - 1;
        at = next + 1;
    }
}

// One segment: its marker at `start` (fill bytes before it skipped), its
// payload and its end. `whole` is false when the data ends inside it.
struct segment {
    unsigned char marker;
    size_t start, payload, end;
    bool whole;
};

segment segment_at(const unsigned char *data, size_t length, size_t at) {
    while (at + 1 < length && data[at + 1] == 0xff) at++;
    segment s{at + 1 < length ? data[at + 1] : static_cast<unsigned char>(0), at, at + 2, at + 2, at + 1 < length};
    if (!s.whole || standalone(s.marker)) return s;
    if (at + 4 > length) return {s.marker, at, length, length, false};
    size_t declared = size_t(data[at + 2]) << 8 | data[at + 3];
    s.payload = at + 4;
    // A length below 2 is an error in the segments a decoder reads; in
    // those it passes over, it passes over nothing.
    bool passed_over = is_app(s.marker) || s.marker == marker_com || s.marker == marker_dnl;
    s.end = at + 2 + (declared < 2 && passed_over ? 2 : declared);
    s.whole = (declared >= 2 || passed_over) && s.end <= length;
    return s;
}

// The last Adobe APP14 before the first scan: the one a decoder goes by.
size_t last_adobe(const unsigned char *data, size_t length) {
    size_t found = SIZE_MAX;
    for (size_t at = 2; at < length && data[at] == 0xff;) {
        segment s = segment_at(data, length, at);
        if (!s.whole || s.marker == marker_sos || s.marker == marker_eoi) break;
        if (s.marker == marker_app14 && is_adobe(data + s.payload, s.end - s.payload)) found = s.start;
        at = s.end;
    }
    return found;
}

}   // namespace

jpeg_walk jpeg_keep_decoding_segments(unsigned char *data, size_t length) {
    jpeg_walk walk{length, 1, 0};
    if (length < 2 || data[0] != 0xff || data[1] != marker_soi) return walk;
    size_t adobe = last_adobe(data, length);
    size_t read = 2, kept = 2;
    bool jfif_kept = false, exif_seen = false, scanned = false;
    auto keep = [&](size_t from, size_t to) {
        std::memmove(data + kept, data + from, to - from);
        kept += to - from;
    };
    // A segment of `fields` payload bytes from `payload`, the rest dropped.
    auto keep_trimmed = [&](unsigned char marker, const unsigned char *payload, size_t fields) {
        unsigned char copy[jfif_fields > adobe_fields ? jfif_fields : adobe_fields];
        std::memcpy(copy, payload, fields);
        if (marker == marker_app0) copy[12] = copy[13] = 0;   // no thumbnail
        unsigned char head[4] = {0xff, marker, 0, static_cast<unsigned char>(fields + 2)};
        std::memcpy(data + kept, head, 4);
        std::memcpy(data + kept + 4, copy, fields);
        kept += 4 + fields;
    };
    while (read < length) {
        if (data[read] != 0xff) {
            // Bytes where a marker belongs: kept for the decoder to report.
            const void *next = std::memchr(data + read, 0xff, length - read);
            size_t to = next ? size_t(static_cast<const unsigned char *>(next) - data) : length;
            keep(read, to);
            read = to;
            continue;
        }
        segment s = segment_at(data, length, read);
        if (!s.whole) {
            keep(s.start, length);
            break;
        }
        const unsigned char *payload = data + s.payload;
        size_t payload_length = s.end - s.payload;
        bool before_scans = !scanned;
        if (s.marker == marker_app0 && before_scans && !jfif_kept && is_jfif(payload, payload_length)) {
            keep_trimmed(s.marker, payload, jfif_fields);
            jfif_kept = true;
        } else if (s.marker == marker_app14 && s.start == adobe) {
            keep_trimmed(s.marker, payload, adobe_fields);
        } else if (s.marker == marker_app1 && before_scans && !exif_seen &&
                   starts_with(payload, payload_length, "Exif\0\0", 6)) {
            walk.orientation = exif_orientation(payload, payload_length);
            exif_seen = true;
        } else if (!is_app(s.marker) && s.marker != marker_com) {
            keep(s.start, s.end);
        }
        read = s.end;
        if (s.marker == marker_eoi) break;   // what follows the image is not the image's
        if (s.marker == marker_sos) {
            walk.scans++;
            scanned = true;
            size_t end = end_of_scan_data(data, length, read);
            keep(read, end);
            read = end;
        }
    }
    walk.length = kept;
    return walk;
}
