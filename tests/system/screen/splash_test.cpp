// The start-up splash as a viewer sees it: the maker's name fading in at
// y = 152, held, then sliding up to y = 4, where the keypad screen's logo
// sits.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/system/screen/picture.h"

using screentest::kHeight;
using screentest::kWidth;
using screentest::Panel;
using screentest::Picture;
using screentest::Rect;

namespace {

constexpr int kNameY = 152;  // where the fade draws the name
constexpr int kNameHeight = 13;
constexpr int kLogoY = 4;     // where the keypad screen's logo sits
constexpr std::uint32_t kBlack = 0;

int channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

// Pixels outside rows y0..y1 that are not black.
int lit_outside(const Picture& picture, int y0, int y1)
{
    int lit = 0;
    if (y0 > 0) {
        lit += picture.count_other_than({0, 0, kWidth - 1, y0 - 1}, kBlack);
    }
    if (y1 < kHeight - 1) {
        lit += picture.count_other_than({0, y1 + 1, kWidth - 1, kHeight - 1}, kBlack);
    }
    return lit;
}

// The row where the name image starts in `picture`, found by matching the
// image's rows as the hold showed them; -1 when it is not wholly on screen.
int banner_row(const Picture& picture, const std::vector<std::uint32_t>& name)
{
    for (int y = 0; y + kNameHeight <= kHeight; ++y) {
        if (picture.crop({0, y, kWidth - 1, y + kNameHeight - 1}) == name) {
            return y;
        }
    }
    return -1;
}

}  // namespace

TEST(Splash, NameFadesInFromBlackStepByStep)
{
    Panel panel;
    std::vector<Picture> frames;
    std::vector<std::int64_t> times;
    for (std::int64_t t = 300; t <= 1500; t += 10) {
        panel.run_to(t);
        frames.push_back(panel.screenshot());
        times.push_back(t);
    }
    const Picture& full = frames.back();
    const Rect name_rows{0, kNameY, kWidth - 1, kNameY + kNameHeight - 1};
    ASSERT_GT(full.count_other_than(name_rows, kBlack), 500) << "the name is not on screen after the fade";
    EXPECT_EQ(frames.front().count_other_than({0, 0, kWidth - 1, kHeight - 1}, kBlack), 0)
        << "the screen is black before the fade";

    // Each pixel of the lettering only brightens from one frame to the
    // next and never beyond the finished picture; nothing else is drawn.
    std::size_t first_lit = frames.size();
    std::size_t first_full = frames.size();
    std::set<std::vector<std::uint32_t>> steps;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Picture& frame = frames[i];
        ASSERT_EQ(lit_outside(frame, kNameY, kNameY + kNameHeight - 1), 0)
            << "at " << times[i] << " ms:" << screentest::describe_rows(frame, 0, kHeight - 1);
        if (first_lit == frames.size() && frame.count_other_than(name_rows, kBlack) > 0) {
            first_lit = i;
        }
        if (first_full == frames.size() && frame == full) {
            first_full = i;
        }
        steps.insert(frame.crop(name_rows));
        for (int y = name_rows.y0; y <= name_rows.y1; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int shift : {0, 8, 16}) {
                    ASSERT_LE(channel(frame.at(x, y), shift), channel(full.at(x, y), shift))
                        << "pixel " << x << "," << y << " at " << times[i] << " ms is brighter than the finished name";
                    if (i > 0) {
                        ASSERT_GE(channel(frame.at(x, y), shift), channel(frames[i - 1].at(x, y), shift))
                            << "pixel " << x << "," << y << " darkens at " << times[i] << " ms";
                    }
                }
            }
        }
    }
    ASSERT_LT(first_lit, frames.size());
    ASSERT_LT(first_full, frames.size());
    EXPECT_GT(first_lit, 0u) << "the fade starts from black";
    EXPECT_LT(times[first_lit], 1000) << "the fade starts once the display is set up";
    int dimmest_step = 0;
    for (int y = name_rows.y0; y <= name_rows.y1; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int shift : {0, 8, 16}) {
                dimmest_step = std::max(dimmest_step, channel(frames[first_lit].at(x, y), shift));
            }
        }
    }
    EXPECT_LE(dimmest_step, 16) << "the first visible step is barely above black";

    // 65 steps of 4/256, one a tick: the first visible at 8/256, the last at
    // 256/256, 62 ticks later.
    const std::int64_t rise_ms = times[first_full] - times[first_lit];
    EXPECT_GE(rise_ms, 600);
    EXPECT_LE(rise_ms, 640);
    EXPECT_GE(steps.size(), 50u) << "the fade should brighten in many small steps";

    // Half way up, the brightest pixel of the lettering is about half as
    // bright as it ends.
    const Picture& middle = frames[(first_lit + first_full) / 2];
    int brightest = 0;
    int at_middle = 0;
    for (int y = name_rows.y0; y <= name_rows.y1; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (channel(full.at(x, y), 8) > brightest) {
                brightest = channel(full.at(x, y), 8);
                at_middle = channel(middle.at(x, y), 8);
            }
        }
    }
    EXPECT_NEAR(at_middle, brightest / 2, brightest / 8);
}

TEST(Splash, NameHoldsThenSlidesUpToTheLogoPlace)
{
    Panel panel;
    panel.run_to(2000);
    const Picture hold = panel.screenshot();
    panel.run_to(4000);
    EXPECT_EQ(panel.screenshot(), hold) << "the name stands still during the hold";
    const std::vector<std::uint32_t> name = hold.crop({0, kNameY, kWidth - 1, kNameY + kNameHeight - 1});
    ASSERT_EQ(banner_row(hold, name), kNameY);
    EXPECT_GT(hold.count_other_than({0, kNameY, kWidth - 1, kNameY + kNameHeight - 1}, kBlack), 500);
    EXPECT_EQ(lit_outside(hold, kNameY, kNameY + kNameHeight - 1), 0);

    // Follow the slide a tick at a time until the banner reaches its place.
    struct Seen {
        std::int64_t ms;
        int row;
    };
    std::vector<Seen> seen;
    Picture last_slide_frame;
    const Rect hint_rows{0, 300, kWidth - 1, kHeight - 1};
    std::int64_t step_ms = 10;
    for (std::int64_t t = 4100; t < 6000 && (seen.empty() || seen.back().row != kLogoY); t += step_ms) {
        panel.run_to(t);
        Picture frame = panel.screenshot();
        int row = banner_row(frame, name);
        // A screenshot can land while a step is being drawn; the settled
        // picture is a millisecond away.
        for (int retry = 0; row < 0 && retry < 3; ++retry) {
            panel.run(1);
            frame = panel.screenshot();
            row = banner_row(frame, name);
        }
        ASSERT_GE(row, 0) << "at " << panel.now_ms() << " ms the banner is not wholly on screen:"
                          << screentest::describe_rows(frame, 0, kHeight - 1);
        // Once the banner is in place the main loop starts; the hint line,
        // whose repaint the hint cycle queued during the splash, may be
        // painted before the rest of the keypad screen.
        const int allowed = row == kLogoY ? frame.count_other_than(hint_rows, kBlack) : 0;
        ASSERT_EQ(lit_outside(frame, row, row + kNameHeight - 1), allowed)
            << "at " << panel.now_ms() << " ms, banner at " << row << ":"
            << screentest::describe_rows(frame, 0, kHeight - 1);
        seen.push_back({panel.now_ms(), row});
        last_slide_frame = frame;
        // Near the end, look every millisecond: the keypad screen follows
        // the last step within a few.
        if (row <= kLogoY + 4) {
            step_ms = 1;
            t = panel.now_ms();
        }
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().row, kNameY) << "the hold lasts 300 ticks after the fade";

    std::set<int> rows;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].row % 2, 0) << "the banner moves two rows a step";
        if (i > 0) {
            EXPECT_LE(seen[i].row, seen[i - 1].row);
            EXPECT_GE(seen[i].row, seen[i - 1].row - 2 * static_cast<int>((seen[i].ms - seen[i - 1].ms + 9) / 10))
                << "more than a step a tick at " << seen[i].ms << " ms";
        }
        rows.insert(seen[i].row);
    }
    EXPECT_GE(rows.size(), 70u) << "74 steps, one a tick, from 150 to 4";
    ASSERT_EQ(seen.back().row, kLogoY) << "the slide ends where the logo sits";
    EXPECT_EQ(rows.count(150), 1u);

    auto first_at = [&seen](int row) {
        return std::find_if(seen.begin(), seen.end(), [row](const Seen& s) { return s.row == row; })->ms;
    };
    const std::int64_t slide_ms = first_at(kLogoY) - first_at(150);
    EXPECT_GE(slide_ms, 715);
    EXPECT_LE(slide_ms, 740);

    // After the slide: the name on rows 4-16, the two rows under it black,
    // nothing left behind at y = 152.
    EXPECT_GT(last_slide_frame.count_other_than({0, 4, kWidth - 1, 16}, kBlack), 500);
    EXPECT_EQ(last_slide_frame.count_other_than({0, 17, kWidth - 1, 18}, kBlack), 0);
    EXPECT_EQ(last_slide_frame.count_other_than({0, kNameY, kWidth - 1, kNameY + kNameHeight - 1}, kBlack), 0);

    // The keypad screen's logo canvas draws the same image at the same
    // place: the splash hands over without a jump.
    panel.run(500);
    const Picture idle = panel.screenshot();
    EXPECT_EQ(banner_row(idle, name), kLogoY);
}

// The splash's length in ticks, counted on the glass one tick at a time:
// 65 fade steps, a 300-tick hold, 74 slide steps. A look half way between
// two ticks sees each step complete.
TEST(Splash, FadeHoldAndSlideTakeTheirTicksExactly)
{
    // The finished name, from a run of its own (the same start-up, bit
    // for bit).
    Panel reference;
    reference.run_to(2000);
    const Rect name_rows{0, kNameY, kWidth - 1, kNameY + kNameHeight - 1};
    const std::vector<std::uint32_t> name = reference.screenshot().crop(name_rows);

    Panel panel;
    struct Look {
        bool lit;       // anything of the name at its fade place
        bool full;      // the name as the hold shows it
        int row;        // where the whole name is, -1 if not wholly on screen
    };
    std::vector<Look> looks;  // looks[k]: 5 ms after tick k
    for (std::int64_t t = 5; t <= 5205; t += 10) {
        panel.run_to(t);
        const Picture frame = panel.screenshot();
        looks.push_back({frame.count_other_than(name_rows, kBlack) > 0, frame.crop(name_rows) == name,
                         banner_row(frame, name)});
    }
    auto first = [&looks](auto pred, std::size_t from = 0) {
        for (std::size_t k = from; k < looks.size(); ++k) {
            if (pred(looks[k])) return static_cast<long>(k);
        }
        return -1L;
    };
    const long lit = first([](const Look& l) { return l.lit; });
    const long full = first([](const Look& l) { return l.full; });
    const long slid = first([](const Look& l) { return l.row >= 0 && l.row < kNameY; }, full > 0 ? full : 0);
    const long placed = first([](const Look& l) { return l.row == kLogoY; }, slid > 0 ? slid : 0);
    ASSERT_GE(lit, 0);
    ASSERT_GE(full, 0);
    ASSERT_GE(slid, 0);
    ASSERT_GE(placed, 0);
    // Fade: 65 steps of 4/256 from 0, one a tick. The first two (0 and
    // 4/256) are still black on the glass, so the name shows from the third
    // step and is complete 62 ticks later, brightening at every look.
    EXPECT_EQ(full - lit, 62);
    for (long k = lit; k < full; ++k) {
        EXPECT_TRUE(looks[k].lit && !looks[k].full && looks[k].row < 0) << "tick " << k;
    }
    // Hold: the last fade step's tick and 300 more.
    EXPECT_EQ(slid - full, 301);
    for (long k = full; k < slid; ++k) {
        EXPECT_EQ(looks[k].row, kNameY) << "tick " << k;
        EXPECT_TRUE(looks[k].full) << "tick " << k;
    }
    // Slide: 74 steps, two rows a tick, 150 down to 4.
    EXPECT_EQ(placed - slid, 73);
    for (long k = slid; k <= placed; ++k) {
        EXPECT_EQ(looks[k].row, 150 - 2 * (k - slid)) << "tick " << k;
    }
    ASSERT_LT(placed + 1, static_cast<long>(looks.size()));
    EXPECT_TRUE(looks[placed + 1].row == kLogoY || looks[placed + 1].row < 0)
        << "the slide went on past the logo's place, to " << looks[placed + 1].row;
}
