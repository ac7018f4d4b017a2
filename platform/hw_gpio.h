//*****************************************************************************
//
// hw_gpio.h - Register offsets of a GPIO port (from the port's base).
//
// The data register is not at one offset: an access at base + (mask x 4)
// reads or writes only the pins of the 8-bit mask, so a pin changes with one
// store and no read-modify-write.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_GPIO_H
#define KEYVANE_PLATFORM_HW_GPIO_H

#include <stdint.h>

inline constexpr uint32_t GPIO_OFF_DATA = 0x000;      // + pin mask x 4
inline constexpr uint32_t GPIO_OFF_DIRECTION = 0x400; // 1 = output
inline constexpr uint32_t GPIO_OFF_ALT_FUNC = 0x420;  // 1 = peripheral
inline constexpr uint32_t GPIO_OFF_DRIVE_2MA = 0x500;
inline constexpr uint32_t GPIO_OFF_DRIVE_4MA = 0x504;
inline constexpr uint32_t GPIO_OFF_DRIVE_8MA = 0x508;
inline constexpr uint32_t GPIO_OFF_OPEN_DRAIN = 0x50C;
inline constexpr uint32_t GPIO_OFF_PULL_UP = 0x510;
inline constexpr uint32_t GPIO_OFF_PULL_DOWN = 0x514;
inline constexpr uint32_t GPIO_OFF_SLEW = 0x518;
inline constexpr uint32_t GPIO_OFF_DIGITAL = 0x51C;
inline constexpr uint32_t GPIO_OFF_ANALOG = 0x528;

//
// The address of the data register that covers the pins of ucPins.
//
constexpr uint32_t GPIODataAddr(uint32_t ulPort, uint32_t ucPins)
{
    return ulPort + GPIO_OFF_DATA + ((ucPins & 0xFF) << 2);
}

#endif // KEYVANE_PLATFORM_HW_GPIO_H
