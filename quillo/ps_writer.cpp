// The PostScript page writer: the document's header, prolog and setup, the
// layers, pen, rectangles, comments and time stamp, and the images.
//
// Image data is ASCII85 of Flate (PNG predictors for grey and colour), read
// at language level 3, in bands compressed on their own (band_encode.h)
// and read in turn as one image, so that no seam can show. The compressed
// data of a buffer (and of its mask) is written once per layer, kept by
// the interpreter in ReusableStreamDecode files and decompressed again for
// each copy, so nx*ny copies cost one copy's bytes and one compression. A JPEG goes as its own compressed data
// (the decoder has left its metadata out) in ASCII85, read by the DCT
// filter, kept the same way.
//
// Transparency: a mask makes a masked image (ImageType 3, the mask's data
// beside the image's), a colour key an image with a masking colour
// (ImageType 4), and a stencil an imagemask.
#include <cmath>
#include <ctime>
#include <string>

#include "band_encode.h"
#include "encode_internal.h"
#include "page_internal.h"
#include "page_writer.h"
#include "ps_text.h"

namespace {

// Every page has its prolog section; the procedures that draw images are
// defined by the layer that draws them, so a page holds only the procedures
// it uses and an overlay never relies on the layer below.
constexpr std::string_view prolog = "%%BeginProlog\n%%EndProlog\n";

bool is_white(const int *rgb) { return rgb[0] >= 255 && rgb[1] >= 255 && rgb[2] >= 255; }

std::string creation_date() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    constexpr size_t date_text_size = 64;   // "2026-12-16T16:37:39" with room to spare
    char text[date_text_size];
    if (!localtime_r(&now, &local) || !std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local)) return "?";
    return text;
}

// The data of a buffer written into the page.
void write_to_page(void *context, const char *text, size_t length) {
    quillo_page_write(*static_cast<quillo_page *>(context), {text, length});
}

void encoding_failed(quillo_page &page, const quillo_encode_failure &failure) {
    if (failure.no_compressor)
        quillo_page_fail(page, "Could not allocate memory for the image data's compressor");
    else if (failure.items > 0)
        quillo_page_fail(page, "Could not allocate memory for %zu items of %zu bytes", failure.items, failure.size);
    else
        quillo_page_fail(page, "Could not compress the image data (zlib error %d)", failure.zlib_status);
}

// The procedures the layer's images use, defined by its first image:
//   Qdef:  /name Qdef <ASCII85 data>~>   keeps the data for repeated use
//   Qsrc:  data params Qsrc -> Flate filter over the data from its start
void define_procedures(quillo_page &page) {
    if (page.image_procedures) return;
    page.image_procedures = true;
    quillo_page_write(page, "/Qdef { currentfile /ASCII85Decode filter /ReusableStreamDecode filter def } bind def\n"
                            "/Qsrc { exch dup 0 setfileposition exch /FlateDecode filter } bind def\n");
}

// Data in bands, each a zlib stream of its own, read in turn as one
// image's data, defined by the layer's first image in bands:
//   /name [ Qband <ASCII85 band>~> Qband <ASCII85 band>~> ... ] def
//   Qbands: bands params Qbands -> procedure that reads the bands from the first
// The procedure's state is [bands next-band filter params buffer]; Qnext
// puts the next band's filter in it (null after the last), Qread gives the
// next string of data (() at the end).
void define_band_procedures(quillo_page &page) {
    if (page.band_procedures) return;
    page.band_procedures = true;
    quillo_page_write(
        page, "/Qband { currentfile /ASCII85Decode filter /ReusableStreamDecode filter } bind def\n"
              "/Qnext { dup 1 get 1 index 0 get length lt { dup dup 0 get 1 index 1 get get\n"
              " dup 0 setfileposition 1 index 3 get /FlateDecode filter 2 exch put\n"
              " dup 1 2 copy get 1 add put } { dup 2 null put } ifelse } bind def\n"
              "/Qread { { dup 2 get dup null eq { pop pop () exit } if 1 index 4 get readstring pop\n"
              " dup length 0 gt { exch pop exit } if pop Qnext } loop } bind def\n"
              "/Qbands { [ 3 1 roll 0 null 3 -1 roll 65536 string ] Qnext [ exch /Qread cvx ] cvx } bind def\n");
}

// Each band's text on the lines after a "Qband" of its own.
void start_band(void *context) { quillo_page_write(*static_cast<quillo_page *>(context), "Qband\n"); }
void start_stream(void *) {}

// The rows' data, written into the page the first time the layer draws
// them. The encoder is set up first: once it is, nothing can fail for want
// of memory, and what the page held back goes out ahead of the data. Null
// when the data could not be compressed.
const quillo_defined_image *define_data(quillo_page &page, const quillo_image_rows &rows) {
    const quillo_identity *identity = rows.raster->identity.get();
    for (const quillo_defined_image &image : page.images)
        if (image.identity.get() == identity && image.bytes == rows.bytes && image.width == rows.width &&
            image.height == rows.height && image.bits == rows.bits && image.row_bytes == rows.row_bytes)
            return &image;
    quillo_encode_failure failure;
    quillo_rows source{rows.bytes, rows.row_bytes, rows.height, rows.level_bytes};
    // Bands begun while the file was decoded are finished here when they
    // are the ones this page would make.
    quillo_band_encoder_ptr opened;
    quillo_band_encoder *encoder = rows.raster->early_bands.get();
    if (!encoder || !quillo_bands_fit(*encoder, source)) {
        opened = quillo_open_bands(source, page.threads, &failure);
        encoder = opened.get();
    }
    if (!encoder) {
        encoding_failed(page, failure);
        return nullptr;
    }
    bool banded = quillo_band_count(*encoder) > 1;
    quillo_defined_image image{rows.raster->identity,
                               rows.bytes,
                               rows.width,
                               rows.height,
                               rows.bits,
                               rows.row_bytes,
                               "QD" + std::to_string(++page.data_serial),
                               quillo_band_predictor(*encoder),
                               banded};
    quillo_page_release(page);
    if (banded) define_band_procedures(page);
    quillo_page_write(page, "/" + image.name + (banded ? " [ " : " Qdef\n"));
    if (quillo_run_bands(*encoder, {banded ? start_band : start_stream, {write_to_page, &page}}, &failure) == 0) {
        encoding_failed(page, failure);
        return nullptr;
    }
    if (banded) quillo_page_write(page, "] def\n");
    page.images.push_back(std::move(image));
    return &page.images.back();
}

// The entries of an image dictionary for `rows` of `bits` a sample, drawn
// upright into the unit square, its data from the page; "" when the data
// could not be written.
std::string image_entries(quillo_page &page, const quillo_image_rows &rows, int bits, const std::string &decode) {
    const quillo_defined_image *data = define_data(page, rows);
    if (!data) return "";
    std::string nx = std::to_string(rows.width), ny = std::to_string(rows.height);
    std::string out = "/Width " + nx + " /Height " + ny + " /BitsPerComponent " + std::to_string(bits);
    out += " /Decode [" + decode + "] /ImageMatrix [" + nx + " 0 0 -" + ny + " 0 " + ny + "]\n";
    out += " /DataSource " + data->name + " << ";
    if (data->predictor_step > 0)
        out += "/Predictor 15 /Colors " + std::to_string(data->predictor_step) + " /BitsPerComponent 8 /Columns " + nx +
               " ";
    return out + (data->banded ? ">> Qbands" : ">> Qsrc");
}

// The colour space (or, for a stencil, the colour) an image is drawn in.
std::string colour_setup(const quillo_page_image &image) {
    switch (image.space) {
    case quillo_space_grey: return "/DeviceGray setcolorspace\n";
    case quillo_space_rgb: return "/DeviceRGB setcolorspace\n";
    case quillo_space_indexed: {
        std::string setup = "[/Indexed /DeviceRGB " + std::to_string(image.palette.size() / 3 - 1) + " ";
        quillo_append_string(setup, image.palette);
        return setup + "] setcolorspace\n";
    }
    case quillo_space_stencil: break;
    }
    std::string colour;
    quillo_append_rgb(colour, image.paint);
    return colour + '\n';
}

std::string decode_array(const quillo_page_image &image) {
    // An imagemask paints the samples that decode to 0.
    if (image.space == quillo_space_stencil) return image.paint_set_bits ? "1 0" : "0 1";
    std::string decode;
    for (int component = 0; component < (image.space == quillo_space_rgb ? 3 : 1); component++)
        quillo_append_numbers(decode, {image.decode_low, image.decode_high});
    decode.pop_back();
    return decode;
}

const char *jpeg_colour_space(quillo_jpeg_colours colours) {
    switch (colours) {
    case quillo_jpeg_grey: return "/DeviceGray";
    case quillo_jpeg_rgb: return "/DeviceRGB";
    default: return "/DeviceCMYK";
    }
}

const char *jpeg_decode_array(quillo_jpeg_colours colours) {
    switch (colours) {
    case quillo_jpeg_grey: return "0 1";
    case quillo_jpeg_rgb: return "0 1 0 1 0 1";
    case quillo_jpeg_cmyk: return "0 1 0 1 0 1 0 1";
    default: return "1 0 1 0 1 0 1 0";   // Adobe's CMYK: 0 is full ink
    }
}

// The JPEG's bytes, written into the page the first time the layer draws
// them; the filter reads the data as soon as it is made, so the def
// follows the data.
const quillo_defined_jpeg &define_jpeg(quillo_page &page, const quillo_raster &raster) {
    for (const quillo_defined_jpeg &jpeg : page.jpegs)
        if (jpeg.identity == raster.identity && jpeg.bytes == raster.jpeg && jpeg.length == raster.jpeg_bytes)
            return jpeg;
    quillo_defined_jpeg jpeg{raster.identity, raster.jpeg, raster.jpeg_bytes,
                             "QJ" + std::to_string(++page.jpeg_serial)};
    quillo_encoder_ptr encoder = quillo_open_ascii85(raster.jpeg, raster.jpeg_bytes);
    // Nothing can fail from here on: what the page held back goes out.
    quillo_page_release(page);
    quillo_page_write(page, "/" + jpeg.name + " currentfile /ASCII85Decode filter /ReusableStreamDecode filter\n");
    quillo_run_encoder(*encoder, {write_to_page, &page});
    quillo_page_write(page, "def\n");
    page.jpegs.push_back(std::move(jpeg));
    return page.jpegs.back();
}

}   // namespace

void quillo_write_document(quillo_page &page, const quillo_document &document) {
    const zem_paper &paper = document.sheet;
    std::string out = "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 ";
    out += std::to_string(static_cast<long>(std::ceil(paper.width))) + " ";
    out += std::to_string(static_cast<long>(std::ceil(paper.height))) + "\n";
    if (paper.width != std::ceil(paper.width) || paper.height != std::ceil(paper.height)) {
        out += "%%HiResBoundingBox: 0 0 ";
        quillo_append_numbers(out, {paper.width, paper.height});
        out.back() = '\n';
    }
    out += "%%Title: " + quillo_comment_text(document.title, 200) + "\n";
    out += "%%Creator: ZEM quillo\n";
    out += "%%CreationDate: " + creation_date() + "\n";
    out += "%%LanguageLevel: 3\n";
    out += "%%DocumentData: Clean7Bit\n";
    out += document.portrait ? "%%Orientation: Portrait\n" : "%%Orientation: Landscape\n";
    out += "%%Pages: 1\n%%EndComments\n";
    out += prolog;
    // A device that cannot take the paper size or the copies still prints.
    out += "%%BeginSetup\nmark { << /PageSize [";
    quillo_append_numbers(out, {paper.width, paper.height});
    out.back() = ']';
    if (document.copies > 1) out += " /NumCopies " + std::to_string(document.copies);
    out += " >> setpagedevice } stopped cleartomark\n%%EndSetup\n";
    out += "%%Page: 1 1\n%%BeginPageSetup\n";
    if (!is_white(document.page_rgb)) {
        out += "gsave ";
        quillo_append_rgb(out, document.page_rgb);
        out += "clippath fill grestore\n";
    }
    if (!document.portrait) {
        quillo_append_numbers(out, {paper.width, 0});
        out += "translate 90 rotate\n";
    }
    out += "/QPageMatrix matrix currentmatrix def\n%%EndPageSetup\n";
    quillo_page_write(page, out);
}

void quillo_write_layer(quillo_page &page, const quillo_layer &layer) {
    std::string out = "%% Layer: " + quillo_comment_text(layer.title, 200) + "\n";
    if (layer.dx != 0 || layer.dy != 0) {
        quillo_append_numbers(out, {layer.dx, layer.dy});
        out += "translate\n";
    }
    // Everything else the layer sets, its scale first, ends with the layer:
    // the next one starts from exactly the coordinates this one found,
    // moved on by the shift alone.
    out += "gsave\n";
    if (layer.x_scale != 1 || layer.y_scale != 1) {
        quillo_append_numbers(out, {layer.x_scale, layer.y_scale});
        out += "scale\n";
    }
    quillo_append_number(out, layer.pen_width);
    out += " setlinewidth 0 setgray\n";
    quillo_page_write(page, out);
}

void quillo_write_layer_end(quillo_page &page, bool layer_open, bool last_page) {
    std::string out = layer_open ? "grestore\n" : "";
    out += last_page ? "showpage\n%%Trailer\n%%EOF\n" : "%% Layer ends; the page stays open\n";
    quillo_page_write(page, out);
}

void quillo_write_pen(quillo_page &page, double width, const int *rgb) {
    std::string out;
    quillo_append_number(out, width);
    out += " setlinewidth ";
    quillo_append_rgb(out, rgb);
    out.back() = '\n';
    quillo_page_write(page, out);
}

void quillo_write_rectangle(quillo_page &page, double x, double y, double width, double height, const int *fill,
                            bool outline) {
    std::string corners;
    quillo_append_numbers(corners, {x, y, width, height});
    std::string out;
    if (fill) {
        out += "gsave ";
        quillo_append_rgb(out, fill);
        out += corners + "rectfill grestore\n";
    }
    if (outline) out += corners + "rectstroke\n";
    quillo_page_write(page, out);
}

void quillo_write_comment(quillo_page &page, std::string_view text) {
    // Long texts go on several comment lines; DSC lines stay under 256.
    constexpr size_t line_length = 200;
    std::string out;
    do {
        std::string_view line = text.substr(0, line_length);
        text.remove_prefix(line.size());
        out += "% " + quillo_comment_text(line, line_length) + "\n";
    } while (!text.empty());
    quillo_page_write(page, out);
}

// A black box with the family's name, a white one with the date and time,
// then the label, drawn in the page's own coordinates (points, after the
// orientation turn, before any origin shift or scale).
void quillo_write_time_stamp(quillo_page &page, std::string_view when, std::string_view label) {
    std::string out = "18 18 translate /Helvetica-Bold findfont 8 scalefont setfont\n"
                      "/Qw (ZEM) stringwidth pop 6 add def 0 setgray 0 0 Qw 12 rectfill\n"
                      "1 setgray 3 3.5 moveto (ZEM) show /Helvetica findfont 8 scalefont setfont\n/Qd ";
    quillo_append_string(out, when);
    out += " def\n/Qv Qd stringwidth pop 6 add def 1 setgray Qw 0 Qv 12 rectfill\n"
           "0 setgray 0.25 setlinewidth Qw 0 Qv 12 rectstroke Qw 3 add 3.5 moveto Qd show\n";
    if (!label.empty()) {
        out += "/Helvetica findfont 7 scalefont setfont Qw Qv add 4 add 3.5 moveto ";
        quillo_append_string(out, label);
        out += " show\n";
    }
    quillo_page_write(page, "gsave QPageMatrix setmatrix\n");
    quillo_page_write(page, out);
    quillo_page_write(page, "grestore\n");
}

bool quillo_write_image(quillo_page &page, const quillo_page_image &image) {
    define_procedures(page);
    // Both data definitions go before the drawing that reads them.
    std::string entries = image_entries(page, image.data, image.bits, decode_array(image));
    if (entries.empty()) return false;
    std::string mask_entries;
    if (image.mask) {
        mask_entries = image_entries(page, *image.mask, 1, "1 0");
        if (mask_entries.empty()) return false;
    }
    std::string out = "gsave ";
    quillo_append_numbers(out, {image.x, image.y});
    out += "translate ";
    quillo_append_numbers(out, {image.width, image.height});
    out += "scale\n" + colour_setup(image);
    if (!mask_entries.empty()) {
        out += "<< /ImageType 3 /InterleaveType 3\n /DataDict << /ImageType 1 " + entries + " >>\n";
        out += " /MaskDict << /ImageType 1 " + mask_entries + " >> >> ";
    } else if (image.key_components > 0) {
        out += "<< /ImageType 4 /MaskColor [";
        for (int c = 0; c < image.key_components; c++) {
            if (c > 0) out += ' ';
            out += std::to_string(image.key[c]);
        }
        out += "] " + entries + " >> ";
    } else {
        out += "<< /ImageType 1 " + entries + " >> ";
    }
    quillo_page_write(page, out + (image.space == quillo_space_stencil ? "imagemask" : "image") + " grestore\n");
    return true;
}

void quillo_write_jpeg(quillo_page &page, const quillo_page_jpeg &jpeg) {
    const quillo_defined_jpeg &data = define_jpeg(page, *jpeg.raster);
    std::string out = "gsave ";
    quillo_append_numbers(out, {jpeg.x, jpeg.y});
    out += "translate ";
    quillo_append_numbers(out, {jpeg.width, jpeg.height});
    out += "scale\n" + std::string(jpeg_colour_space(jpeg.colours)) + " setcolorspace\n<< /ImageType 1 /Width ";
    quillo_append_numbers(out, {jpeg.stored_width});
    out += "/Height ";
    quillo_append_numbers(out, {jpeg.stored_height});
    out += "/BitsPerComponent 8 /Decode [" + std::string(jpeg_decode_array(jpeg.colours)) + "] /ImageMatrix [";
    const double *m = jpeg.matrix;
    quillo_append_numbers(out, {m[0], m[1], m[2], m[3], m[4], m[5]});
    out += "]\n /DataSource " + data.name + " dup 0 setfileposition /DCTDecode filter >> image grestore\n";
    quillo_page_write(page, out);
}
