// The relay model on the board: PG1's level and the history of its
// changes, driven by the firmware's relay driver in process and by the
// port's registers.
#include "sim/board/relay.h"

#include <gtest/gtest.h>

#include "drivers/relay.h"
#include "platform/gpio.h"
#include "platform/hw_memmap.h"
#include "sim/board/tavrin_board.h"
#include "sim/core/cpu.h"
#include "sim/mcu/gpio.h"
#include "sim/mcu/sysctl.h"

namespace sim {
namespace {

constexpr std::uint32_t kRcgc2 = 0x400FE108;

class RelayTest : public ::testing::Test {
protected:
    RelayTest() : board(BoardConfig{})
    {
        set_firmware_cpu(&board.cpu());
    }
    ~RelayTest() override { set_firmware_cpu(nullptr); }

    // Lets panel time pass in thread mode.
    void run_ms(std::uint64_t ms) { board.cpu().burn_cycles(board.sysctl().system_hz() / 1000 * ms); }
    Picos now() { return board.scheduler().now(); }

    TavrinBoard board;
    Relay& relay = board.relay();
};

TEST_F(RelayTest, OffFromResetThroughInitAndRecordsEachSwitchWithItsTime)
{
    EXPECT_FALSE(relay.on());
    run_ms(10);
    RelayInit();  // drives the pin low: not a change
    EXPECT_FALSE(relay.on());
    EXPECT_TRUE(relay.history().empty());

    run_ms(10);
    RelayEnable();
    const Picos opened = now();
    EXPECT_TRUE(relay.on());
    run_ms(5000);
    RelayDisable();
    const Picos locked = now();
    EXPECT_FALSE(relay.on());

    ASSERT_EQ(relay.history().size(), 2u);
    // The change is seen during the store, a few cycles before the call
    // returns.
    EXPECT_TRUE(relay.history()[0].on);
    EXPECT_NEAR(double(relay.history()[0].time), double(opened), double(from_us(1)));
    EXPECT_FALSE(relay.history()[1].on);
    EXPECT_NEAR(double(relay.history()[1].time), double(locked), double(from_us(1)));
    EXPECT_NEAR(double(relay.history()[1].time - relay.history()[0].time), double(from_ms(5000)),
                double(from_us(1)));
}

TEST_F(RelayTest, EnableTwiceIsOneChangeAndOneDisableEndsIt)
{
    RelayInit();
    RelayEnable();
    RelayEnable();
    RelayDisable();
    ASSERT_EQ(relay.history().size(), 2u);
    EXPECT_TRUE(relay.history()[0].on);
    EXPECT_FALSE(relay.history()[1].on);
}

TEST_F(RelayTest, OtherPinsOfPortGAreLeftAlone)
{
    // PG0 is the LCD's reset line, held high while the display runs.
    board.bus().write(kRcgc2, 1u << 6, 4);
    GPIOPinTypeGPIOOutput(GPIO_PORTG_BASE, GPIO_PIN_0);
    GPIOPinWrite(GPIO_PORTG_BASE, GPIO_PIN_0, GPIO_PIN_0);
    RelayInit();
    RelayEnable();
    EXPECT_TRUE(board.gpio('G').level(0));
    RelayDisable();
    EXPECT_TRUE(board.gpio('G').level(0));
    EXPECT_EQ(relay.history().size(), 2u);
}

TEST_F(RelayTest, ListenerGetsEveryChange)
{
    std::vector<bool> seen;
    relay.set_listener([&](const Relay::Change& change) { seen.push_back(change.on); });
    RelayInit();
    RelayEnable();
    RelayDisable();
    RelayEnable();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace sim
