//*****************************************************************************
//
// ethernet.h - Ethernet controller: configuration, station address,
// interrupts and PHY register reads over the management interface.
//
// Frames themselves are moved by the network interface driver, which reaches
// the controller's data FIFO directly.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_ETHERNET_H
#define KEYVANE_PLATFORM_ETHERNET_H

#include <stdint.h>

#include "platform/hw_types.h"

//
// ulConfig of EthernetConfigSet: bits 7-0 transmit control, bits 15-8
// receive control, bits 23-16 time stamp control.
//
inline constexpr uint32_t ETHC_CFG_TX_PAD = 0x000002;
inline constexpr uint32_t ETHC_CFG_TX_CRC = 0x000004;
inline constexpr uint32_t ETHC_CFG_TX_FULL_DUPLEX = 0x000010;
inline constexpr uint32_t ETHC_CFG_RX_MULTICAST = 0x000200;
inline constexpr uint32_t ETHC_CFG_TIMESTAMP = 0x010000;

//
// Interrupt flags (mask, raw status and acknowledge share the layout).
//
inline constexpr uint32_t ETHC_INT_RX = 0x01;
inline constexpr uint32_t ETHC_INT_TX_ERROR = 0x02;
inline constexpr uint32_t ETHC_INT_TX = 0x04;
inline constexpr uint32_t ETHC_INT_RX_OVERRUN = 0x08;
inline constexpr uint32_t ETHC_INT_RX_ERROR = 0x10;
inline constexpr uint32_t ETHC_INT_MII = 0x20;
inline constexpr uint32_t ETHC_INT_PHY = 0x40;
inline constexpr uint32_t ETHC_INT_ALL = 0x7F;

//
// Sets the management clock divider for a controller clocked at ulEthClk.
//
void EthernetInitExpClk(uint32_t ulBase, uint32_t ulEthClk);

void EthernetConfigSet(uint32_t ulBase, uint32_t ulConfig);

//
// Six bytes in transmission order.
//
void EthernetMACAddrSet(uint32_t ulBase, const uint8_t *pucMACAddr);
void EthernetMACAddrGet(uint32_t ulBase, uint8_t *pucMACAddr);

void EthernetEnable(uint32_t ulBase);
void EthernetIntEnable(uint32_t ulBase, uint32_t ulIntFlags);
void EthernetIntDisable(uint32_t ulBase, uint32_t ulIntFlags);

//
// The raw interrupt status, or only its unmasked sources if bMasked.
//
uint32_t EthernetIntStatus(uint32_t ulBase, tBoolean bMasked);

void EthernetIntClear(uint32_t ulBase, uint32_t ulIntFlags);

//
// Reads PHY register ucRegAddr (0-31). Both waits on the management
// interface have no limit: the controller ends every transaction after a
// fixed number of management clocks, whether or not a PHY answers (an
// absent PHY reads as all ones), so the busy bit always clears.
//
uint16_t EthernetPHYRead(uint32_t ulBase, uint8_t ucRegAddr);

#endif // KEYVANE_PLATFORM_ETHERNET_H
