// ASCII85 text in lines of at most 251 characters, none starting with '%',
// ending with "~>" and a newline, handed to a sink in pieces. Internal to
// quillo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encode_internal.h"

class ascii85_writer {
public:
    ascii85_writer() = default;
    ascii85_writer(const ascii85_writer &) = delete;
    ascii85_writer &operator=(const ascii85_writer &) = delete;

    void set_sink(quillo_sink sink) { sink_ = sink; }

    void put(const unsigned char *data, size_t length) {
        while (pending_count_ > 0 && pending_count_ < 4 && length > 0) {
            pending_[pending_count_++] = *data++;
            length--;
        }
        if (pending_count_ == 4) {
            put_group(load(pending_));
            pending_count_ = 0;
        }
        for (; length >= 4; data += 4, length -= 4) put_group(load(data));
        while (length-- > 0) pending_[pending_count_++] = *data++;
    }

    size_t finish() {
        if (used_ > capacity - 32) flush();   // room for the last group and the end
        if (pending_count_ > 0) {
            std::memset(pending_ + pending_count_, 0, static_cast<size_t>(4 - pending_count_));
            char digits[5];
            spell(load(pending_), digits);
            for (int i = 0; i <= pending_count_; i++) put_char(digits[i]);
            pending_count_ = 0;
        }
        // The end marker is one token: never broken over two lines.
        if (column_ + 2 > line_length) {
            buffer_[used_++] = '\n';
            column_ = 0;
        }
        put_char('~');
        put_char('>');
        buffer_[used_++] = '\n';
        flush();
        return total_;
    }

private:
    static constexpr int line_length = 250;   // DSC allows 255
    static constexpr size_t capacity = 1 << 16;
    // put_group flushes with 16 bytes to go, finish with 32: a group, a
    // newline and a blank before a '%' always fit.
    static_assert(capacity > 32 && line_length + 2 <= 255);

    static uint32_t load(const unsigned char *p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    static void spell(uint32_t tuple, char *digits) {
        for (int i = 4; i >= 0; i--) {
            digits[i] = static_cast<char>('!' + tuple % 85);
            tuple /= 85;
        }
    }
    void put_group(uint32_t tuple) {
        if (used_ > capacity - 16) flush();
        if (tuple == 0) {
            put_char('z');
            return;
        }
        char digits[5];
        spell(tuple, digits);
        if (column_ > 0 && column_ + 5 <= line_length) {
            std::memcpy(buffer_ + used_, digits, 5);
            used_ += 5;
            column_ += 5;
            return;
        }
        for (char c : digits) put_char(c);
    }
    void put_char(char c) {
        if (column_ == line_length) {
            buffer_[used_++] = '\n';
            column_ = 0;
        }
        // A line starting with '%' could read as a DSC comment; the decoder
        // skips the blank.
        if (column_ == 0 && c == '%') {
            buffer_[used_++] = ' ';
            column_++;
        }
        buffer_[used_++] = c;
        column_++;
    }
    void flush() {
        if (used_ > 0) sink_.write(sink_.context, buffer_, used_);
        total_ += used_;
        used_ = 0;
    }

    quillo_sink sink_{};
    char buffer_[capacity];
    size_t used_ = 0, total_ = 0;
    int column_ = 0;
    unsigned char pending_[4] = {};
    int pending_count_ = 0;
};
