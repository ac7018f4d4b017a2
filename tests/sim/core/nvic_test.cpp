/*
 * Checks how the simulated CPU and its interrupt controller pend, mask, order and run exceptions.
 * Tests make an interrupt pending through a register or an input line and then reach a preemption
 * point, where the fixture's handler logs its entry and exit and runs the test's own body. In
 * these tests poke and peek reach registers without letting a handler in, while set and get are
 * accesses that do, so the choice between them decides when a handler runs. Interrupt n appears as
 * exception n + 16.
 */
#include <string>

#include "tests/sim/core/cpu_fixture.h"

#include "sim/core/diag.h"

namespace cpu_test {
namespace {

using Nvic = CpuFixture;

std::vector<std::string> g_guest_errors;
void CaptureGuestError(const std::string& line) { g_guest_errors.push_back(line); }

// Every way the firmware or a model can make an interrupt pending: the
// handler runs at the first preemption point after, once.
struct PendWay {
    const char* name;
    unsigned irq;
    // Gets the fixture as an argument because the table of cases is built before any fixture
    // exists.
    std::function<void(CpuFixture&, unsigned irq)> pend;
};

class NvicPend : public CpuFixture, public ::testing::WithParamInterface<PendWay> {};

TEST_P(NvicPend, EnabledInterruptRunsOnceAtTheNextAccess)
{
    const unsigned irq = GetParam().irq;
    enable(irq);
    // None of the ways takes the interrupt by itself. The first access below runs the handler, and
    // the second shows that it does not run again.
    GetParam().pend(*this, irq);
    get(kStCurrent);
    get(kStCurrent);
    EXPECT_EQ(entries(), std::vector<int>{static_cast<int>(irq + 16)});
    EXPECT_EQ(cpu.pending_mask(irq / 32), 0u);
    EXPECT_FALSE(cpu.in_handler());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, NvicPend,
    ::testing::Values(
        PendWay{"set_pending_word0", 5,
                [](CpuFixture& f, unsigned irq) { f.poke(kIspr0, 1u << irq); }},
        PendWay{"set_pending_word1", 42,
                [](CpuFixture& f, unsigned irq) { f.poke(kIspr0 + 4, 1u << (irq - 32)); }},
        PendWay{"software_trigger", 42, [](CpuFixture& f, unsigned irq) { f.poke(kStir, irq); }},
        PendWay{"line_pulse", 17,
                [](CpuFixture& f, unsigned irq) {
                    // The rising level latches the pending state, so the pulse is not lost
                    // although the line is low again before the next access.
                    f.cpu.set_irq_level(irq, true);
                    f.cpu.set_irq_level(irq, false);
                }}),
    [](const ::testing::TestParamInfo<PendWay>& info) { return std::string(info.param.name); });

TEST_F(Nvic, PendingButDisabledWaitsAndClearPendingForgetsIt)
{
    poke(kIspr0, 1u << 6);
    get(kStCurrent);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(peek(kIspr0), 1u << 6);
    EXPECT_EQ(peek(kIcpr0), 1u << 6);  // both banks read the pending state

    // Cleared while still disabled, so enabling it afterwards finds nothing to run.
    poke(kIcpr0, 1u << 6);
    enable(6);
    get(kStCurrent);
    EXPECT_TRUE(entries().empty());

    poke(kIspr0, 1u << 6);
    set(kIser0, 1u << 6);  // already enabled: the access itself takes it
    EXPECT_EQ(entries(), std::vector<int>{22});
}

TEST_F(Nvic, EnableBitsAreWriteOneToSetAndClear)
{
    set(kIser0, 0x00000041);
    set(kIser1, 0x00000400);
    set(kIser0, 0x00020000);
    // Zeros in a write change nothing: 0x41 and then 0x20000 leave 0x20041 set.
    EXPECT_EQ(get(kIser0), 0x00020041u);
    // The clear-enable bank reads back the same enable state as the set-enable bank.
    EXPECT_EQ(get(kIcer0 + 4), 0x00000400u);
    set(kIcer0, 0x00000001);
    EXPECT_EQ(cpu.enabled_mask(0), 0x00020040u);
    EXPECT_EQ(cpu.enabled_mask(1), 0x00000400u);

    // The firmware-update hand-off disables everything this way.
    set(kIcer0, 0xFFFFFFFF);
    set(kIcer0 + 4, 0xFFFFFFFF);
    EXPECT_EQ(cpu.enabled_mask(0), 0u);
    EXPECT_EQ(cpu.enabled_mask(1), 0u);
}

TEST_F(Nvic, ActiveBitsAndVectActiveShowTheRunningHandler)
{
    enable(42);
    std::uint32_t active_in_handler = 0, icsr_in_handler = 0;
    body = [&](unsigned) {
        // Both registers have to be read from inside the handler, since they go back to 0 once it
        // returns.
        active_in_handler = get(kIabr1);
        icsr_in_handler = get(kIcsr);
    };
    set(kStir, 42);
    // Interrupt 42 is bit 42 - 32 = 10 of the second word, and exception 42 + 16 = 58 in ICSR.
    EXPECT_EQ(active_in_handler, 1u << 10);
    EXPECT_EQ(icsr_in_handler & 0x1FF, 58u);
    EXPECT_EQ(get(kIabr1), 0u);
    EXPECT_EQ(get(kIcsr) & 0x1FF, 0u);
}

TEST_F(Nvic, IcsrPendsAndClearsTheSystemTickAndShowsWhatIsPending)
{
    // With PRIMASK set the exceptions stay pending, so the register can be examined before they
    // are taken.
    cpu.primask_swap(1);
    poke(kIcsr, 1u << 26);  // PENDSTSET
    EXPECT_EQ(peek(kIcsr) & (1u << 26), 1u << 26);
    EXPECT_EQ((peek(kIcsr) >> 12) & 0x1FF, 15u);
    poke(kIcsr, 1u << 25);  // PENDSTCLR
    EXPECT_EQ(peek(kIcsr) & (1u << 26), 0u);

    enable(3);
    poke(kIspr0, 1u << 3);
    // The field from bit 12 up holds the number of the pending exception: 3 + 16 = 19 here, 15 for
    // the tick above.
    EXPECT_EQ((peek(kIcsr) >> 12) & 0x1FF, 19u);
    EXPECT_NE(peek(kIcsr) & (1u << 22), 0u);  // ISRPENDING
    poke(kIcsr, 1u << 26);
    cpu.primask_swap(0);
    // The tick was pended after interrupt 3 but runs first, as the lower exception number wins.
    EXPECT_EQ(entries(), (std::vector<int>{15, 19}));
}

TEST_F(Nvic, SoftwareTriggerOfAMissingInterruptIsAGuestError)
{
    g_guest_errors.clear();
    sim::set_guest_error_sink(CaptureGuestError);
    set(kStir, 64);
    set(kStir, 64);
    // Removed ahead of the checks, because a failing ASSERT leaves the function at once and would
    // leave the sink installed.
    sim::set_guest_error_sink(nullptr);
    // A number cut down to fewer bits would show up here as some other interrupt pending.
    EXPECT_EQ(cpu.pending_mask(0) | cpu.pending_mask(1), 0u);
    ASSERT_EQ(g_guest_errors.size(), 1u);  // logged once
    EXPECT_NE(g_guest_errors[0].find("64"), std::string::npos);
}

TEST_F(Nvic, MaskedInterruptIsTakenInsidePrimaskClear)
{
    enable(5);
    EXPECT_EQ(cpu.primask_swap(1), 0u);
    EXPECT_TRUE(cpu.primask());
    cpu.set_irq_level(5, true);
    cpu.set_irq_level(5, false);
    get(kStCurrent);
    get(kStCurrent);
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(cpu.primask_swap(1), 1u);  // setting it again takes nothing
    EXPECT_TRUE(entries().empty());
    // No access follows this call, so the entry checked below must have happened inside the swap,
    // which still returns the old value 1.
    EXPECT_EQ(cpu.primask_swap(0), 1u);
    EXPECT_EQ(entries(), std::vector<int>{21});
}

TEST_F(Nvic, NmiIgnoresPrimask)
{
    cpu.primask_swap(1);
    set(kIcsr, 1u << 31);
    EXPECT_EQ(entries(), std::vector<int>{2});
}

TEST_F(Nvic, HandlersNeverNestAndTailChainInExceptionNumberOrder)
{
    enable(14);
    enable(20);
    enable(5);
    body = [&](unsigned exception) {
        // The same body runs for every exception, so only the first handler may pend the others;
        // otherwise each would pend them anew.
        if (exception == 30) {
            set(kIspr0, 1u << 20);  // exception 36
            set(kStir, 5);          // exception 21
            set(kIcsr, 1u << 26);   // the system tick, 15
            get(kStCurrent);
            // The access just made is a preemption point with three exceptions pending, and still
            // none of them gets in.
            EXPECT_EQ(cpu.active_exception(), 30u);
        }
    };
    set(kStir, 14);
    std::vector<int> order;
    for (const Event& e : events) {
        order.push_back(e.exception);
    }
    // A negative number marks an exit. Each handler leaves before the next enters, and they run as
    // 15, 21, 36 although they were pended as 36, 21, 15.
    EXPECT_EQ(order, (std::vector<int>{30, -30, 15, -15, 21, -21, 36, -36}));
}

TEST_F(Nvic, LineHeldHighPendsAgainUntilTheHandlerLowersIt)
{
    enable(3);
    int runs = 0;
    body = [&](unsigned) {
        // Runs 1 and 2 return with the line still high, which pends the interrupt again; run 3
        // lowers it and ends the chain.
        if (++runs == 3) {
            cpu.set_irq_level(3, false);  // the handler cleared the source
        }
        get(kStCurrent);
    };
    cpu.set_irq_level(3, true);
    get(kStCurrent);
    // All three runs happen at the single access above, one after the other.
    EXPECT_EQ(runs, 3);
    get(kStCurrent);
    EXPECT_EQ(runs, 3);
}

TEST_F(Nvic, ClearPendingOfAHeldLineDoesNotStick)
{
    // Interrupt 9 is never enabled, so its pending bit can be watched without a handler consuming
    // it.
    cpu.set_irq_level(9, true);
    poke(kIcpr0, 1u << 9);
    // The clear is undone because the line is still high; the same write holds once the line is
    // low.
    EXPECT_EQ(peek(kIspr0), 1u << 9);
    cpu.set_irq_level(9, false);
    poke(kIcpr0, 1u << 9);
    EXPECT_EQ(peek(kIspr0), 0u);
}

struct StuckCase {
    const char* name;
    unsigned exception;
    bool null_vector;
};

class NvicStuck : public CpuFixture, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(NvicStuck, CatchAllOrMissingVectorIsReportedWithTheExceptionNumber)
{
    const unsigned exception = GetParam().exception;
    // A null entry and the catch-all handler must both end in the same report.
    vectors[exception] = GetParam().null_vector ? nullptr : &CpuFixture::Hang;
    // A try block instead of EXPECT_THROW, as the exception number and the message are examined
    // too.
    try {
        // Exception 2 has no interrupt number, so it is pended through ICSR; the others go through
        // the trigger register, for example 58 as interrupt 42.
        if (exception == 2) {
            set(kIcsr, 1u << 31);
        } else {
            enable(exception - 16);
            set(kStir, exception - 16);
        }
        ADD_FAILURE() << "no stuck report";
    } catch (const sim::StuckHandler& stuck) {
        EXPECT_EQ(stuck.exception_number, exception);
        const std::string what = stuck.what();
        EXPECT_NE(what.find("exception " + std::to_string(exception)), std::string::npos) << what;
    }
    EXPECT_TRUE(events.empty());
    // The throw must also take the CPU out of handler mode, not leave the exception active.
    EXPECT_FALSE(cpu.in_handler());
}

INSTANTIATE_TEST_SUITE_P(Cases, NvicStuck,
                         ::testing::Values(StuckCase{"ethernet_default_handler", 58, false},
                                           StuckCase{"null_vector", 21, true},
                                           StuckCase{"nmi", 2, false}),
                         [](const ::testing::TestParamInfo<StuckCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Nvic, ExceptionBeyondTheVectorTableIsStuck)
{
    // 60 entries cover exceptions 0 to 59, and interrupt 50 is exception 66.
    cpu.set_vector_table(std::span<const sim::VectorEntry>(vectors.data(), 60));
    enable(50);
    EXPECT_THROW(set(kStir, 50), sim::StuckHandler);
}

TEST_F(Nvic, PrioritiesAndVtorReadBack)
{
    cpu.nvic().write(0x400 + 40, 0x20406080, 4);
    // 0x1F has only the five low bits set, so nothing of it is kept.
    cpu.nvic().write(0x400 + 44, 0x1F, 1);  // three priority bits: the low ones read 0
    EXPECT_EQ(cpu.nvic().read(0x400 + 44, 1), 0u);
    // Bytes are little-endian within the word: offset 40 holds 0x80, 41 holds 0x60, 42 holds 0x40
    // and 43 holds 0x20.
    EXPECT_EQ(cpu.nvic().read(0x400 + 41, 1), 0x60u);
    EXPECT_EQ(cpu.nvic().read(0x400 + 40, 4), 0x20406080u);
    // A byte store inside a priority word changes its own byte alone.
    cpu.nvic().write(0x400 + 42, 0xA0, 1);
    EXPECT_EQ(cpu.nvic().read(0x400 + 40, 4), 0x20A06080u);
    // The boot loader left the offset at the image's table; pointing it
    // anywhere else would leave the handlers behind.
    EXPECT_EQ(peek(0xE000ED08), 0x1000u);
    poke(0xE000ED08, 0x1000);
    EXPECT_EQ(peek(0xE000ED08), 0x1000u);
    EXPECT_THROW(poke(0xE000ED08, 0x2000), sim::Unmodelled);
    EXPECT_THROW(poke(0xE000ED08, 0), sim::Unmodelled);
    // The refused writes left the old offset in place.
    EXPECT_EQ(peek(0xE000ED08), 0x1000u);
    poke(0xE000ED24, 0x70000);
    EXPECT_EQ(peek(0xE000ED24), 0x70000u);
}

}  // namespace
}  // namespace cpu_test
