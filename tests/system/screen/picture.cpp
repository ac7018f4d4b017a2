/*
 * Reads simulator screenshots into pixel arrays, answers questions about rectangles of them, and
 * drives the simulator that produces them. Every Panel command goes through request(), which
 * throws on a failed reply and takes the current virtual time from a good one. A screenshot
 * travels from the simulator to a numbered PNG in a temporary directory, through load_png() into a
 * Picture, and the PNG is then removed. Rectangles include both corners and are not checked
 * against the picture's size, so callers must stay inside it.
 */
#include "tests/system/screen/picture.h"

#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace screentest {

Picture::Picture(int width, int height, std::vector<std::uint32_t> pixels)
    : m_width(width), m_height(height), m_pixels(std::move(pixels))
{
}

std::vector<std::uint32_t> Picture::crop(const Rect& area) const
{
    std::vector<std::uint32_t> out;
    // An inverted rectangle, such as the one extent() gives for an all-black area, yields no
    // pixels.
    if (area.x1 < area.x0 || area.y1 < area.y0) {
        return out;
    }
    // Row by row: the splash tests crop every row of the screen at every look.
    out.reserve(static_cast<std::size_t>(area.x1 - area.x0 + 1) * static_cast<std::size_t>(area.y1 - area.y0 + 1));
    for (int y = area.y0; y <= area.y1; ++y) {
        const auto row = m_pixels.begin() + static_cast<std::ptrdiff_t>(y * m_width);
        out.insert(out.end(), row + area.x0, row + area.x1 + 1);
    }
    return out;
}

int Picture::count_of(const Rect& area, std::uint32_t colour) const
{
    int count = 0;
    for (int y = area.y0; y <= area.y1; ++y) {
        for (int x = area.x0; x <= area.x1; ++x) {
            count += at(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

int Picture::count_other_than(const Rect& area, std::uint32_t colour) const
{
    return (area.x1 - area.x0 + 1) * (area.y1 - area.y0 + 1) - count_of(area, colour);
}

Rect Picture::extent(const Rect& area) const
{
    // Starts inside out so the first lit pixel sets all four sides: for area 0,0 to 239,319 the
    // box begins as 240,320,-1,-1, and a lone pixel at 5,7 makes it 5,7,5,7.
    Rect box{area.x1 + 1, area.y1 + 1, area.x0 - 1, area.y0 - 1};
    for (int y = area.y0; y <= area.y1; ++y) {
        for (int x = area.x0; x <= area.x1; ++x) {
            if (at(x, y) != 0) {
                box.x0 = std::min(box.x0, x);
                box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x);
                box.y1 = std::max(box.y1, y);
            }
        }
    }
    return box;
}

Picture load_png(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    }
    // The format must be set before PNG_IMAGE_SIZE, which uses it to work out the buffer's size.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        throw std::runtime_error("cannot decode " + path + ": " + image.message);
    }
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Bytes 0x12, 0x34, 0x56 become 0x00123456; the top byte stays zero, so black is exactly
        // 0.
        pixels[i] = (std::uint32_t{rgb[3 * i]} << 16) | (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    }
    return Picture(static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels));
}

Panel::Panel(std::vector<std::string> args) : m_sim(std::move(args))
{
    std::string pattern = (std::filesystem::temp_directory_path() / "keyvane-screen-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so pattern holds the real directory afterwards.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a directory for the screenshots");
    }
    m_dir = pattern;
}

Panel::~Panel()
{
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

systest::Json Panel::request(const systest::Json& request)
{
    systest::Json reply = m_sim.request(request);
    // A reply without "ok" counts as a failure, and m_now then keeps its old value.
    if (!reply.value("ok", false)) {
        throw std::runtime_error(request.dump() + " failed: " + reply.dump() + " " + m_sim.stderr_text());
    }
    m_now = reply["time_ms"].get<std::int64_t>();
    return reply;
}

void Panel::run_to(std::int64_t ms)
{
    // A time already reached sends no command.
    if (ms > m_now) {
        run(ms - m_now);
    }
}

void Panel::run(std::int64_t ms) { request({{"cmd", "run"}, {"ms", ms}}); }

Picture Panel::screenshot()
{
    const std::string path = m_dir + "/" + std::to_string(m_shots++) + ".png";
    request({{"cmd", "screenshot"}, {"path", path}});
    Picture picture = load_png(path);
    std::filesystem::remove(path);
    if (picture.width() != kWidth || picture.height() != kHeight) {
        throw std::runtime_error("the screenshot is not 240 x 320");
    }
    return picture;
}

systest::Json Panel::state() { return request({{"cmd", "state"}}); }

std::string describe_rows(const Picture& picture, int y0, int y1)
{
    std::string text;
    for (int y = y0; y <= y1; ++y) {
        // A row with 30 lit pixels at y = 152 adds " y152:30"; black rows are left out.
        const int lit = picture.count_other_than({0, y, kWidth - 1, y}, 0);
        if (lit) {
            text += " y" + std::to_string(y) + ":" + std::to_string(lit);
        }
    }
    return text.empty() ? " (all black)" : text;
}

}  // namespace screentest
