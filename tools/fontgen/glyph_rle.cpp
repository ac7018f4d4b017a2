#include "glyph_rle.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace fontgen {

namespace {

constexpr int kMaxLongRun = 127; // multiples of 8 in one two-byte code

// Shortest codes that consume `count` pixels of one kind *without* the pixels
// that go into the shared code byte B. For unset pixels the leftover (at most
// 15) goes into B's high nibble; for set pixels (after B) everything must be
// consumed. Both are tiny shortest-path problems over the run length.
struct Plan {
    std::vector<int> cost;  // bytes
    std::vector<int> step;  // pixels consumed by the first code, 0 = stop
};

Plan plan_unset_prefix(int max_run)
{
    // Reduce an unset run to at most 15 with 0xF0 codes (15 unset, one byte)
    // or 0x00 N codes (8N unset, two bytes); what is left rides in B.
    Plan p{std::vector<int>(max_run + 1, 0), std::vector<int>(max_run + 1, 0)};
    for (int u = 16; u <= max_run; ++u) {
        // Among equally short choices the longest first step wins, so a
        // blank stretch is one long code and a short remainder.
        int best = std::numeric_limits<int>::max(), best_step = 0;
        for (int n = std::min(kMaxLongRun, u / 8); n >= 1; --n) {
            int c = 2 + p.cost[u - 8 * n];
            if (c < best) {
                best = c;
                best_step = 8 * n;
            }
        }
        if (1 + p.cost[u - 15] < best) {
            best = 1 + p.cost[u - 15];
            best_step = 15;
        }
        p.cost[u] = best;
        p.step[u] = best_step;
    }
    return p;
}

Plan plan_set_tail(int max_run)
{
    // Consume a set run completely with 0x0s codes (s set, one byte) or
    // 0x00 0x80|N codes (8N set, two bytes).
    Plan p{std::vector<int>(max_run + 1, 0), std::vector<int>(max_run + 1, 0)};
    for (int s = 1; s <= max_run; ++s) {
        int best = std::numeric_limits<int>::max(), best_step = 0;
        for (int k = 1; k <= 15 && k <= s; ++k) {
            int c = 1 + p.cost[s - k];
            if (c < best) {
                best = c;
                best_step = k;
            }
        }
        for (int n = 1; n <= kMaxLongRun && 8 * n <= s; ++n) {
            int c = 2 + p.cost[s - 8 * n];
            if (c < best) {
                best = c;
                best_step = 8 * n;
            }
        }
        p.cost[s] = best;
        p.step[s] = best_step;
    }
    return p;
}

void emit_unset_prefix(const Plan &p, int &u, std::vector<std::uint8_t> &out)
{
    while (u > 15) {
        int step = p.step[u];
        if (step == 15) {
            out.push_back(0xF0);
        } else {
            out.push_back(0x00);
            out.push_back(static_cast<std::uint8_t>(step / 8));
        }
        u -= step;
    }
}

void emit_set_tail(const Plan &p, int s, std::vector<std::uint8_t> &out)
{
    while (s > 0) {
        int step = p.step[s];
        // A one-byte code always beats a long code of the same length.
        if (step <= 15) {
            out.push_back(static_cast<std::uint8_t>(step));
        } else {
            out.push_back(0x00);
            out.push_back(static_cast<std::uint8_t>(0x80 | (step / 8)));
        }
        s -= step;
    }
}

} // namespace

std::vector<std::uint8_t> encode_glyph_record(const GlyphBitmap &glyph)
{
    const int total = glyph.width * glyph.height;
    const Plan unset_plan = plan_unset_prefix(total);
    const Plan set_plan = plan_set_tail(total);

    std::vector<std::uint8_t> rec{0, static_cast<std::uint8_t>(glyph.width)};
    int i = 0;
    while (i < total) {
        int u = 0, s = 0;
        while (i < total && !glyph.pixels[i]) {
            ++u;
            ++i;
        }
        while (i < total && glyph.pixels[i]) {
            ++s;
            ++i;
        }
        emit_unset_prefix(unset_plan, u, rec);
        // B carries the leftover unset pixels and as many set pixels as makes
        // the remaining set run cheapest.
        int best_a = 0, best_cost = std::numeric_limits<int>::max();
        for (int a = 0; a <= 15 && a <= s; ++a) {
            int c = ((u | a) ? 1 : 0) + set_plan.cost[s - a];
            if (c < best_cost) {
                best_cost = c;
                best_a = a;
            }
        }
        if (u | best_a)
            rec.push_back(static_cast<std::uint8_t>((u << 4) | best_a));
        emit_set_tail(set_plan, s - best_a, rec);
    }
    if (rec.size() > 255)
        throw std::runtime_error("glyph record of " + std::to_string(rec.size()) +
                                 " bytes does not fit its length byte");
    rec[0] = static_cast<std::uint8_t>(rec.size());
    return rec;
}

} // namespace fontgen
