//*****************************************************************************
//
// ethernet.cpp - Ethernet controller.
//
//*****************************************************************************

#include "platform/ethernet.h"

#include "platform/hw_access.h"
#include "platform/hw_ethernet.h"

void EthernetInitExpClk(uint32_t ulBase, uint32_t ulEthClk)
{
    //
    // The management clock is the controller clock / (2 x (divider + 1));
    // rounding the divider down errs on the side of a clock at most the
    // limit (50 MHz gives 10, 2.27 MHz).
    //
    HWREG(ulBase + ETHC_OFF_MII_DIV) = ((ulEthClk / 2) / ETHC_MII_MAX_HZ) &
                                       0xFF;
}

// ulConfig packs three registers into one word: bits 7-0 for transmit control, bits 15-8 for
// receive control and bits 23-16 for the timestamp register.
void EthernetConfigSet(uint32_t ulBase, uint32_t ulConfig)
{
    // Only the bits of the configuration mask are cleared first, so control bits outside it
    // survive a change of configuration unless ulConfig sets them too.
    HWREG(ulBase + ETHC_OFF_TX_CTRL) =
        (HWREG(ulBase + ETHC_OFF_TX_CTRL) & ~ETHC_TX_CONFIG_MASK) |
        (ulConfig & 0xFF);
    HWREG(ulBase + ETHC_OFF_RX_CTRL) =
        (HWREG(ulBase + ETHC_OFF_RX_CTRL) & ~ETHC_RX_CONFIG_MASK) |
        ((ulConfig >> 8) & 0xFF);
    HWREG(ulBase + ETHC_OFF_TIMESTAMP) =
        (HWREG(ulBase + ETHC_OFF_TIMESTAMP) & ~ETHC_TIMESTAMP_ENABLE) |
        ((ulConfig >> 16) & 0xFF);
}

void EthernetMACAddrSet(uint32_t ulBase, const uint8_t *pucMACAddr)
{
    // The first byte of the address goes into the lowest byte of the register: bytes 1, 2, 3, 4,
    // 5, 6 become 0x04030201 here and 0x0605 in the second register.
    HWREG(ulBase + ETHC_OFF_ADDR0) = (uint32_t)pucMACAddr[0] |
                                     ((uint32_t)pucMACAddr[1] << 8) |
                                     ((uint32_t)pucMACAddr[2] << 16) |
                                     ((uint32_t)pucMACAddr[3] << 24);
    HWREG(ulBase + ETHC_OFF_ADDR1) = (uint32_t)pucMACAddr[4] |
                                     ((uint32_t)pucMACAddr[5] << 8);
}

void EthernetMACAddrGet(uint32_t ulBase, uint8_t *pucMACAddr)
{
    // Undoes the packing of EthernetMACAddrSet; pucMACAddr must have room for six bytes.
    uint32_t ulAddr0 = HWREG(ulBase + ETHC_OFF_ADDR0);
    uint32_t ulAddr1 = HWREG(ulBase + ETHC_OFF_ADDR1);

    pucMACAddr[0] = (uint8_t)ulAddr0;
    pucMACAddr[1] = (uint8_t)(ulAddr0 >> 8);
    pucMACAddr[2] = (uint8_t)(ulAddr0 >> 16);
    pucMACAddr[3] = (uint8_t)(ulAddr0 >> 24);
    pucMACAddr[4] = (uint8_t)ulAddr1;
    pucMACAddr[5] = (uint8_t)(ulAddr1 >> 8);
}

void EthernetEnable(uint32_t ulBase)
{
    //
    // The FIFO is reset on both sides of enabling reception so that no
    // partial frame from before is taken for the start of a new one.
    //
    HWREG(ulBase + ETHC_OFF_RX_CTRL) |= ETHC_RX_FIFO_RESET;
    // Or-ing the enable bits in keeps the modes that EthernetConfigSet put in the same two
    // registers.
    HWREG(ulBase + ETHC_OFF_RX_CTRL) |= ETHC_RX_ENABLE;
    HWREG(ulBase + ETHC_OFF_TX_CTRL) |= ETHC_TX_ENABLE;
    HWREG(ulBase + ETHC_OFF_RX_CTRL) |= ETHC_RX_FIFO_RESET;
}

void EthernetIntEnable(uint32_t ulBase, uint32_t ulIntFlags)
{
    HWREG(ulBase + ETHC_OFF_INT_MASK) |= ulIntFlags;
}

void EthernetIntDisable(uint32_t ulBase, uint32_t ulIntFlags)
{
    HWREG(ulBase + ETHC_OFF_INT_MASK) &= ~ulIntFlags;
}

uint32_t EthernetIntStatus(uint32_t ulBase, tBoolean bMasked)
{
    uint32_t ulStatus = HWREG(ulBase + ETHC_OFF_INT_STATUS_ACK);

    if(bMasked)
    {
        // Without this step the result also shows events whose interrupt is disabled, which suits
        // a caller that polls.
        ulStatus &= HWREG(ulBase + ETHC_OFF_INT_MASK);
    }
    return ulStatus;
}

void EthernetIntClear(uint32_t ulBase, uint32_t ulIntFlags)
{
    // The same address reads as status and acknowledges on write, so this is a plain assignment:
    // with |= the bits read back would acknowledge every pending event, not just those in
    // ulIntFlags.
    HWREG(ulBase + ETHC_OFF_INT_STATUS_ACK) = ulIntFlags;
}

uint16_t EthernetPHYRead(uint32_t ulBase, uint8_t ucRegAddr)
{
    // A transaction still in progress must finish first, since the write below replaces the whole
    // control register.
    while(HWREG(ulBase + ETHC_OFF_MII_CTRL) & ETHC_MII_START)
    {
    }
    // Everything except the register number and the start bit is written as 0, so no setting of an
    // earlier transaction carries over into this one.
    HWREG(ulBase + ETHC_OFF_MII_CTRL) =
        (((uint32_t)ucRegAddr << ETHC_MII_REG_SHIFT) & ETHC_MII_REG_MASK) |
        ETHC_MII_START;
    // The start bit stays set while the transaction runs; the data register holds the answer only
    // after it clears.
    while(HWREG(ulBase + ETHC_OFF_MII_CTRL) & ETHC_MII_START)
    {
    }
    return (uint16_t)(HWREG(ulBase + ETHC_OFF_MII_RX_DATA) & 0xFFFF);
}
