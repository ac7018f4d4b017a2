// The vector table, the catch-all handlers and the host reset entry.
#include "platform/vectors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>

#include "tests/fakes/fake_port.h"

// This test links the table without the application and the log: these
// stand in for their handlers and for the firmware's entry point.
void SysTickIntHandler(void) {}
void LogIntHandler(void) {}
void TouchScreenIntHandler(void) {}
void SoundIntHandler(void) {}

namespace {
int g_main_calls = 0;
}  // namespace

int FirmwareMain()
{
    ++g_main_calls;
    return 0;
}

namespace {

// Ends an endless loop after a number of idle polls.
struct LoopEscape {};

void EscapeAfterPolls(fake::Port& port, std::uint64_t polls)
{
    port.on_idle([&port, polls] {
        if (port.idle_polls() >= polls) {
            throw LoopEscape{};
        }
    });
}

TEST(VectorTable, EntriesByExceptionNumber)
{
    const std::span<void (*const)()> table(__vector_table);
    ASSERT_EQ(table.size(), 60u);

    EXPECT_EQ(table[1], &ResetISR);
    EXPECT_EQ(table[2], &NmiSR);
    EXPECT_EQ(table[3], &FaultISR);
    EXPECT_EQ(table[15], &SysTickIntHandler);
    EXPECT_EQ(table[22], &LogIntHandler);

    const std::set<unsigned> reserved = {7, 8, 9, 10, 13};
    EXPECT_EQ(table[33], &TouchScreenIntHandler);
    EXPECT_EQ(table[40], &SoundIntHandler);
    EXPECT_EQ(table[58], &lwIPEthernetIntHandler);
    const std::set<unsigned> own = {0, 1, 2, 3, 15, 22, 33, 40, 58};
    for (unsigned n = 0; n < table.size(); ++n) {
        if (reserved.count(n)) {
            EXPECT_EQ(table[n], nullptr) << n;
        } else if (!own.count(n)) {
            // 4-6, 11, 12, 14 and every interrupt without a driver handler.
            EXPECT_EQ(table[n], &IntDefaultHandler) << n;
        }
    }
}

TEST(VectorTable, EntryZeroIsTheEndOfAnAlignedStack)
{
    const auto top = reinterpret_cast<std::uintptr_t>(__vector_table[0]);
    EXPECT_NE(top, 0u);
    EXPECT_EQ(top % 8, 0u) << "the initial stack pointer must be 8-byte aligned";
    // Not a handler: it points at data, past 1536 bytes of stack.
    for (unsigned n = 1; n < 60; ++n) {
        EXPECT_NE(__vector_table[n], __vector_table[0]) << n;
    }
    EXPECT_EQ(STACK_BYTES, 1536u);
}

TEST(CatchAllHandlers, NeverReturn)
{
    for (void (*handler)() : {NmiSR, FaultISR, IntDefaultHandler}) {
        fake::Port port;
        EscapeAfterPolls(port, 1000);
        EXPECT_THROW(handler(), LoopEscape);
        EXPECT_EQ(port.idle_polls(), 1000u);
    }
}

TEST(HostReset, CallsMainAndStopsIfItReturns)
{
    fake::Port port;
    EscapeAfterPolls(port, 10);
    EXPECT_THROW(ResetISR(), LoopEscape);
    EXPECT_EQ(g_main_calls, 1);
    EXPECT_EQ(port.idle_polls(), 10u);
}

}  // namespace
