// Any bytes as a PNG file, through png_decode and the options' pass:
// refused with a reason, or an image that is whole and consistent (see
// decoder_fuzz.h), and the same when the bytes come as a stream.
#include "decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    decoder_fuzz::run(png_decode, data, size, true);
    return 0;
}
