// The speaker model: tones from timer 2 half A's PWM settings and PC7's
// owner, through registers and a stepped clock; the WAV file read back
// with libsndfile; and the sound driver's click on the board, in process.
#include "sim/board/speaker.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include "drivers/sound.h"
#include "platform/sysctl.h"
#include "platform/vectors.h"
#include "sim/board/tavrin_board.h"
#include "sim/control/sound_relay_commands.h"
#include "sim/core/bus.h"
#include "sim/core/scheduler.h"
#include "sim/mcu/gpio.h"
#include "sim/mcu/gptimer.h"

namespace sim {
namespace {

constexpr std::uint32_t kRcc = 0x400FE060;
constexpr std::uint32_t kRcgc1 = 0x400FE104;
constexpr std::uint32_t kRcgc2 = 0x400FE108;
constexpr std::uint32_t kRcc50MHz = 0x01C00380;
constexpr std::uint32_t kRccBypass = 0x800;
constexpr std::uint32_t kTimer = GpTimer::kTimer2Base;
constexpr std::uint32_t kPortC = Gpio::base_of('C');
constexpr std::uint64_t kHz = 50'000'000;

// 50 MHz / 784 = 63775 (remainder 400): the driver's load for 784 Hz.
constexpr std::uint32_t kLoad784 = 63774;
constexpr std::uint32_t kLoad40k = 1249;
constexpr std::uint32_t kMatchFull = 2600;  // 100 % volume

class SpeakerTest : public ::testing::Test {
protected:
    SpeakerTest() : board(BoardConfig{})
    {
        wr(kRcgc1, 1u << 18);
        wr(kRcgc2, 1u << 2);
        // The PLL is selected once it has locked.
        wr(kRcc, kRcc50MHz | kRccBypass);
        run_ms(1);
        wr(kRcc, kRcc50MHz);
        // Two halves, A periodic PWM, output inverted.
        wr(kTimer + GpTimer::kCfg, GpTimer::kCfgSplit);
        wr(kTimer + GpTimer::kTamr, 0x20A);
        wr(kTimer + GpTimer::kCtl, GpTimer::kCtlPwmInvert);
        // PC7 a plain output, low.
        wr(kPortC + Gpio::kDen, 0x80);
        wr(kPortC + Gpio::kDir, 0x80);
    }

    std::uint32_t rd(std::uint32_t address) { return board.bus().read(address, 4); }
    void wr(std::uint32_t address, std::uint32_t value) { board.bus().write(address, value, 4); }
    void run_ms(std::uint64_t ms) { board.scheduler().advance_to(board.scheduler().now() + from_ms(ms)); }

    void tone(std::uint32_t load, std::uint32_t match = kMatchFull)
    {
        wr(kTimer + GpTimer::kTailr, load);
        wr(kTimer + GpTimer::kTamatchr, match);
    }
    void timer_on(bool on)
    {
        const std::uint32_t ctl = rd(kTimer + GpTimer::kCtl);
        wr(kTimer + GpTimer::kCtl, on ? (ctl | 1) : (ctl & ~1u));
    }
    void pin_to_timer(bool to_timer) { wr(kPortC + Gpio::kAfsel, to_timer ? 0x80 : 0); }

    TavrinBoard board;
    Speaker& speaker = board.speaker();
};

TEST_F(SpeakerTest, PwmOnTheHandedOverPinIsAToneOfClockOverLoadPlusOne)
{
    tone(kLoad784);
    timer_on(true);
    run_ms(3);
    // The timer runs, but the pin is still a GPIO: nothing is heard yet.
    EXPECT_TRUE(speaker.tones().empty());

    pin_to_timer(true);
    const Picos start = board.scheduler().now();
    run_ms(125);
    pin_to_timer(false);
    run_ms(10);

    const std::vector<Speaker::Tone> tones = speaker.tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].start, start);
    EXPECT_EQ(tones[0].length, from_ms(125));
    EXPECT_DOUBLE_EQ(tones[0].hz, double(kHz) / (kLoad784 + 1));
    EXPECT_NEAR(tones[0].hz, 784.0, 0.01);
    // Inverted output: high for match + 1 clocks of every period, 52 us.
    EXPECT_DOUBLE_EQ(tones[0].duty, double(kMatchFull + 1) / (kLoad784 + 1));
    EXPECT_TRUE(tones[0].audible());
    EXPECT_FALSE(speaker.playing());
}

TEST_F(SpeakerTest, EveryChangeOfSettingStartsANewSegmentNothingMerged)
{
    pin_to_timer(true);
    tone(kLoad40k);
    timer_on(true);  // t0: the rest
    run_ms(5);
    tone(kLoad784);  // t0 + 5: the note
    run_ms(100);
    tone(kLoad40k);  // a rest between two equal notes
    run_ms(25);
    tone(kLoad784);
    run_ms(100);
    timer_on(false);  // silent, pin still the timer's
    run_ms(50);

    const std::vector<Speaker::Tone> all = speaker.tones();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].hz, 40000.0);
    EXPECT_FALSE(all[0].audible());
    EXPECT_EQ(all[0].length, from_ms(5));
    for (unsigned i = 1; i < all.size(); ++i) {
        EXPECT_EQ(all[i].start, all[i - 1].end());
    }

    const std::vector<Speaker::Tone> heard = speaker.audible_tones();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].length, from_ms(100));
    EXPECT_EQ(heard[1].start, heard[0].end() + from_ms(25));
    EXPECT_EQ(heard[1].length, from_ms(100));
}

TEST_F(SpeakerTest, FullWidthOrZeroWidthPulsesAreSilent)
{
    pin_to_timer(true);
    timer_on(true);
    tone(kLoad784, kLoad784 + 1);  // match above load: the level never changes
    run_ms(10);
    EXPECT_TRUE(speaker.audible_tones().empty());
    ASSERT_EQ(speaker.tones().size(), 1u);
    EXPECT_EQ(speaker.tones()[0].duty, 0.0);
}

TEST_F(SpeakerTest, ListenerHearsEachStartAndTheSilence)
{
    std::vector<double> seen;  // 0 for silence
    speaker.set_listener([&](const std::optional<Speaker::Tone>& now) { seen.push_back(now ? now->hz : 0); });
    tone(kLoad784);
    timer_on(true);
    pin_to_timer(true);
    run_ms(1);
    tone(kLoad40k);
    run_ms(1);
    timer_on(false);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NEAR(seen[0], 784, 0.01);
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(seen[2], 40000);
    EXPECT_EQ(seen[3], 0);
}

TEST_F(SpeakerTest, WavFileHoldsTheToneWhereItSoundedAndSilenceElsewhere)
{
    run_ms(50);
    tone(kLoad784);
    timer_on(true);
    pin_to_timer(true);
    const Picos note_start = board.scheduler().now();
    run_ms(100);
    const Picos note_end = board.scheduler().now();
    tone(kLoad40k);  // the rest is not rendered
    run_ms(50);
    timer_on(false);
    run_ms(20);
    const Picos end = board.scheduler().now();

    // Named after the process: other runs on this machine write theirs.
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("speaker_test_" + std::to_string(::getpid()) + ".wav");
    save_audio(speaker, path.string(), end);

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Sample n covers [n, n + 1) / 44100 s of panel time.
    auto sample_at = [](Picos t) {
        return static_cast<std::size_t>(static_cast<unsigned __int128>(t) * 44100 / kPicosPerSecond);
    };
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(sample_at(end)));
    std::vector<float> samples(static_cast<std::size_t>(info.frames));
    ASSERT_EQ(sf_readf_float(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    std::filesystem::remove(path);

    for (std::size_t n = 0; n < sample_at(note_start); ++n) {
        ASSERT_EQ(samples[n], 0.0f) << n;
    }
    for (std::size_t n = sample_at(note_end) + 1; n < samples.size(); ++n) {
        ASSERT_EQ(samples[n], 0.0f) << n;
    }
    // One pulse per period: 784 Hz for 100 ms is 78.4 periods.
    int pulses = 0;
    float peak = 0;
    for (std::size_t n = sample_at(note_start); n <= sample_at(note_end); ++n) {
        peak = std::max(peak, samples[n]);
        if (samples[n] > 0.4f && (n == 0 || samples[n - 1] <= 0.4f)) {
            ++pulses;
        }
    }
    EXPECT_NEAR(pulses, 78.4, 1.0);
    EXPECT_GT(peak, 0.7f);
}

TEST_F(SpeakerTest, AudioFileThatCannotBeCreatedIsAReadableError)
{
    EXPECT_THROW(save_audio(speaker, "/nonexistent-dir/x.wav", from_ms(10)), std::runtime_error);
}

// The sound driver's click on the board: the step interrupt of timer 2 B
// runs through the firmware's handler.
TEST(SpeakerWithFirmware, KeyClickIs125msOf784HzStartingAtTheFirstStep)
{
    TavrinBoard board{BoardConfig{}};
    Speaker& speaker = board.speaker();
    std::array<VectorEntry, 60> vectors{};
    std::copy(__vector_table, __vector_table + 60, vectors.begin());
    vectors[40] = SoundIntHandler;
    board.cpu().set_vector_table(vectors);
    board.cpu().set_catch_all_handlers({IntDefaultHandler, NmiSR, FaultISR});
    set_firmware_cpu(&board.cpu());
    SysCtlClockSet(kRcc50MHz);

    static const std::uint16_t kClick[] = {0, 784, 25, 40000};
    SoundInit();
    const Picos played = board.scheduler().now();
    SoundPlay(kClick, 4);
    board.cpu().burn_cycles(kHz / 2);  // 500 ms

    const std::vector<Speaker::Tone> heard = speaker.audible_tones();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0].hz, 784, 0.01);
    // The first step comes 5 ms after the step timer started; the note
    // lasts 25 steps. Register accesses cost a few microseconds each way.
    EXPECT_NEAR(double(heard[0].start - played) / kPicosPerMs, 5.0, 0.02);
    EXPECT_NEAR(double(heard[0].length) / kPicosPerMs, 125.0, 0.02);
    EXPECT_FALSE(speaker.playing());
    set_firmware_cpu(nullptr);
}

}  // namespace
}  // namespace sim
