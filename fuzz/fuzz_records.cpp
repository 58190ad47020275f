// Arbitrary bytes as a data file, read record by record to the end and
// written back out. The first byte picks the reading mode: ASCII or binary,
// -M and its marker, single precision, the stream buffer size (tiny ones
// cross every refill path), header lines and the output format. The
// reader underneath zem_input is used so that faults, which end a real run,
// are seen here and reading goes on.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "records_internal.h"
#include "streams_internal.h"

namespace {

void write_all(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        ssize_t done = write(fd, data, size);
        if (done <= 0) abort();
        data += done;
        size -= static_cast<size_t>(done);
    }
}

void check(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0], layout = data[1];
    data += 2;
    size -= 2;

    zem_io = {};
    zem_io.multi_segment = mode & 1;
    zem_io.binary_in = (mode >> 1) & 1;
    zem_io.single_in = (mode >> 2) & 1;
    zem_io.segment_marker = (mode >> 3) & 1 ? '#' : '>';
    zem_io.binary_out = (mode >> 4) & 1;
    zem_io.single_out = (mode >> 5) & 1;
    const char *formats[] = {"%.12g", "%.3f", "%10.4e", "%g"};
    strcpy(zem_defaults.number_format, formats[(mode >> 6) & 3]);
    const size_t capacities[] = {2, 3, 8, 64, 4096, ZEM_STREAM_BUFFER};
    size_t capacity = capacities[(layout & 7) % 6];
    int header_lines = (layout >> 3) & 3;
    zem_record_shape shape = {zem_io.binary_in ? 1 + ((layout >> 5) & 7) : 0, zem_io.binary_in != 0};

    int fd = memfd_create("fuzz_records", MFD_CLOEXEC);
    check(fd >= 0);
    write_all(fd, data, size);
    check(lseek(fd, 0, SEEK_SET) == 0);
    zem_file *in = zem_open_fd(fd, false, true, capacity);
    zem_file *out = zem_open_fd(open("/dev/null", O_WRONLY | O_CLOEXEC), true, true, 256);

    char header[16];
    for (int i = 0; i < header_lines; i++) zem_read_line(header, sizeof header, in);

    for (;;) {
        zem_record_shape before = shape;
        zem_record record = zem_read_record(in, &shape);
        if (record.fault == ZEM_FAULT_BAD_XY) continue;
        if (record.status == ZEM_IO_EOF) break;
        if (record.status == ZEM_IO_SEGMENT_HEADER) {
            check(record.count == 0);
            zem_buffer header = {nullptr, 0, 0};
            zem_put_segment_header(&header, shape.columns, record.text, record.length);
            zem_write(out, header.data, header.length);
            zem_buffer_free(&header);
            continue;
        }
        check(record.count >= 1 && shape.known);
        check(!before.known || before.columns == shape.columns);
        check(record.status == 0 ? record.count == shape.columns : record.count != shape.columns);
        // Every promised value must be readable.
        int readable = record.count > shape.columns ? record.count : shape.columns;
        double sum = 0;
        for (int i = 0; i < readable; i++) sum += record.fields[i];
        (void)sum;
        zem_output(out, record.count, record.fields);
    }
    check(zem_close(out) == 0);
    zem_close(in);
    return 0;
}
