// Any bytes as a TIFF file, through tiff_decode and the options' pass:
// refused with a reason, or an image that is whole and consistent (see
// decoder_fuzz.h). From a stream the file is read whole first, so the
// stream must give the same image as memory.
#include "decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    decoder_fuzz::run(tiff_decode, data, size, true);
    return 0;
}
