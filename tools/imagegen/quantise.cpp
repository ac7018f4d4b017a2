/*
 * Turns a picture's pixels into a palette of fixed size and one index per pixel. The pixels are
 * counted into a histogram of distinct colours; if these fit, they become the palette unchanged,
 * otherwise median_cut makes a starting palette that nearest and mean_of refine in turn. Indices
 * are assigned only after the palette has been sorted and stripped of duplicates, because both
 * steps move entries.
 */
#include "quantise.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

namespace imagegen {

namespace {

using assetkit::Rgb;

// One distinct colour with the number of pixels that have it, so splitting and averaging run over
// colours rather than over every pixel.
struct Entry {
    std::array<int, 3> c;
    long count;
};

// A weighted square without a root, fit only for comparing: a difference of 10 costs 300 in red,
// 400 in green and 200 in blue.
long distance2(const std::array<int, 3> &a, const Rgb &b)
{
    long d0 = a[0] - b.r, d1 = a[1] - b.g, d2 = a[2] - b.b;
    // Green counts most and blue least, roughly as the eye weighs them.
    return 3 * d0 * d0 + 4 * d1 * d1 + 2 * d2 * d2;
}

// Averages by pixel count: three pixels at 10 and one at 20 give 12.5, stored as 13. The box must
// not be empty, or n would be 0; both callers see to that.
Rgb mean_of(const std::vector<Entry> &box)
{
    double sum[3] = {0, 0, 0};
    long n = 0;
    for (const Entry &e : box) {
        for (int a = 0; a < 3; ++a)
            sum[a] += static_cast<double>(e.c[a]) * e.count;
        n += e.count;
    }
    auto avg = [&](int a) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(sum[a] / n + 0.5), 0, 255)); };
    return {avg(0), avg(1), avg(2)};
}

std::vector<Rgb> median_cut(std::vector<Entry> colours, int boxes_wanted)
{
    std::vector<std::vector<Entry>> boxes;
    if (!colours.empty())
        boxes.push_back(std::move(colours));
    while (static_cast<int>(boxes.size()) < boxes_wanted) {
        // Split the box with the widest spread along any channel.
        int pick = -1, pick_axis = 0, pick_range = 0;
        for (int b = 0; b < static_cast<int>(boxes.size()); ++b) {
            if (boxes[b].size() < 2)
                continue;
            for (int a = 0; a < 3; ++a) {
                int lo = 255, hi = 0;
                for (const Entry &e : boxes[b]) {
                    lo = std::min(lo, e.c[a]);
                    hi = std::max(hi, e.c[a]);
                }
                if (hi - lo > pick_range) {
                    pick = b;
                    pick_axis = a;
                    pick_range = hi - lo;
                }
            }
        }
        // No box holds two colours to separate, so the palette comes back with fewer entries than
        // wanted.
        if (pick < 0)
            break;
        std::vector<Entry> &box = boxes[pick];
        // Equal values on the chosen channel fall back to the whole colour, which gives distinct
        // colours one fixed order.
        std::sort(box.begin(), box.end(), [&](const Entry &x, const Entry &y) {
            return std::tie(x.c[pick_axis], x.c) < std::tie(y.c[pick_axis], y.c);
        });
        long total = 0;
        for (const Entry &e : box)
            total += e.count;
        long seen = 0;
        std::size_t cut = 1;
        // Counts 1, 5, 2 stop at cut 2, where 6 of the 8 pixels lie below. Counts 1, 1, 6 run on
        // to cut 3, which the clamp pulls back to 2 so that the upper box is not empty.
        for (; cut < box.size(); ++cut) {
            seen += box[cut - 1].count;
            if (2 * seen >= total)
                break;
        }
        cut = std::clamp<std::size_t>(cut, 1, box.size() - 1);
        std::vector<Entry> upper(box.begin() + static_cast<long>(cut), box.end());
        box.resize(cut);
        // This may reallocate `boxes`, so `box` must not be used after it.
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgb> palette;
    for (const auto &box : boxes)
        palette.push_back(mean_of(box));
    return palette;
}

std::size_t nearest(const std::vector<Rgb> &palette, const std::array<int, 3> &c)
{
    std::size_t best = 0;
    long best_d = -1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        long d = distance2(c, palette[i]);
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

} // namespace

Quantised quantise(const std::vector<Rgb> &pixels, int palette_size)
{
    std::map<std::array<int, 3>, long> histogram;
    for (const Rgb &p : pixels)
        ++histogram[{p.r, p.g, p.b}];

    const std::array<int, 3> black{0, 0, 0};
    const bool has_black = histogram.count(black) != 0;
    std::vector<Entry> colours;
    for (const auto &[c, n] : histogram)
        if (!(has_black && c == black))
            colours.push_back({c, n});

    std::vector<Rgb> palette;
    const int free_entries = palette_size - (has_black ? 1 : 0);
    if (static_cast<int>(colours.size()) <= free_entries) {
        for (const Entry &e : colours)
            palette.push_back({static_cast<std::uint8_t>(e.c[0]), static_cast<std::uint8_t>(e.c[1]),
                               static_cast<std::uint8_t>(e.c[2])});
    } else {
        palette = median_cut(colours, free_entries);
        for (int round = 0; round < 8; ++round) {
            std::vector<std::vector<Entry>> members(palette.size());
            for (const Entry &e : colours)
                members[nearest(palette, e.c)].push_back(e);
            // An entry that attracted no colours keeps its old value, as there is nothing to
            // average.
            for (std::size_t i = 0; i < palette.size(); ++i)
                if (!members[i].empty())
                    palette[i] = mean_of(members[i]);
        }
    }
    if (has_black)
        palette.push_back({0, 0, 0});
    // A stable order (dark to light) makes the palette readable in the
    // source and independent of how the boxes happened to split.
    std::sort(palette.begin(), palette.end(), [](const Rgb &a, const Rgb &b) {
        int la = 3 * a.r + 4 * a.g + 2 * a.b, lb = 3 * b.r + 4 * b.g + 2 * b.b;
        return std::tie(la, a.r, a.g, a.b) < std::tie(lb, b.r, b.g, b.b);
    });
    // Separate means can round to the same colour; the sort has put equals side by side, as
    // std::unique needs.
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    // Remembers where the real entries end, so that the black padding added next is never a
    // candidate for an index.
    const std::size_t used = palette.size();
    palette.resize(static_cast<std::size_t>(palette_size), Rgb{0, 0, 0});

    Quantised q;
    q.indices.reserve(pixels.size());
    // Black stays for the pixels drawn black and nothing else: a faint edge
    // pixel never turns into background, so pictures drawn with the same
    // outline (a key and its pressed face) keep the same outline.
    const std::vector<Rgb> live(palette.begin(), palette.begin() + static_cast<long>(used));
    std::size_t black_at = live.size();
    for (std::size_t i = 0; i < live.size(); ++i)
        if (live[i] == Rgb{0, 0, 0})
            black_at = i;
    for (const Rgb &p : pixels) {
        // The plain search serves when black need not be kept apart. Otherwise black is skipped:
        // with black and (60,0,0) live, a pixel (10,0,0) goes to the red at distance 7500,
        // although black is only 300 away.
        if (p == Rgb{0, 0, 0} || black_at == live.size() || live.size() == 1) {
            q.indices.push_back(static_cast<std::uint8_t>(nearest(live, {p.r, p.g, p.b})));
            continue;
        }
        std::size_t best = 0;
        long best_d = -1;
        for (std::size_t i = 0; i < live.size(); ++i) {
            if (i == black_at)
                continue;
            long d = distance2({live[i].r, live[i].g, live[i].b}, p);
            if (best_d < 0 || d < best_d) {
                best_d = d;
                best = i;
            }
        }
        q.indices.push_back(static_cast<std::uint8_t>(best));
    }
    q.palette = std::move(palette);
    return q;
}

} // namespace imagegen
