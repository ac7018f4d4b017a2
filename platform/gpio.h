//*****************************************************************************
//
// gpio.h - GPIO ports: direction, pad configuration and masked data writes.
//
// Pins are an 8-bit mask, bit n for pin n.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_GPIO_H
#define KEYVANE_PLATFORM_GPIO_H

#include <stdint.h>

inline constexpr uint8_t GPIO_PIN_0 = 0x01;
inline constexpr uint8_t GPIO_PIN_1 = 0x02;
inline constexpr uint8_t GPIO_PIN_2 = 0x04;
inline constexpr uint8_t GPIO_PIN_3 = 0x08;
inline constexpr uint8_t GPIO_PIN_4 = 0x10;
inline constexpr uint8_t GPIO_PIN_5 = 0x20;
inline constexpr uint8_t GPIO_PIN_6 = 0x40;
inline constexpr uint8_t GPIO_PIN_7 = 0x80;

//
// ulPinIO of GPIODirModeSet: bit 0 goes to the direction register, bit 1 to
// the alternate function register.
//
inline constexpr uint32_t GPIO_DIR_INPUT = 0;
inline constexpr uint32_t GPIO_DIR_OUTPUT = 1;
inline constexpr uint32_t GPIO_DIR_PERIPHERAL = 2;

//
// ulStrength of GPIOPadConfigSet: one bit per drive register, bit 3 slew
// rate control.
//
inline constexpr uint32_t GPIO_DRIVE_2MA = 0x1;
inline constexpr uint32_t GPIO_DRIVE_4MA = 0x2;
inline constexpr uint32_t GPIO_DRIVE_8MA = 0x4;
inline constexpr uint32_t GPIO_DRIVE_SLEW = 0x8;

//
// ulPinType of GPIOPadConfigSet: 0 is an analogue pin.
//
inline constexpr uint32_t GPIO_TYPE_ANALOG = 0x0;
inline constexpr uint32_t GPIO_TYPE_OPEN_DRAIN = 0x1;
inline constexpr uint32_t GPIO_TYPE_PULL_UP = 0x2;
inline constexpr uint32_t GPIO_TYPE_PULL_DOWN = 0x4;
inline constexpr uint32_t GPIO_TYPE_DIGITAL = 0x8;
inline constexpr uint32_t GPIO_TYPE_PUSH_PULL = GPIO_TYPE_DIGITAL;
inline constexpr uint32_t GPIO_TYPE_PUSH_PULL_PU =
    GPIO_TYPE_DIGITAL | GPIO_TYPE_PULL_UP;

void GPIODirModeSet(uint32_t ulPort, uint8_t ucPins, uint32_t ulPinIO);
void GPIOPadConfigSet(uint32_t ulPort, uint8_t ucPins, uint32_t ulStrength,
                      uint32_t ulPinType);

//
// One store to the masked data address: only the pins of ucPins take the
// matching bits of ucVal, the others keep their level.
//
void GPIOPinWrite(uint32_t ulPort, uint8_t ucPins, uint8_t ucVal);

//
// The levels of the pins of ucPins (the other bits read 0).
//
uint8_t GPIOPinRead(uint32_t ulPort, uint8_t ucPins);

//
// A push-pull output with 2 mA drive.
//
void GPIOPinTypeGPIOOutput(uint32_t ulPort, uint8_t ucPins);

//
// Hand the pins to the peripheral, 2 mA push-pull; the three are the same
// and exist so that the caller says which peripheral it means.
//
void GPIOPinTypeSSI(uint32_t ulPort, uint8_t ucPins);
void GPIOPinTypeTimer(uint32_t ulPort, uint8_t ucPins);
void GPIOPinTypeUART(uint32_t ulPort, uint8_t ucPins);

#endif // KEYVANE_PLATFORM_GPIO_H
