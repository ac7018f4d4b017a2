//*****************************************************************************
//
// ssi.h - Synchronous serial interface (SPI and kin).
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_SSI_H
#define KEYVANE_PLATFORM_SSI_H

#include <stdint.h>

//
// ulProtocol: bits 1-0 clock polarity and phase, bits 5-4 frame format.
//
inline constexpr uint32_t SSI_SPI_MODE0 = 0x00;
inline constexpr uint32_t SSI_SPI_MODE1 = 0x02;
inline constexpr uint32_t SSI_SPI_MODE2 = 0x01;
inline constexpr uint32_t SSI_SPI_MODE3 = 0x03;

//
// ulMode.
//
inline constexpr uint32_t SSI_MASTER = 0;
inline constexpr uint32_t SSI_SLAVE = 1;
inline constexpr uint32_t SSI_SLAVE_OUT_OFF = 2;

//
// The largest prescaler the (8-bit, even) prescale register holds.
//
inline constexpr uint32_t SSI_PRESCALE_MAX = 254;

//
// Configures (but does not enable) the interface. The bit rate is
// ulSSIClk / (p x (1 + s)) for the smallest even prescaler p whose serial
// clock rate s = ulSSIClk / ulBitRate / p - 1 fits 8 bits; it may come out
// slightly above ulBitRate through the truncations. A rate beyond reach is
// met as closely as the hardware allows: too fast gives the fastest clock
// (p = 2, s = 0), too slow the slowest (p = 254, s = 255).
//
void SSIConfigSetExpClk(uint32_t ulBase, uint32_t ulSSIClk, uint32_t ulProtocol,
                        uint32_t ulMode, uint32_t ulBitRate,
                        uint32_t ulDataWidth);

void SSIEnable(uint32_t ulBase);
void SSIDisable(uint32_t ulBase);

//
// SSIDataPut waits for room in the transmit FIFO, SSIDataGet for a frame in
// the receive FIFO. The waits have no limit. As a master the interface
// drains its transmit FIFO at the bit rate and clocks in one frame for each
// frame it sends, so a put followed by a get always completes; a get with
// nothing sent before it would wait forever, and nothing here does that.
// A limit would only add a failure that this layer has no way to report.
//
void SSIDataPut(uint32_t ulBase, uint32_t ulData);
void SSIDataGet(uint32_t ulBase, uint32_t *pulData);

#endif // KEYVANE_PLATFORM_SSI_H
