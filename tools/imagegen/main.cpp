// imagegen: draws the panel's twelve pictures, reduces each to its palette
// and writes them as compressed palette images.
//
//   imagegen --out DIR [--face-dir DIR] [--contact DIR] [--dump DIR]
//
// --out      where logo.cpp ... go (graphics/images in the source tree)
// --face-dir where the CMU faces are, for the lettering (Debian's fonts-cmu)
// --contact  a PNG with every picture at twice its size on a checkerboard
// --dump     the palettes and unpacked pixel rows as text, for the tests
//
// The same inputs give the same bytes every run.

#include "pictures.h"
#include "quantise.h"
#include "rgb_image.h"
#include "source_text.h"
#include "tool_options.h"
#include "window_codec.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace imagegen {
namespace {

struct BuiltImage {
    const PictureSpec *spec;
    Quantised q;
    std::vector<std::uint8_t> rows;  // stride x height bytes, as the decoder produces them
    std::vector<std::uint8_t> bytes; // the whole stored image
};

int stride_of(const PictureSpec &s) { return (s.width * s.bits_per_pixel + 7) / 8; }

BuiltImage build_image(const PictureSpec &spec, const std::string &face_dir)
{
    const Picture pic = draw_picture(spec, face_dir);
    if (pic.width != spec.width || pic.height != spec.height)
        throw std::runtime_error(std::string(spec.symbol) + " was drawn at the wrong size");
    const int colours = spec.bits_per_pixel == 4 ? 16 : 64;
    BuiltImage img{&spec, quantise(pic.pixels, colours), {}, {}};

    const int stride = stride_of(spec);
    img.rows.assign(static_cast<std::size_t>(stride) * spec.height, 0);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            std::uint8_t v = img.q.indices[static_cast<std::size_t>(y) * spec.width + x];
            std::uint8_t &b = img.rows[static_cast<std::size_t>(y) * stride + x * spec.bits_per_pixel / 8];
            if (spec.bits_per_pixel == 8)
                b = v;
            else
                b |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
        }

    img.bytes = {static_cast<std::uint8_t>(0x80 | spec.bits_per_pixel),
                 static_cast<std::uint8_t>(spec.width & 0xFF), static_cast<std::uint8_t>(spec.width >> 8),
                 static_cast<std::uint8_t>(spec.height & 0xFF), static_cast<std::uint8_t>(spec.height >> 8),
                 static_cast<std::uint8_t>(colours - 1)};
    for (const assetkit::Rgb &c : img.q.palette) {
        img.bytes.push_back(c.b); // stored blue, green, red
        img.bytes.push_back(c.g);
        img.bytes.push_back(c.r);
    }
    const std::vector<std::uint8_t> packed = window_compress(img.rows);
    if (window_decompress(packed, img.rows.size()) != img.rows)
        throw std::runtime_error(std::string(spec.symbol) + " does not survive its own compression");
    img.bytes.insert(img.bytes.end(), packed.begin(), packed.end());
    return img;
}

std::string image_source(const BuiltImage &img)
{
    const PictureSpec &s = *img.spec;
    char buf[256];
    std::string out;
    std::snprintf(buf, sizeof buf, "// %s.\n// %d x %d pixels, %d bits per pixel, %d colours, compressed.\n",
                  std::string(s.description).c_str(), s.width, s.height, s.bits_per_pixel,
                  s.bits_per_pixel == 4 ? 16 : 64);
    out += buf;
    out += "// Written by tools/imagegen: regenerate it rather than edit it.\n\n";
    // The shared declarations come first, so that one which states a size
    // (an image that the firmware copies into a fixed buffer) is checked
    // against the data by the compiler.
    out += "#include \"graphics/assets.h\"\n\n";
    out += "extern const unsigned char " + std::string(s.symbol) + "[];\n\n";
    std::snprintf(buf, sizeof buf, "const unsigned char %s[%zu] = {\n", std::string(s.symbol).c_str(),
                  img.bytes.size());
    out += buf;
    const std::size_t header = 6, palette_end = header + 3 * img.q.palette.size();
    std::snprintf(buf, sizeof buf, "    // format 0x%02X, %d x %d, %zu palette entries\n", img.bytes[0], s.width,
                  s.height, img.q.palette.size());
    out += buf;
    out += assetkit::format_bytes({img.bytes.begin(), img.bytes.begin() + header});
    out += "    // palette: blue, green, red\n";
    out += assetkit::format_bytes({img.bytes.begin() + header, img.bytes.begin() + static_cast<long>(palette_end)});
    out += "    // pixel rows, compressed\n";
    out += assetkit::format_bytes({img.bytes.begin() + static_cast<long>(palette_end), img.bytes.end()});
    out += "};\n";
    // The size travels with the bytes, for code that copies an image (the
    // start-up splash fades a RAM copy of the maker's name).
    std::string name(s.symbol);
    std::string size_symbol = "g_ul" + name.substr(name.rfind("g_puc", 0) == 0 ? 5 : 0) + "Size";
    out += "\nextern const uint32_t " + size_symbol + ";\n";
    out += "const uint32_t " + size_symbol + " = sizeof(" + name + ");\n";
    return out;
}

std::string image_dump(const BuiltImage &img)
{
    const PictureSpec &s = *img.spec;
    std::string out;
    char buf[128];
    std::snprintf(buf, sizeof buf, "image %s width %d height %d bpp %d colours %zu\n",
                  std::string(s.symbol).c_str(), s.width, s.height, s.bits_per_pixel, img.q.palette.size());
    out += buf;
    out += "palette";
    for (const assetkit::Rgb &c : img.q.palette) {
        std::snprintf(buf, sizeof buf, " %02X%02X%02X", c.r, c.g, c.b);
        out += buf;
    }
    out += '\n';
    const int stride = stride_of(s);
    for (int y = 0; y < s.height; ++y) {
        out += "row";
        for (int i = 0; i < stride; ++i) {
            std::snprintf(buf, sizeof buf, " %02X", img.rows[static_cast<std::size_t>(y) * stride + i]);
            out += buf;
        }
        out += '\n';
    }
    return out;
}

// Every picture at twice its size on a grey checkerboard, drawn from the
// stored bytes decoded again, so the sheet shows what the panel will show.
void write_contact_sheet(const std::vector<BuiltImage> &images, const std::string &path)
{
    using assetkit::Rgb;
    const int pad = 12, label_h = 12;
    int width = pad, row_h = 0, x = pad, y = pad;
    struct Slot {
        int x, y;
    };
    std::vector<Slot> slots;
    const int max_row_w = 560;
    for (const BuiltImage &img : images) {
        int w = std::max(img.spec->width * 2, static_cast<int>(img.spec->file_stem.size()) * 4),
            h = img.spec->height * 2 + label_h;
        if (x + w > max_row_w && x > pad) {
            x = pad;
            y += row_h + pad;
            row_h = 0;
        }
        slots.push_back({x, y});
        x += w + pad;
        width = std::max(width, x);
        row_h = std::max(row_h, h);
    }
    assetkit::RgbImage sheet(width, y + row_h + pad, Rgb{255, 255, 255});
    for (std::size_t k = 0; k < images.size(); ++k) {
        const BuiltImage &img = images[k];
        const PictureSpec &s = *img.spec;
        sheet.draw_label(slots[k].x, slots[k].y, std::string(s.file_stem), Rgb{60, 60, 160});
        const int ox = slots[k].x, oy = slots[k].y + label_h;
        const int stride = stride_of(s);
        const std::size_t palette_end = 6 + 3 * img.q.palette.size();
        auto rows = window_decompress({img.bytes.begin() + static_cast<long>(palette_end), img.bytes.end()},
                                      static_cast<std::size_t>(stride) * s.height);
        for (int py = 0; py < s.height * 2; ++py)
            for (int px = 0; px < s.width * 2; ++px) {
                bool dark = ((px / 8) + (py / 8)) % 2;
                sheet.set(ox + px, oy + py, dark ? Rgb{150, 150, 150} : Rgb{200, 200, 200});
            }
        for (int py = 0; py < s.height; ++py)
            for (int px = 0; px < s.width; ++px) {
                std::uint8_t b = (*rows)[static_cast<std::size_t>(py) * stride + px * s.bits_per_pixel / 8];
                int idx = s.bits_per_pixel == 8 ? b : (px % 2 == 0 ? b >> 4 : b & 0x0F);
                const std::uint8_t *e = &img.bytes[6 + 3 * idx];
                sheet.fill_rect(ox + 2 * px, oy + 2 * py, 2, 2, Rgb{e[2], e[1], e[0]});
            }
    }
    sheet.write_png(path);
}

int run(int argc, char **argv)
{
    const assetkit::ToolOptions options = assetkit::parse_tool_options(argc, argv, "imagegen");
    const std::string &out_dir = options.out_dir, &face_dir = options.face_dir;
    const std::string &contact_dir = options.contact_dir, &dump_dir = options.dump_dir;

    std::vector<BuiltImage> images;
    for (const PictureSpec &spec : kPictures) {
        BuiltImage img = build_image(spec, face_dir);
        const std::string stem(spec.file_stem);
        assetkit::write_text_file(out_dir + "/" + stem + ".cpp", image_source(img));
        if (!dump_dir.empty())
            assetkit::write_text_file(dump_dir + "/" + stem + ".pixels", image_dump(img));
        std::printf("%-30s %3d x %3d  0x%02X  %5zu bytes\n", std::string(spec.symbol).c_str(), spec.width,
                    spec.height, img.bytes[0], img.bytes.size());
        images.push_back(std::move(img));
    }
    if (!contact_dir.empty())
        write_contact_sheet(images, contact_dir + "/images.png");
    return 0;
}

} // namespace
} // namespace imagegen

int main(int argc, char **argv)
{
    try {
        return imagegen::run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "imagegen: %s\n", e.what());
        return 1;
    }
}
