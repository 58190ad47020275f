// A JPEG's segments sorted into what decoding needs and what it does not.
// Internal to quillo.
#pragma once

#include <cstddef>

// What the walk over a JPEG's segments found.
struct jpeg_walk {
    size_t length;     // of the data kept, now at the start of the buffer
    int orientation;   // EXIF's 1 to 8, from the first APP1 that is Exif; 1 without one
    size_t scans;      // the scans kept (SOS segments)
};

// Keeps in `data`, moved up in place, only what a decoder reads: the
// frame, the tables, the restart interval, the scans with their data, and
// of the application segments only what decides the colours (JFIF's APP0
// without its thumbnail, Adobe's APP14 the decoder would go by); the EXIF,
// XMP, ICC, comments, other applications' segments and anything after the
// end of the image are left out. What cannot be read as segments (a cut,
// stray bytes) is kept as it stands, for the decoder to find and report.
jpeg_walk jpeg_keep_decoding_segments(unsigned char *data, size_t length);
