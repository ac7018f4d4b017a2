// fontgen: renders the panel's ten bitmap fonts from the Computer Modern
// faces and writes them as run-length coded tFont sources.
//
//   fontgen --out DIR [--face-dir DIR] [--contact DIR] [--dump DIR]
//
// --out      where fontcm12.cpp ... go (graphics/fonts in the source tree)
// --face-dir where the CMU faces are (Debian's fonts-cmu)
// --contact  PNG contact sheets, one per font, for a person to judge
// --dump     the rendered cells as text, for the round-trip tests
//
// The output depends only on the faces and the FreeType version: the same
// inputs give the same bytes every run.

#include "font_table.h"
#include "glyph_render.h"
#include "glyph_rle.h"
#include "rgb_image.h"
#include "source_text.h"
#include "tool_options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace fontgen {
namespace {

// Codes 0x20 to 0x7E are covered. Code c sits at index c - kFirstChar in both vectors of a
// BuiltFont, so 'W' (0x57) is at 55.
constexpr int kFirstChar = 0x20;
constexpr int kGlyphCount = 95;

// One font between rendering and writing. cells[i] and records[i] are the same glyph, plain and
// encoded, and must stay in step because the writers index both by code. spec is borrowed from the
// caller and has to outlive this object.
struct BuiltFont {
    const FontSpec *spec;
    std::vector<GlyphBitmap> cells;
    std::vector<std::vector<std::uint8_t>> records;
    int clipped_pixels = 0;
    std::string clipped_chars; // which glyphs lost ink to the cell edges
};

std::string lower(std::string_view s)
{
    std::string out(s);
    // tolower is undefined for negative values other than EOF and char may be signed, hence the
    // cast to unsigned char first.
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Names a glyph for the comment above its bytes in the generated source. The codes in kMarks draw
// something other than their ASCII character, so they are named in words: 0x7C gives "0x7C em
// dash", while 0x41 falls through to "0x41 'A'".
std::string glyph_comment(int ch)
{
    static const char *const kMarks[][2] = {
        {"\x22", "closing double quote"}, {"\x27", "closing single quote"},
        {"\x3C", "inverted exclamation mark"}, {"\x3E", "inverted question mark"},
        {"\x5C", "opening double quote"}, {"\x5E", "circumflex accent"},
        {"\x5F", "dot accent"}, {"\x60", "opening single quote"},
        {"\x7B", "en dash"}, {"\x7C", "em dash"},
        {"\x7D", "double acute accent"}, {"\x7E", "tilde accent"},
    };
    char buf[64];
    for (const auto &m : kMarks)
        if (m[0][0] == ch) {
            std::snprintf(buf, sizeof buf, "0x%02X %s", ch, m[1]);
            return buf;
        }
    if (ch == ' ')
        return "0x20 space";
    std::snprintf(buf, sizeof buf, "0x%02X '%c'", ch, ch);
    return buf;
}

// Half the nominal maximum width. Wider than the faces' own word space, as
// the one-pixel glyph spacing asks: the panel pads its hint texts with
// spaces so that one covers another, and that holds only while a space is
// worth about half a letter.
int space_width(const FontSpec &spec) { return spec.max_width / 2; }

BuiltFont build_font(const FontSpec &spec, const std::string &face_dir)
{
    // One renderer serves one face at one size, so each font opens its own. A face that cannot be
    // loaded throws here, before anything of this font is written.
    GlyphRenderer renderer(face_dir + "/" + std::string(spec.face_file), spec.pixels_per_em);
    BuiltFont font{&spec, {}, {}, 0, {}};
    for (int i = 0; i < kGlyphCount; ++i) {
        // The font's code is first mapped to the code point to look up in the face. A face without
        // that glyph throws, so a font is either built with all its glyphs or not at all.
        RenderedGlyph g = renderer.render(layout_codepoint(kFirstChar + i), spec.height, spec.baseline,
                                          space_width(spec));
        font.clipped_pixels += g.clipped_pixels;
        // Added once per glyph however many pixels it lost, so the list names glyphs and
        // clipped_pixels gives the amount.
        if (g.clipped_pixels)
            font.clipped_chars += static_cast<char>(kFirstChar + i);
        // Encode before the move below, which leaves g.cell without its pixels.
        font.records.push_back(encode_glyph_record(g.cell));
        font.cells.push_back(std::move(g.cell));
    }
    return font;
}

std::string font_source(const BuiltFont &font)
{
    const FontSpec &spec = *font.spec;
    const std::string name(spec.name);
    // Each offset is the sum of the record sizes before it, length and width bytes included:
    // records of 30 and 25 bytes put the third glyph at 55.
    std::vector<unsigned> offsets;
    std::size_t total = 0;
    for (const auto &r : font.records) {
        offsets.push_back(static_cast<unsigned>(total));
        total += r.size();
    }
    offsets.push_back(0); // the 96th entry is never read

    char buf[256];
    std::string s;
    std::snprintf(buf, sizeof buf,
                  "// %s at %g pixels to the em, in a %d-row cell with the baseline at row %d.\n",
                  std::string(spec.face_name).c_str(), spec.pixels_per_em, spec.height, spec.baseline);
    s += buf;
    s += "// Written by tools/fontgen: regenerate it rather than edit it.\n\n";
    s += "#include \"graphics/grlib.h\"\n\n";
    // A const object at namespace scope has internal linkage in C++. Declaring it extern first is
    // what lets other sources link to the font.
    s += "extern const unsigned char g_puc" + name + "Data[];\n";
    s += "extern const tFont g_sFont" + name + ";\n\n";
    // Stating the size makes the compiler reject an initialiser with more bytes than the offsets
    // account for.
    std::snprintf(buf, sizeof buf, "const unsigned char g_puc%sData[%zu] = {\n", name.c_str(), total);
    s += buf;
    for (int i = 0; i < kGlyphCount; ++i) {
        std::snprintf(buf, sizeof buf, "    // %s, %d wide\n", glyph_comment(kFirstChar + i).c_str(),
                      font.cells[i].width);
        s += buf;
        s += assetkit::format_bytes(font.records[i]);
    }
    s += "};\n\n";
    s += "const tFont g_sFont" + name + " = {\n";
    std::snprintf(buf, sizeof buf,
                  "    .ucFormat = 0x01,\n    .ucMaxWidth = %d,\n    .ucHeight = %d,\n    .ucBaseline = %d,\n",
                  spec.max_width, spec.height, spec.baseline);
    s += buf;
    s += "    .pusOffset = {\n";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (i % 12 == 0)
            s += "        ";
        std::snprintf(buf, sizeof buf, "%u,", offsets[i]);
        s += buf;
        // Twelve offsets to a line. The last entry also ends its line, whatever its position, so
        // the closing brace starts on a fresh one.
        s += (i % 12 == 11 || i + 1 == offsets.size()) ? "\n" : " ";
    }
    s += "    },\n";
    s += "    .pucData = g_puc" + name + "Data,\n";
    s += "};\n";
    return s;
}

// Written from the cells and not from the records, so it can be compared with what a decoder makes
// of the generated source.
std::string font_dump(const BuiltFont &font)
{
    std::string s;
    char buf[64];
    std::snprintf(buf, sizeof buf, "font %s height %d baseline %d\n", std::string(font.spec->name).c_str(),
                  font.spec->height, font.spec->baseline);
    s += buf;
    for (int i = 0; i < kGlyphCount; ++i) {
        const GlyphBitmap &g = font.cells[i];
        std::snprintf(buf, sizeof buf, "glyph 0x%02X width %d\n", kFirstChar + i, g.width);
        s += buf;
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x)
                s += g.at(x, y) ? '#' : '.';
            s += '\n';
        }
    }
    return s;
}

void write_contact_sheet(const BuiltFont &font, const std::string &path)
{
    using assetkit::Rgb;
    const FontSpec &spec = *font.spec;
    // 72 / height rounded to nearest, but at least 2: a 12-row cell is drawn at 6x, and a 60-row
    // cell would round to 1 and is raised to 2.
    const int scale = std::max(2, (72 + spec.height / 2) / spec.height);
    int widest = 0;
    for (const auto &g : font.cells)
        widest = std::max(widest, g.width);
    // Two extra font pixels each way leave a margin round the widest cell, and the 8 rows hold the
    // hex label above it.
    const int slot_w = (widest + 2) * scale, slot_h = (spec.height + 2) * scale + 8;
    const int cols = 16, rows = 6;
    // Written in the font's own codes, so < and > show the inverted marks and { and | the dashes.
    // Characters index cells directly and must stay within 0x20 to 0x7E.
    const std::string sample = "Sliders 25% <Hola! >Qu\\e? `Tu'  \\Wait,\" 1{2|3 caf^e fa_ca Erd}os ma~nana";
    int sample_w = 0;
    for (char c : sample)
        sample_w += font.cells[static_cast<unsigned char>(c) - kFirstChar].width;

    const Rgb paper{255, 255, 255}, cell{255, 250, 225}, base{255, 200, 200}, ink{0, 0, 0},
        frame{150, 150, 150}, label{60, 60, 160};
    // Whichever is wider, the grid or the sample at 2x, with 4 pixels of margin on each side.
    const int width = std::max(cols * slot_w + 8, sample_w * 2 + 8);
    const int height = 16 + rows * slot_h + 2 * (spec.height * 2 + 8);
    assetkit::RgbImage img(width, height, paper);
    char title[96];
    std::snprintf(title, sizeof title, "%s H%d B%d MAX%d", std::string(spec.name).c_str(), spec.height,
                  spec.baseline, spec.max_width);
    img.draw_label(4, 4, title, label, 2);

    // Draws each font pixel as an s by s square, unset ones too. With mark the cell is tinted and
    // its baseline row coloured; without it the ground is plain paper. Ink wins over both.
    auto draw_glyph = [&](const GlyphBitmap &g, int ox, int oy, int s, bool mark) {
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                Rgb c = g.at(x, y) ? ink : (mark && y == spec.baseline ? base : (mark ? cell : paper));
                img.fill_rect(ox + x * s, oy + y * s, s, s, c);
            }
    };
    for (int i = 0; i < kGlyphCount; ++i) {
        // The high digit of the code picks the row, starting from 0x20, and the low digit the
        // column: 'W' (0x57) lands in row 3, column 7.
        const int ch = kFirstChar + i, col = ch % 16, row = ch / 16 - 2;
        const int ox = 4 + col * slot_w, oy = 16 + row * slot_h;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", ch);
        img.draw_label(ox, oy, hex, label);
        const GlyphBitmap &g = font.cells[i];
        draw_glyph(g, ox + scale, oy + 7 + scale, scale, true);
        // One pixel outside the cell on every side, so the frame hides no ink at the cell's edge.
        img.frame_rect(ox + scale - 1, oy + 7 + scale - 1, g.width * scale + 2, g.height * scale + 2, frame);
    }
    // The sample line at 1x and 2x, glyphs side by side as the renderer
    // places them, so spacing and weight can be judged as text.
    for (int s = 1; s <= 2; ++s) {
        // The 2x line starts 8 pixels below the end of the 1x line.
        int x = 4, y = 16 + rows * slot_h + (s - 1) * (spec.height + 8);
        for (char c : sample) {
            const GlyphBitmap &g = font.cells[static_cast<unsigned char>(c) - kFirstChar];
            draw_glyph(g, x, y, s, false);
            // No gap is added, because a cell already ends in its own blank column.
            x += g.width * s;
        }
    }
    img.write_png(path);
}

// Finishes one font before starting the next, so an exception part way leaves the files of the
// earlier fonts already written.
int run(int argc, char **argv)
{
    const assetkit::ToolOptions options = assetkit::parse_tool_options(argc, argv, "fontgen");
    const std::string &out_dir = options.out_dir, &face_dir = options.face_dir;
    const std::string &contact_dir = options.contact_dir, &dump_dir = options.dump_dir;

    for (const FontSpec &spec : kFonts) {
        BuiltFont font = build_font(spec, face_dir);
        const std::string stem = "font" + lower(spec.name);
        assetkit::write_text_file(out_dir + "/" + stem + ".cpp", font_source(font));
        if (!dump_dir.empty())
            assetkit::write_text_file(dump_dir + "/" + stem + ".glyphs", font_dump(font));
        if (!contact_dir.empty())
            write_contact_sheet(font, contact_dir + "/" + stem + ".png");

        std::size_t bytes = 0, largest = 0;
        // Starts at 255, the largest width a record's width byte can hold.
        int min_w = 255, max_w = 0;
        for (std::size_t i = 0; i < font.records.size(); ++i) {
            bytes += font.records[i].size();
            largest = std::max(largest, font.records[i].size());
            min_w = std::min(min_w, font.cells[i].width);
            max_w = std::max(max_w, font.cells[i].width);
        }
        // The clipped list shows the font's own codes, so a | in it means the em dash.
        std::printf("%-8s widths %2d-%2d  W %2d  0x7C %2d  data %5zu bytes  largest glyph %3zu  clipped %d %s\n",
                    std::string(spec.name).c_str(), min_w, max_w, font.cells['W' - kFirstChar].width,
                    font.cells[0x7C - kFirstChar].width, bytes, largest, font.clipped_pixels,
                    font.clipped_chars.c_str());
    }
    return 0;
}

} // namespace
} // namespace fontgen

// Any std::exception from the run ends as one line on stderr and exit status 1, which lets a
// calling build stop.
int main(int argc, char **argv)
{
    try {
        return fontgen::run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fontgen: %s\n", e.what());
        return 1;
    }
}
