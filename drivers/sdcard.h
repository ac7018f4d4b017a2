//*****************************************************************************
//
// sdcard.h - The SD card in its socket: drive 0 of the disk layer.
//
// An SD card (version 1 or 2, standard or high capacity) or an MMC card,
// spoken to in SPI mode on SSI 1 with port E pin 1 as its chip select. The
// operations are those of drivers/diskio.h; disk_timerproc must be called
// by the system tick every 10 ms.
//
// The driver's time limits (1 s to identify a card, 500 ms for a busy card,
// 100 ms for a data block) also hold when it is called from an interrupt
// handler, where the tick cannot count them: the waits measure the system
// tick's counter itself. The tick must therefore be running (it is started
// before anything else) whenever the card is used.
//
//*****************************************************************************

#ifndef KEYVANE_DRIVERS_SDCARD_H
#define KEYVANE_DRIVERS_SDCARD_H

#include "drivers/diskio.h"
#include "platform/gpio.h"
#include "platform/hw_memmap.h"

//
// Wiring of the socket.
//
inline constexpr uint32_t SDCARD_SSI_BASE = SSI1_BASE;
inline constexpr uint32_t SDCARD_GPIO_BASE = GPIO_PORTE_BASE;
inline constexpr uint8_t SDCARD_PIN_CLK = GPIO_PIN_0;
inline constexpr uint8_t SDCARD_PIN_CS = GPIO_PIN_1;
inline constexpr uint8_t SDCARD_PIN_RX = GPIO_PIN_2;
inline constexpr uint8_t SDCARD_PIN_TX = GPIO_PIN_3;

//
// Bit rates: identification, and the most the card is clocked at after it.
//
inline constexpr uint32_t SDCARD_SLOW_BIT_RATE = 400000;
inline constexpr uint32_t SDCARD_FAST_BIT_RATE_MAX = 12500000;

//
// CardType values.
//
inline constexpr BYTE SDCARD_TYPE_NONE = 0x00;
inline constexpr BYTE SDCARD_TYPE_MMC = 0x01;
inline constexpr BYTE SDCARD_TYPE_SD = 0x02;
inline constexpr BYTE SDCARD_TYPE_BLOCK = 0x04; // addressed by block number

#endif // KEYVANE_DRIVERS_SDCARD_H
