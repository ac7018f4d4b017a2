#include "pictures.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace imagegen {

const PictureSpec kPictures[12] = {
    {"g_pucMorvithName", "morvith_name", "The maker's name as a light grey banner on black", 240, 13, 4},
    {"g_pucLogo", "logo", "The maker's logo, a red monogram in a ring, on black", 50, 50, 4},
    {"g_pucBlue70x60", "blue70x60", "A blue key face with rounded corners", 70, 60, 4},
    {"g_pucBlue70x60Press", "blue70x60_press", "The blue key face pressed", 70, 60, 4},
    {"g_pucBlue50x50", "blue50x50", "A smaller blue button face", 50, 50, 4},
    {"g_pucBlue50x50Press", "blue50x50_press", "The smaller blue button face pressed", 50, 50, 4},
    {"g_pucLightOff", "light_off", "An unlit round lamp, dark red", 20, 20, 4},
    {"g_pucLightOn", "light_on", "The lit lamp, bright red", 20, 20, 4},
    {"g_pucGettingHotter28x160", "getting_hotter28x160",
     "A vertical bar shading from red at the top through orange to yellow", 28, 160, 8},
    {"g_pucGettingHotter28x160Mono", "getting_hotter28x160_mono", "The vertical bar in dark cyan tones", 28,
     160, 4},
    {"g_pucGreenSlider195x37", "green_slider195x37",
     "A horizontal green bar with a highlight above and a shadow below", 195, 37, 8},
    {"g_pucRedSlider195x37", "red_slider195x37", "The horizontal bar in red", 195, 37, 8},
};

namespace {

using assetkit::Rgb;

struct Colour {
    double r = 0, g = 0, b = 0;
};

Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Colour mix(Colour a, Colour b, double t) { return a * (1 - t) + b * t; }
Colour rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }
constexpr Colour kBlack{};
constexpr Colour kWhite{1, 1, 1};

double smooth(double e0, double e1, double x)
{
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Signed distance to a rounded rectangle (negative inside).
double rounded_rect(double x, double y, double x0, double y0, double x1, double y1, double r)
{
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    double qx = std::abs(x - cx) - ((x1 - x0) / 2 - r), qy = std::abs(y - cy) - ((y1 - y0) / 2 - r);
    double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0) - r;
}

using Shader = std::function<Colour(double x, double y)>;

// Each pixel is the mean of 4 x 4 samples of the shader, which smooths the
// edges of every shape without any shape having to know about pixels.
Picture render(int w, int h, const Shader &shade)
{
    constexpr int kSub = 4;
    Picture pic{w, h, {}};
    pic.pixels.reserve(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Colour sum;
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i)
                    sum = sum + shade(x + (i + 0.5) / kSub, y + (j + 0.5) / kSub);
            sum = sum * (1.0 / (kSub * kSub));
            auto to8 = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            pic.pixels.push_back({to8(sum.r), to8(sum.g), to8(sum.b)});
        }
    return pic;
}

// Anti-aliased coverage (0..1) of a line of text set in one face, centred
// horizontally in a w x h field with its baseline on row `baseline`, letters
// `tracking` pixels further apart than the face sets them.
std::vector<double> letter_coverage(const std::string &face_path, double ppem, const std::string &text,
                                    int w, int h, int baseline, double tracking)
{
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib))
        throw std::runtime_error("FreeType would not start");
    if (FT_New_Face(lib, face_path.c_str(), 0, &face)) {
        FT_Done_FreeType(lib);
        throw std::runtime_error("cannot load font face " + face_path);
    }
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72);

    struct Placed {
        std::vector<std::uint8_t> cov;
        int bw, bh, left, top;
        double pen;
    };
    std::vector<Placed> glyphs;
    double pen = 0, ink_left = 1e9, ink_right = -1e9;
    for (std::size_t k = 0; k < text.size(); ++k) {
        FT_Load_Char(face, static_cast<unsigned char>(text[k]), FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER);
        const FT_GlyphSlot s = face->glyph;
        Placed p{{}, static_cast<int>(s->bitmap.width), static_cast<int>(s->bitmap.rows), s->bitmap_left,
                 s->bitmap_top, std::round(pen)};
        for (int y = 0; y < p.bh; ++y)
            for (int x = 0; x < p.bw; ++x)
                p.cov.push_back(s->bitmap.buffer[y * s->bitmap.pitch + x]);
        ink_left = std::min(ink_left, p.pen + p.left);
        ink_right = std::max(ink_right, p.pen + p.left + p.bw);
        glyphs.push_back(std::move(p));
        pen += s->linearHoriAdvance / 65536.0 + tracking;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    std::vector<double> field(static_cast<std::size_t>(w) * h, 0.0);
    const int shift = static_cast<int>(std::lround((w - (ink_right - ink_left)) / 2 - ink_left));
    for (const Placed &p : glyphs)
        for (int y = 0; y < p.bh; ++y)
            for (int x = 0; x < p.bw; ++x) {
                int fx = shift + static_cast<int>(p.pen) + p.left + x, fy = baseline - p.top + y;
                if (fx >= 0 && fx < w && fy >= 0 && fy < h) {
                    double &f = field[static_cast<std::size_t>(fy) * w + fx];
                    f = std::min(1.0, f + p.cov[static_cast<std::size_t>(y) * p.bw + x] / 255.0);
                }
            }
    return field;
}

Colour coverage_at(const std::vector<double> &field, int w, double x, double y)
{
    double c = field[static_cast<std::size_t>(static_cast<int>(y)) * w + static_cast<int>(x)];
    return {c, c, c};
}

// A key face lit from the upper left: a bevelled rim around a face that
// darkens downwards. Pressed, the light comes from below and the whole face
// sinks a shade, as a key pushed into its panel does.
Picture key_face(int w, int h, bool pressed)
{
    const double radius = std::min(w, h) * 0.17, bevel = std::min(w, h) * 0.07;
    const Colour top = pressed ? rgb(22, 52, 150) : rgb(96, 148, 236);
    const Colour bottom = pressed ? rgb(58, 100, 205) : rgb(24, 60, 168);
    return render(w, h, [=](double x, double y) {
        auto d = [&](double px, double py) { return rounded_rect(px, py, 0.5, 0.5, w - 0.5, h - 0.5, radius); };
        double dist = d(x, y);
        if (dist > 0)
            return kBlack;
        Colour face = mix(top, bottom, y / h);
        if (-dist < bevel) {
            // Outward normal from the distance field; light from the upper left.
            double nx = d(x + 0.25, y) - d(x - 0.25, y), ny = d(x, y + 0.25) - d(x, y - 0.25);
            double len = std::hypot(nx, ny);
            double lit = len > 0 ? -(nx * 0.6 + ny * 0.8) / len : 0;
            if (pressed)
                lit = -lit * 0.7;
            double rim = 1 - smooth(0, bevel, -dist) * 0.3;
            face = lit > 0 ? mix(face, kWhite, lit * 0.45 * rim) : face * (1 + lit * 0.55 * rim);
        }
        if (!pressed) {
            // A soft sheen on the upper half of the face.
            double sheen = smooth(h * 0.55, h * 0.1, y) * smooth(-bevel, -bevel * 2.2, dist);
            face = mix(face, kWhite, 0.12 * sheen);
        }
        return face;
    });
}

// A round lamp in a dark bezel, its glass shaded like a dome with a
// highlight towards the upper left.
Picture lamp(bool lit)
{
    const Colour body = lit ? rgb(255, 36, 24) : rgb(112, 12, 10);
    const Colour rim = lit ? rgb(170, 0, 0) : rgb(48, 4, 4);
    return render(20, 20, [=](double x, double y) {
        double r = std::hypot(x - 10, y - 10);
        if (r > 9.6)
            return kBlack;
        if (r > 8.2)
            return mix(rgb(120, 120, 120), rgb(40, 40, 40), std::clamp((y - 1) / 18, 0.0, 1.0));
        Colour c = mix(body, rim, std::pow(r / 8.2, 2.2));
        double hx = x - 7.2, hy = y - 6.6;
        double spot = std::exp(-(hx * hx + hy * hy) / (lit ? 5.0 : 4.0));
        return mix(c, lit ? rgb(255, 230, 220) : rgb(200, 120, 110), spot * (lit ? 0.85 : 0.45));
    });
}

// The slider's vertical track, round like a glass tube: shaded across, with
// a highlight stripe left of centre; `tone` gives its colour down the bar.
Picture tube(const std::function<Colour(double t)> &tone)
{
    return render(28, 160, [=](double x, double y) {
        double across = std::sin(3.14159265358979 * x / 28);
        Colour c = tone(y / 160) * (0.55 + 0.45 * across);
        double stripe = std::exp(-std::pow((x - 9) / 2.6, 2));
        return mix(c, kWhite, 0.3 * stripe);
    });
}

Colour heat(double t)
{
    const Colour red = rgb(214, 16, 0), orange = rgb(255, 140, 0), yellow = rgb(255, 236, 40);
    return t < 0.5 ? mix(red, orange, t / 0.5) : mix(orange, yellow, (t - 0.5) / 0.5);
}

// The horizontal slider's bar: a capsule with a bright band along its top
// edge and a shadow under it; the green and red bars are the same shape.
Picture slider_bar(Colour base)
{
    return render(195, 37, [=](double x, double y) {
        double dist = rounded_rect(x, y, 1.5, 4.5, 193.5, 30.5, 13);
        if (dist > 0) {
            // Shadow cast below the bar onto the panel.
            double below = rounded_rect(x, y - 3.0, 3.5, 6.5, 191.5, 31.5, 12);
            return below < 0 ? rgb(52, 52, 52) * smooth(0, -3, below) : kBlack;
        }
        double t = (y - 4.5) / 26.0; // 0 at the top edge, 1 at the bottom
        Colour c = base * (1.05 - 0.5 * t);
        double band = std::exp(-std::pow((t - 0.2) / 0.1, 2));
        c = mix(c, kWhite, 0.55 * band);
        double edge = smooth(0, -1.8, dist);
        return mix(base * 0.35, c, edge);
    });
}

Picture name_banner(const std::string &face_dir)
{
    const int w = 240, h = 13;
    const std::vector<double> letters =
        letter_coverage(face_dir + "/cmunbx.ttf", 15.0, "MORVITH", w, h, 11, 5.0);
    int first = w, last = 0;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (letters[static_cast<std::size_t>(y) * w + x] > 0) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    const Colour grey = rgb(200, 200, 200);
    return render(w, h, [=](double x, double y) {
        Colour c = coverage_at(letters, w, x, y) * 1.0;
        double ink = c.r;
        // Rules either side of the name, fading towards the screen edges.
        double rule = 0;
        if (y >= 5.5 && y < 7.5) {
            if (x < first - 10 && x > 6)
                rule = smooth(6, first - 10, x);
            else if (x > last + 10 && x < w - 6)
                rule = smooth(w - 6, last + 10, x);
        }
        return grey * std::max(ink, rule * 0.7);
    });
}

Picture logo(const std::string &face_dir)
{
    const std::vector<double> letter = letter_coverage(face_dir + "/cmunbx.ttf", 31.0, "M", 50, 50, 35, 0);
    return render(50, 50, [=](double x, double y) {
        double r = std::hypot(x - 25, y - 25);
        Colour lit = mix(rgb(240, 56, 40), rgb(150, 0, 0), y / 50);
        Colour c = kBlack;
        if (r <= 24.3 && r >= 20.8)
            c = lit;
        double m = coverage_at(letter, 50, x, y).r;
        return mix(c, mix(rgb(230, 30, 24), rgb(170, 0, 0), y / 50), m);
    });
}

} // namespace

Picture draw_picture(const PictureSpec &spec, const std::string &face_dir)
{
    const std::string_view s = spec.symbol;
    if (s == "g_pucMorvithName")
        return name_banner(face_dir);
    if (s == "g_pucLogo")
        return logo(face_dir);
    if (s == "g_pucBlue70x60" || s == "g_pucBlue50x50")
        return key_face(spec.width, spec.height, false);
    if (s == "g_pucBlue70x60Press" || s == "g_pucBlue50x50Press")
        return key_face(spec.width, spec.height, true);
    if (s == "g_pucLightOff" || s == "g_pucLightOn")
        return lamp(s == "g_pucLightOn");
    if (s == "g_pucGettingHotter28x160")
        return tube(heat);
    if (s == "g_pucGettingHotter28x160Mono")
        return tube([](double t) { return mix(rgb(0, 84, 92), rgb(0, 128, 136), t); });
    if (s == "g_pucGreenSlider195x37")
        return slider_bar(rgb(44, 176, 52));
    if (s == "g_pucRedSlider195x37")
        return slider_bar(rgb(206, 34, 30));
    throw std::runtime_error("no drawing for " + std::string(s));
}

} // namespace imagegen
