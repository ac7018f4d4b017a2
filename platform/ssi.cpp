//*****************************************************************************
//
// ssi.cpp - Synchronous serial interface.
//
//*****************************************************************************

#include "platform/ssi.h"

#include "platform/hw_access.h"
#include "platform/hw_ssi.h"

// Sets up a synchronous serial port and moves frames through its FIFOs by polling the status
// register. Configuration stores control register 1 without the enable bit, so the port is off
// while its clock and frame format change, and SSIEnable must follow before data can flow.
void SSIConfigSetExpClk(uint32_t ulBase, uint32_t ulSSIClk, uint32_t ulProtocol,
                        uint32_t ulMode, uint32_t ulBitRate,
                        uint32_t ulDataWidth)
{
    uint32_t ulControl1;

    switch(ulMode)
    {
        case SSI_SLAVE:
            ulControl1 = SSI_CR1_SLAVE;
            break;
        case SSI_SLAVE_OUT_OFF:
            ulControl1 = SSI_CR1_SLAVE | SSI_CR1_SLAVE_OUT_OFF;
            break;
        default:
            ulControl1 = 0;
            break;
    }
    HWREG(ulBase + SSI_OFF_CONTROL1) = ulControl1;

    //
    // Smallest even prescaler first: it leaves the finest choice of serial
    // clock rates. (A zero bit rate divides as the processor does, to 0.)
    //
    uint32_t ulRatio = ulBitRate ? ulSSIClk / ulBitRate : 0;
    uint32_t ulPrescale = 2;
    uint32_t ulRate;
    // For 50 MHz and 50 kHz the ratio is 1000: prescaler 2 needs rate 499, too large, so 4 is
    // tried and gives 249, exactly 50 kHz.
    for(;;)
    {
        uint32_t ulQuot = ulRatio / ulPrescale;
        // A zero quotient stays 0; subtracting 1 would wrap to a huge rate and turn a too-fast
        // request into the slowest clock.
        ulRate = ulQuot ? ulQuot - 1 : 0;
        if((ulRate <= 255) || (ulPrescale >= SSI_PRESCALE_MAX))
        {
            break;
        }
        ulPrescale += 2;
    }
    // Reached with the prescaler at 254, for ratios from 65278 up.
    if(ulRate > 255)
    {
        ulRate = 255;
    }

    HWREG(ulBase + SSI_OFF_PRESCALE) = ulPrescale;
    HWREG(ulBase + SSI_OFF_CONTROL0) =
        (ulRate << SSI_CR0_RATE_SHIFT) |
        ((ulProtocol & 3) << SSI_CR0_PHASE_POL_SHIFT) |
        (ulProtocol & SSI_CR0_FORMAT_MASK) |
        ((ulDataWidth - 1) & SSI_CR0_SIZE_MASK);
}

void SSIEnable(uint32_t ulBase)
{
    HWREG(ulBase + SSI_OFF_CONTROL1) |= SSI_CR1_ENABLE;
}

void SSIDisable(uint32_t ulBase)
{
    HWREG(ulBase + SSI_OFF_CONTROL1) &= ~SSI_CR1_ENABLE;
}

void SSIDataPut(uint32_t ulBase, uint32_t ulData)
{
    while(!(HWREG(ulBase + SSI_OFF_STATUS) & SSI_STATUS_TX_NOT_FULL))
    {
    }
    // Returns once the frame is queued, which may be before it has been sent.
    HWREG(ulBase + SSI_OFF_DATA) = ulData;
}

void SSIDataGet(uint32_t ulBase, uint32_t *pulData)
{
    while(!(HWREG(ulBase + SSI_OFF_STATUS) & SSI_STATUS_RX_NOT_EMPTY))
    {
    }
    *pulData = HWREG(ulBase + SSI_OFF_DATA);
}
