//*****************************************************************************
//
// hw_ethernet.h - Registers and fields of the Ethernet controller (offsets
// from ETH_BASE).
//
// The prefix is ETHC_ so that nothing here meets the network stack's own
// ETH_ names in a unit that includes both.
//
//*****************************************************************************

#ifndef KEYVANE_PLATFORM_HW_ETHERNET_H
#define KEYVANE_PLATFORM_HW_ETHERNET_H

#include <stdint.h>

inline constexpr uint32_t ETHC_OFF_INT_STATUS_ACK = 0x00; // read: raw, write: ack
inline constexpr uint32_t ETHC_OFF_INT_MASK = 0x04;
inline constexpr uint32_t ETHC_OFF_RX_CTRL = 0x08;
inline constexpr uint32_t ETHC_OFF_TX_CTRL = 0x0C;
inline constexpr uint32_t ETHC_OFF_DATA = 0x10;
inline constexpr uint32_t ETHC_OFF_ADDR0 = 0x14;
inline constexpr uint32_t ETHC_OFF_ADDR1 = 0x18;
inline constexpr uint32_t ETHC_OFF_MII_CTRL = 0x20;
inline constexpr uint32_t ETHC_OFF_MII_DIV = 0x24;
inline constexpr uint32_t ETHC_OFF_MII_RX_DATA = 0x30;
inline constexpr uint32_t ETHC_OFF_NUM_PACKETS = 0x34;
inline constexpr uint32_t ETHC_OFF_TX_REQUEST = 0x38;
inline constexpr uint32_t ETHC_OFF_TIMESTAMP = 0x3C;
inline constexpr uint32_t ETHC_OFF_MDIX = 0x44;

inline constexpr uint32_t ETHC_RX_ENABLE = 0x00000001;
inline constexpr uint32_t ETHC_RX_MULTICAST = 0x00000002;
inline constexpr uint32_t ETHC_RX_CONFIG_MASK = 0x0000000E; // cleared by config
inline constexpr uint32_t ETHC_RX_FIFO_RESET = 0x00000010;

inline constexpr uint32_t ETHC_TX_ENABLE = 0x00000001;
inline constexpr uint32_t ETHC_TX_PAD = 0x00000002;
inline constexpr uint32_t ETHC_TX_CRC = 0x00000004;
inline constexpr uint32_t ETHC_TX_FULL_DUPLEX = 0x00000010;
inline constexpr uint32_t ETHC_TX_CONFIG_MASK = 0x00000016; // cleared by config

inline constexpr uint32_t ETHC_TIMESTAMP_ENABLE = 0x00000001;

inline constexpr uint32_t ETHC_MII_START = 0x00000001;
inline constexpr uint32_t ETHC_MII_WRITE = 0x00000002;
inline constexpr uint32_t ETHC_MII_REG_MASK = 0x000000F8;
inline constexpr uint32_t ETHC_MII_REG_SHIFT = 3;

//
// The management clock may not exceed this.
//
inline constexpr uint32_t ETHC_MII_MAX_HZ = 2500000;

#endif // KEYVANE_PLATFORM_HW_ETHERNET_H
