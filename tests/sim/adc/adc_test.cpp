// The ADC model through its registers and a stepped clock.
#include "sim/mcu/adc.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/core/diag.h"

namespace {

using sim::Adc;
using sim::Picos;

// Static storage, so the plain function below can reach it. It outlives each fixture, which is why
// the fixture's constructor empties it before a test starts.
std::vector<std::string> g_guest_errors;
void capture(const std::string& line) { g_guest_errors.push_back(line); }

// Each sequencer has the same block of registers, one stride apart, so `reg` is an offset within
// the block and `n` runs from 0 to 3. Nothing checks `n`.
constexpr std::uint32_t seq_reg(unsigned n, std::uint32_t reg)
{
    return Adc::kSequencerBase + Adc::kSequencerStride * n + reg;
}

constexpr Picos kUs = sim::kPicosPerUs;

class AdcTest : public ::testing::Test {
protected:
    // The input function answers each sample from `scripted` while that channel has values left,
    // and from `level` after that. It logs the call first, so `calls` holds the instant and
    // channel of every sample. The value is copied out before the erase, because `front()` refers
    // into the vector being shortened.
    AdcTest()
    {
        sim::set_guest_error_sink(capture);
        g_guest_errors.clear();
        adc.set_analog_input([this](unsigned channel, Picos at) {
            calls.push_back({at, channel});
            auto it = scripted.find(channel);
            if (it != scripted.end() && !it->second.empty()) {
                const std::uint16_t v = it->second.front();
                it->second.erase(it->second.begin());
                return v;
            }
            return level[channel];
        });
        adc.set_irq_line(3, [this](bool l) { line3 = l; });
    }
    // The sink is global, not part of the fixture, so it is taken out again here.
    ~AdcTest() override { sim::set_guest_error_sink(nullptr); }

    // The touch driver's set-up: sequence 3 on the timer, one step on
    // input 6 that ends the sequence and interrupts, averaging `factor_log2`.
    void configure_touch(std::uint32_t factor_log2 = 0)
    {
        adc.write(Adc::kSac, factor_log2, 4);
        // The trigger source of sequencer n sits in nibble n, hence the shift by 12 for sequencer
        // 3.
        adc.write(Adc::kEmux, Adc::kTriggerTimer << 12, 4);
        // One priority nibble per sequencer: here 3 shares priority 0 with sequencer 0, which
        // stays inactive.
        adc.write(Adc::kSspri, 0x0210, 4);
        adc.write(seq_reg(3, Adc::kSsMux), 6, 4);
        adc.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd | Adc::kStepInterrupt, 4);
        // The sequencer goes active only after its trigger and step are set, since activation
        // looks at the trigger source and an always-on trigger would start converting at once. Any
        // stale interrupt is then cleared before the mask lets it through to the line.
        adc.write(Adc::kActss, 1u << 3, 4);
        adc.write(Adc::kIsc, 1u << 3, 4);
        adc.write(Adc::kIm, 1u << 3, 4);
    }
    std::uint32_t fstat(unsigned n) { return adc.read(seq_reg(n, Adc::kSsFstat), 4); }
    // Reading the FIFO register has an effect: it removes the oldest result, and on an empty FIFO
    // it sets the sequencer's underflow bit. Tests therefore read each result once.
    std::uint32_t pop(unsigned n) { return adc.read(seq_reg(n, Adc::kSsFifo), 4); }

    struct Call {
        Picos at;
        unsigned channel;
    };
    // Declared before `adc`, which is constructed with it and is destroyed first.
    sim::Scheduler scheduler;
    Adc adc{scheduler};
    // The steady value of each input. A channel no test has set reads 0, because `operator[]`
    // inserts a zero.
    std::map<unsigned, std::uint16_t> level;
    // Values used up one per sample, ahead of `level`. With averaging, one conversion takes
    // several of them.
    std::map<unsigned, std::vector<std::uint16_t>> scripted;
    std::vector<Call> calls;
    bool line3 = false;
};

// The priority register resets to 0x3210, which gives each sequencer its own number as priority.
// The status comparison is exact, so the FIFO pointers must be zero as well.
TEST_F(AdcTest, ResetState)
{
    EXPECT_EQ(adc.read(Adc::kActss, 4), 0u);
    EXPECT_EQ(adc.read(Adc::kSspri, 4), 0x3210u);
    for (unsigned n = 0; n < 4; ++n) {
        EXPECT_EQ(fstat(n), Adc::kFstatEmpty) << "sequencer " << n;
    }
}

TEST_F(AdcTest, TimerTriggeredConversion)
{
    configure_touch();
    level[6] = 500;
    adc.timer_trigger();
    EXPECT_TRUE(adc.read(Adc::kActss, 4) & Adc::kActssBusy);
    // A single sample takes one microsecond, so one picosecond earlier neither the interrupt nor
    // the result may show.
    scheduler.advance_to(kUs - 1);
    EXPECT_EQ(adc.read(Adc::kRis, 4), 0u);
    EXPECT_TRUE(fstat(3) & Adc::kFstatEmpty);
    scheduler.advance_to(kUs);
    // The raw status and the masked status agree here because `configure_touch` unmasked sequencer
    // 3.
    EXPECT_EQ(adc.read(Adc::kRis, 4), 1u << 3);
    EXPECT_EQ(adc.read(Adc::kIsc, 4), 1u << 3);
    EXPECT_TRUE(line3);
    // Sequencer 3 stores one result, so the first fills it. Exact equality also requires the write
    // pointer to have wrapped back to 0.
    EXPECT_EQ(fstat(3), Adc::kFstatFull);
    EXPECT_EQ(pop(3), 500u);
    EXPECT_TRUE(fstat(3) & Adc::kFstatEmpty);
    // Writing a one clears the raw bit, and the line drops with it.
    adc.write(Adc::kIsc, 1u << 3, 4);
    EXPECT_FALSE(line3);
    EXPECT_EQ(adc.read(Adc::kRis, 4), 0u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].channel, 6u);
}

// Averaging takes 2^sac samples, one a microsecond, and yields one result at the end. Each case
// checks the instants of the samples, the moment of completion to the picosecond and the rounding.
TEST_F(AdcTest, HardwareAveraging)
{
    struct Case {
        std::uint32_t sac;
        std::vector<std::uint16_t> samples;
        std::uint32_t result;
    };
    // The mean is truncated: 100 + 201 = 301 gives 150, and 1001 / 4 gives 250. Limiting comes
    // before averaging: 2000 counts as 1023, and 1023 / 4 gives 255, where limiting the mean would
    // have left 500.
    const Case cases[] = {
        {0, {777}, 777},
        {1, {100, 201}, 150},
        {2, {100, 200, 300, 401}, 250},
        {2, {1023, 1023, 1023, 1023}, 1023},
        {2, {2000, 0, 0, 0}, 255},  // out of range reads as full scale
        {6, std::vector<std::uint16_t>(64, 42), 42},
    };
    for (const Case& c : cases) {
        // A new clock and converter for every case, so that time starts at 0 and sample k falls
        // exactly on k microseconds.
        sim::Scheduler s;
        Adc a{s};
        std::vector<Picos> at;
        std::size_t next = 0;
        a.set_analog_input([&](unsigned, Picos when) {
            at.push_back(when);
            // The modulo keeps the index in range if the model samples too often; the size check
            // below then reports it.
            return c.samples[next++ % c.samples.size()];
        });
        a.write(Adc::kSac, c.sac, 4);
        a.write(Adc::kEmux, Adc::kTriggerTimer << 12, 4);
        // The interrupt mask stays unset, since the raw status is set without it.
        a.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd | Adc::kStepInterrupt, 4);
        a.write(Adc::kActss, 1u << 3, 4);
        a.timer_trigger();
        const Picos duration = c.samples.size() * kUs;
        s.advance_to(duration - 1);
        EXPECT_EQ(a.read(Adc::kRis, 4), 0u) << "averaging " << c.sac;
        s.advance_to(duration);
        EXPECT_EQ(a.read(Adc::kRis, 4), 1u << 3) << "averaging " << c.sac;
        EXPECT_EQ(a.read(seq_reg(3, Adc::kSsFifo), 4), c.result) << "averaging " << c.sac;
        ASSERT_EQ(at.size(), c.samples.size());
        for (std::size_t k = 0; k < at.size(); ++k) {
            EXPECT_EQ(at[k], k * kUs) << "one sample a microsecond";
        }
    }
}

// Four samples average into one result, and the multiplexer is rewritten after two microseconds.
// The first conversion must stay on input 6 to its end, and only the next trigger picks up input
// 4.
TEST_F(AdcTest, ChannelIsLatchedPerConversion)
{
    configure_touch(2);
    level[6] = 600;
    level[4] = 400;
    adc.timer_trigger();
    scheduler.advance_to(2 * kUs);
    // The touch handler switches the input; the conversion under way keeps its own.
    adc.write(seq_reg(3, Adc::kSsMux), 4, 4);
    scheduler.advance_to(4 * kUs);
    // Any sample taken from input 4 would have pulled this mean below 600.
    EXPECT_EQ(pop(3), 600u);
    adc.timer_trigger();
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_EQ(pop(3), 400u);
    ASSERT_EQ(calls.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(calls[k].channel, k < 4 ? 6u : 4u);
    }
}

// The FIFO holds one result. 111 is stored, 222 arrives while it is still unread and is dropped,
// and the overflow bit records the loss.
TEST_F(AdcTest, FifoOverflowAndUnderflow)
{
    configure_touch();
    scripted[6] = {111, 222};
    adc.timer_trigger();
    scheduler.advance_to(sim::from_ms(1));
    adc.timer_trigger();
    scheduler.advance_to(sim::from_ms(2));
    EXPECT_EQ(adc.read(Adc::kOstat, 4), 1u << 3);
    EXPECT_EQ(pop(3), 111u) << "the later result was lost";
    adc.write(Adc::kOstat, 1u << 3, 4);
    EXPECT_EQ(adc.read(Adc::kOstat, 4), 0u);

    EXPECT_EQ(adc.read(Adc::kUstat, 4), 0u);
    // The FIFO was emptied by the read of 111, so this second read is the one that underflows.
    pop(3);
    EXPECT_EQ(adc.read(Adc::kUstat, 4), 1u << 3);
    adc.write(Adc::kUstat, 1u << 3, 4);
    EXPECT_EQ(adc.read(Adc::kUstat, 4), 0u);
}

// The first conversion runs from 0 to 4 us and the remembered trigger starts a second from 4 to 8
// us, which makes eight samples in all.
TEST_F(AdcTest, TriggerWhileConvertingRunsAgainAfterwards)
{
    configure_touch(2);
    adc.timer_trigger();
    scheduler.advance_to(kUs);
    adc.timer_trigger();  // remembered
    scheduler.advance_to(4 * kUs);
    // This read makes room; left full, the FIFO would lose the second result to overflow. The
    // value is 0 because input 6 was never set.
    EXPECT_EQ(pop(3), 0u);
    scheduler.advance_to(8 * kUs);
    EXPECT_TRUE(fstat(3) & Adc::kFstatFull);
    EXPECT_EQ(calls.size(), 8u);
}

TEST_F(AdcTest, TriggersOnlyReachActiveMatchingSequencers)
{
    configure_touch();
    adc.write(Adc::kPssi, 1u << 3, 4);  // the processor may start any active sequencer
    scheduler.advance_to(kUs);
    EXPECT_EQ(calls.size(), 1u);
    pop(3);

    // Both triggers reach an inactive sequencer and are dropped, not kept: the count is still 1
    // after the sequencer is activated again below.
    adc.write(Adc::kActss, 0, 4);
    adc.timer_trigger();
    adc.write(Adc::kPssi, 1u << 3, 4);
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_EQ(calls.size(), 1u) << "inactive";

    adc.write(Adc::kEmux, 0, 4);  // processor trigger
    adc.write(Adc::kActss, 1u << 3, 4);
    adc.timer_trigger();
    scheduler.advance_to(sim::from_ms(2));
    EXPECT_EQ(calls.size(), 1u) << "the timer does not start a processor-triggered sequencer";
}

TEST_F(AdcTest, MultiStepSequenceAndPriority)
{
    level[0] = 10;
    level[1] = 11;
    level[2] = 12;
    level[7] = 70;
    // Sequencer 0: inputs 0, 1, 2, interrupt and end at the third step.
    adc.write(seq_reg(0, Adc::kSsMux), 0x210, 4);
    // Control bits come in one nibble per step, so the third step's are at bit 8. The two steps
    // before it neither interrupt nor end the sequence.
    adc.write(seq_reg(0, Adc::kSsCtl), (Adc::kStepEnd | Adc::kStepInterrupt) << 8, 4);
    // Sequencer 3: input 7, at the higher priority.
    adc.write(seq_reg(3, Adc::kSsMux), 7, 4);
    adc.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd | Adc::kStepInterrupt, 4);
    // Read by nibble from the right, sequencer 0 gets priority 3 and sequencer 3 gets priority 0,
    // the reverse of the reset order.
    adc.write(Adc::kSspri, 0x0123, 4);
    adc.write(Adc::kActss, 0x9, 4);
    adc.write(Adc::kIm, 0x9, 4);
    // One write starts both sequencers at the same instant, so only priority can decide the order:
    // input 7 at 0 us, then inputs 0, 1 and 2 at 1, 2 and 3 us.
    adc.write(Adc::kPssi, 0x9, 4);
    scheduler.advance_to(sim::from_ms(1));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].channel, 7u) << "priority 0 goes first";
    EXPECT_EQ(calls[1].channel, 0u);
    EXPECT_EQ(calls[3].channel, 2u);
    EXPECT_EQ(calls[3].at, 3 * kUs);
    EXPECT_EQ(adc.read(Adc::kRis, 4), 0x9u);
    EXPECT_EQ(fstat(0) & 0xF, 3u) << "write pointer after three results";
    EXPECT_EQ(pop(0), 10u);
    EXPECT_EQ(pop(0), 11u);
    EXPECT_EQ(pop(0), 12u);
    EXPECT_TRUE(fstat(0) & Adc::kFstatEmpty);
    EXPECT_EQ(pop(3), 70u);
}

TEST_F(AdcTest, InterruptOnlyWhereTheStepAsksAndTheMaskAllows)
{
    configure_touch();
    // Without the interrupt bit the result still lands in the FIFO, but the raw status stays 0.
    adc.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd, 4);
    adc.timer_trigger();
    scheduler.advance_to(kUs);
    EXPECT_EQ(adc.read(Adc::kRis, 4), 0u);
    EXPECT_TRUE(fstat(3) & Adc::kFstatFull);
    pop(3);

    adc.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd | Adc::kStepInterrupt, 4);
    adc.write(Adc::kIm, 0, 4);
    adc.timer_trigger();
    scheduler.advance_to(2 * kUs);
    EXPECT_EQ(adc.read(Adc::kRis, 4), 1u << 3);
    EXPECT_EQ(adc.read(Adc::kIsc, 4), 0u);
    EXPECT_FALSE(line3);
    // The line follows raw status and mask together, so unmasking an interrupt that is already
    // pending raises it at once.
    adc.write(Adc::kIm, 1u << 3, 4);
    EXPECT_TRUE(line3);
}

// Stopped halfway through four samples, the conversion leaves no partial mean, no interrupt and no
// event in the scheduler.
TEST_F(AdcTest, DisablingAbandonsTheConversion)
{
    configure_touch(2);
    adc.timer_trigger();
    scheduler.advance_to(2 * kUs);
    adc.write(Adc::kActss, 0, 4);
    scheduler.advance_to(sim::from_ms(1));
    EXPECT_TRUE(fstat(3) & Adc::kFstatEmpty);
    EXPECT_EQ(adc.read(Adc::kRis, 4), 0u);
    EXPECT_FALSE(scheduler.next_deadline().has_value());
}

// The samples of a step are read when the step ends, each as of its own
// instant: an input that changes in the middle of a step (its owner says so
// first) is seen by the samples after the change only, and a step cut short
// has still read the samples that were due.
TEST_F(AdcTest, SamplesOfOneStepSeeTheInputAsItWasAtTheirInstants)
{
    configure_touch(2);  // four samples, at 0, 1, 2 and 3 us
    level[6] = 100;
    adc.timer_trigger();
    scheduler.advance_to(kUs + kUs / 2);
    // This must come before the new level is set: it makes the model read the samples at 0 and 1
    // us while the input is still 100. The other two see 500, so the mean is (100 + 100 + 500 +
    // 500) / 4 = 300.
    adc.inputs_changing();
    level[6] = 500;
    scheduler.advance_to(4 * kUs);
    EXPECT_EQ(pop(3), 300u);
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(calls[k].at, static_cast<Picos>(k) * kUs) << "sample " << k;
    }

    calls.clear();
    const Picos start = scheduler.now();
    adc.timer_trigger();
    scheduler.advance_to(start + 2 * kUs);
    // The sample at exactly 2 us counts as due, hence three calls and not two.
    adc.write(Adc::kActss, 0, 4);
    ASSERT_EQ(calls.size(), 3u) << "the samples at 0, 1 and 2 us were taken before the sequencer stopped";
    EXPECT_EQ(calls[2].at, start + 2 * kUs);
}

// Activation alone starts the conversions, one each microsecond from 0, so the tenth is under way
// just before 10 us. Nobody reads the one-entry FIFO, which therefore overflows from the second
// result on. Only disabling ends the chain of events.
TEST_F(AdcTest, AlwaysTriggerConvertsContinuously)
{
    adc.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd, 4);
    adc.write(Adc::kEmux, Adc::kTriggerAlways << 12, 4);
    adc.write(Adc::kActss, 1u << 3, 4);
    scheduler.advance_to(10 * kUs - 1);
    EXPECT_EQ(calls.size(), 10u);
    EXPECT_EQ(adc.read(Adc::kOstat, 4), 1u << 3);
    adc.write(Adc::kActss, 0, 4);
    EXPECT_FALSE(scheduler.next_deadline().has_value());
}

// The refusal comes when a feature would take effect: an unsupported trigger source when its
// sequencer goes active, a differential or comparator step when it is triggered. Merely writing
// the registers is accepted.
TEST_F(AdcTest, UnmodelledFeaturesAreLoud)
{
    adc.write(Adc::kEmux, 0x6000, 4);  // PWM: fine while inactive
    EXPECT_THROW(adc.write(Adc::kActss, 1u << 3, 4), sim::Unmodelled);

    sim::Scheduler s;
    Adc a{s};
    a.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd | Adc::kStepDifferential, 4);
    a.write(Adc::kActss, 1u << 3, 4);
    EXPECT_THROW(a.write(Adc::kPssi, 1u << 3, 4), sim::Unmodelled);

    Adc b{s};
    b.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd, 4);
    b.write(seq_reg(3, Adc::kSsOp), 1, 4);
    b.write(Adc::kActss, 1u << 3, 4);
    EXPECT_THROW(b.write(Adc::kPssi, 1u << 3, 4), sim::Unmodelled);
}

TEST_F(AdcTest, SequencerRegistersKeepTheirFieldsOnly)
{
    // Sequencer 3 has one step: one nibble, one enable bit.
    adc.write(seq_reg(3, Adc::kSsMux), 0xFFFFFFFF, 4);
    adc.write(seq_reg(3, Adc::kSsCtl), 0xFFFFFFFF, 4);
    adc.write(seq_reg(3, Adc::kSsOp), 0xFFFFFFFF, 4);
    adc.write(seq_reg(3, Adc::kSsEmux), 0xFFFFFFFF, 4);
    EXPECT_EQ(adc.read(seq_reg(3, Adc::kSsMux), 4), 0xFu);
    EXPECT_EQ(adc.read(seq_reg(3, Adc::kSsCtl), 4), 0xFu);
    EXPECT_EQ(adc.read(seq_reg(3, Adc::kSsOp), 4), 0x1u);
    EXPECT_EQ(adc.read(seq_reg(3, Adc::kSsEmux), 4), 0x1u);
    // Sequencer 1 has four.
    adc.write(seq_reg(1, Adc::kSsMux), 0xFFFFFFFF, 4);
    EXPECT_EQ(adc.read(seq_reg(1, Adc::kSsMux), 4), 0xFFFFu);
    // The extended multiplexer adds 16 to the input number.
    adc.write(seq_reg(3, Adc::kSsMux), 2, 4);
    // The all-ones writes above left the differential and comparator bits set, and a trigger would
    // throw on them, so both registers are rewritten. The extended multiplexer bit stays 1, which
    // makes the input 16 + 2 = 18.
    adc.write(seq_reg(3, Adc::kSsCtl), Adc::kStepEnd, 4);
    adc.write(seq_reg(3, Adc::kSsOp), 0, 4);
    adc.write(Adc::kActss, 1u << 3, 4);
    adc.write(Adc::kPssi, 1u << 3, 4);
    scheduler.advance_to(kUs);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].channel, 18u);
}

}  // namespace
