// The relay driver on a fake register port: which registers it touches, and
// that switching is a single store to pin 1's masked data address.
#include "drivers/relay.h"

#include <gtest/gtest.h>

#include "platform/hw_memmap.h"
#include "platform/hw_sysctl.h"
#include "tests/fakes/fake_port.h"

namespace {

constexpr std::uint32_t kPin1Data = GPIO_PORTG_BASE + (0x02 << 2);
constexpr std::uint32_t kDir = GPIO_PORTG_BASE + 0x400;
constexpr std::uint32_t kAfsel = GPIO_PORTG_BASE + 0x420;
constexpr std::uint32_t kDen = GPIO_PORTG_BASE + 0x51C;
constexpr std::uint32_t kRcgc2 = SYSCTL_BASE + 0x108;

TEST(Relay, InitEnablesThePortAndDrivesPin1LowAsAnOutput)
{
    fake::Port port;
    port.set(kAfsel, 0x02);  // whatever the pin was, it becomes a GPIO
    RelayInit();
    EXPECT_TRUE(port.get(kRcgc2) & (1u << 6));
    EXPECT_EQ(port.get(kDir) & 0x02, 0x02u);
    EXPECT_EQ(port.get(kAfsel) & 0x02, 0u);
    EXPECT_EQ(port.get(kDen) & 0x02, 0x02u);
    ASSERT_FALSE(port.writes().empty());
    EXPECT_EQ(port.writes().back(), (fake::Access{true, kPin1Data, 0, 4}));
    // The clock is on before the port's first register is touched.
    bool clock_first = false;
    for (const fake::Access& a : port.log()) {
        if (a.address == kRcgc2 && a.is_write) {
            clock_first = true;
        }
        if (a.address >= GPIO_PORTG_BASE && a.address < GPIO_PORTG_BASE + 0x1000) {
            EXPECT_TRUE(clock_first);
        }
    }
}

TEST(Relay, EnableAndDisableAreOneStoreToPin1Only)
{
    fake::Port port;
    RelayInit();
    port.clear_log();
    RelayEnable();
    RelayEnable();
    RelayDisable();
    EXPECT_EQ(port.log(), (std::vector<fake::Access>{{true, kPin1Data, 0x02, 4},
                                                    {true, kPin1Data, 0x02, 4},
                                                    {true, kPin1Data, 0x00, 4}}));
}

}  // namespace
