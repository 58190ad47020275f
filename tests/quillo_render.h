// Test helpers for quillo's PostScript: capture what quillo writes, render it
// with Ghostscript and look at the pixels.
#pragma once

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "decoded_image.h"
#include "plot.h"
#include "quillo.h"
#include "run_program.h"
#include "zem.h"

// Everything the callback draws on a page made for it.
inline std::string capture_output(const std::function<void(quillo_page &)> &draw) {
    static int serial = 0;
    std::string path = scratch_dir() + "/capture" + std::to_string(serial++) + ".ps";
    zem_file *file = zem_open(path.c_str(), "w");
    if (!file) return "";
    {
        quillo_page page(file);
        draw(page);
    }
    zem_close(file);
    return read_file(path);
}

struct picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Pixel (column, row) with row 0 at the top of the page; -1s off the page.
    std::vector<int> at(int column, int row) const {
        if (column < 0 || row < 0 || column >= width || row >= height) return {-1, -1, -1};
        size_t i = 3 * (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column));
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

struct rendering {
    std::vector<picture> pages;
    std::string messages;   // Ghostscript's standard output and error
    int status = -1;
};

inline bool read_ppm(const std::string &data, picture &page) {
    // The header: "P6", width, height, maximum value, each possibly after
    // comment lines, then one blank before the pixels.
    size_t at = 2;
    int fields[3] = {0, 0, 0};
    if (data.compare(0, 2, "P6") != 0) return false;
    for (int &field : fields) {
        while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#'))
            at = data[at] == '#' ? data.find('\n', at) : at + 1;
        if (at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[at]))) return false;
        while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])))
            field = field * 10 + (data[at++] - '0');
    }
    page.width = fields[0];
    page.height = fields[1];
    size_t start = at + 1, size = 3 * static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
    if (fields[2] != 255 || data.size() < start + size) return false;
    page.rgb.assign(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(start + size));
    return true;
}

// Renders every page of the document at `dpi` into 24-bit pixels.
inline rendering render(const std::string &document, int dpi) {
    static int serial = 0;
    std::string base = scratch_dir() + "/render" + std::to_string(serial++);
    write_file(base + ".ps", document);
    program_result run =
        run_program("/usr/bin/gs", {"-dSAFER", "-dBATCH", "-dNOPAUSE", "-q", "-sDEVICE=ppmraw",
                                    "-r" + std::to_string(dpi), "-sOutputFile=" + base + "_%d.ppm", base + ".ps"});
    rendering result;
    result.messages = run.out + run.err;
    result.status = run.status;
    for (int n = 1;; n++) {
        std::string data = read_file(base + "_" + std::to_string(n) + ".ppm");
        picture page;
        if (data.empty() || !read_ppm(data, page)) break;
        result.pages.push_back(std::move(page));
    }
    return result;
}

inline const zem_paper a4_paper = zem_a4_paper;
inline const int white_page[3] = {255, 255, 255};

// A portrait A4 page with the origin at the lower left corner of the sheet.
inline void begin_plain_page(quillo_page &page, int last_layer_overlay = 0) {
    quillo_plot_begin(page, 0, last_layer_overlay, 1, 0, 0, 1, 1, 1, 3, 1, &a4_paper, white_page, "quillo test");
}

// A raster struct over test-owned pixels.
inline quillo_raster make_raster(int width, int height, int depth, std::vector<unsigned char> &pixels) {
    quillo_raster raster = quillo_empty_raster();
    raster.width = width;
    raster.height = height;
    raster.layout = depth == 1 ? quillo_bits : depth == 8 ? quillo_grey : quillo_rgb;
    raster.depth = depth;
    raster.row_bytes = quillo_row_bytes(width, depth);
    pixels.resize(raster.row_bytes * static_cast<size_t>(height));
    raster.pixels = pixels.data();
    return raster;
}
