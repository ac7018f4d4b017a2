//*****************************************************************************
//
// log.cpp - The event log on UART 1: formatting, the transmit ring and the
// port's transmit interrupt.
//
// Two kinds of overlap are kept apart here:
//
// - LogWrite and LogIntHandler share the ring. The writer masks the port's
//   transmit interrupt while it changes the ring; the handler moves only the
//   read index, the writer only the write index.
//
// - LogWrite and LogWrite: the tick and Ethernet handlers log too, and can
//   arrive while the main loop is in the middle of a line. Both calls would
//   format into the one line buffer and both would advance the write index,
//   mixing their characters. A line is short (a few dozen characters to
//   format and queue), so a call runs with all interrupts masked rather than
//   keeping a second line buffer on a 1.5 KB stack. The mask nests: a caller
//   that already holds it keeps it. Masking also reads the application
//   clock's two words as one consistent time stamp.
//
//*****************************************************************************

#include "support/log.h"

#include <stdarg.h>

#include "app/clock.h"
#include "platform/gpio.h"
#include "platform/hw_memmap.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"
#include "platform/uart.h"
#include "support/ustdlib.h"

//*****************************************************************************
//
// Defines.
//
//*****************************************************************************
static constexpr uint32_t LOG_UART_BASE = UART1_BASE;
static constexpr uint32_t LOG_BAUD = 115200;
static constexpr uint32_t RING_SIZE = sizeof(g_pcTransmitBuffer);

static_assert((RING_SIZE & (RING_SIZE - 1)) == 0,
              "ring indices wrap with a mask");

//*****************************************************************************
//
// State.
//
//*****************************************************************************
char g_pcBuffer[64];
char g_pcTransmitBuffer[256];
volatile uint32_t g_ulWritePtr;
volatile uint32_t g_ulReadPtr;

const char *const g_ppcDays[7] = {"Sun", "Mon", "Tue", "Wed",
                                  "Thu", "Fri", "Sat"};

const char *const g_ppcMonths[12] = {"Jan", "Feb", "Mar", "Apr",
                                     "May", "Jun", "Jul", "Aug",
                                     "Sep", "Oct", "Nov", "Dec"};

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************
static inline uint32_t
RingNext(uint32_t ulIdx)
{
    return (ulIdx + 1) & (RING_SIZE - 1);
}

static int
LogFormat(char *pcBuf, uint32_t ulSize, const char *pcFormat, ...)
{
    va_list vaArgP;

    va_start(vaArgP, pcFormat);
    int iLen = uvsnprintf(pcBuf, ulSize, pcFormat, vaArgP);
    va_end(vaArgP);

    return iLen;
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
void
LogInit(void)
{
    SysCtlPeripheralEnable(SYSCTL_PERIPH_UART1);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOD);

    //
    // Nothing is ever received, but the pin pair goes to the UART together.
    //
    GPIOPinTypeUART(GPIO_PORTD_BASE, GPIO_PIN_2 | GPIO_PIN_3);

    UARTConfigSetExpClk(LOG_UART_BASE, SysCtlClockGet(), LOG_BAUD,
                        UART_CONFIG_8N1);

    UARTIntEnable(LOG_UART_BASE, UART_INT_TX);
    IntEnable(INT_UART1);

    LogWrite("Application started");
}

void
LogWrite(const char *pcPtr)
{
    tBoolean bWasMasked = IntMasterDisable();

    tTime sTime;
    ulocaltime(g_ulTime, &sTime);

    //
    // The fixed part of a line leaves room for 27 characters of message. A
    // longer one is cut to fit the line buffer, and the line still ends in
    // CR LF so that the next one starts on a line of its own.
    //
    int iLen = LogFormat(g_pcBuffer, sizeof(g_pcBuffer),
                         "%s %s %2d %02d:%02d:%02d.%02d UT %d => %s\r\n",
                         g_ppcDays[sTime.ucWday], g_ppcMonths[sTime.ucMon],
                         sTime.ucMday, sTime.ucHour, sTime.ucMin, sTime.ucSec,
                         g_ulTimeCount / 10, sTime.usYear, pcPtr);
    if(iLen >= (int)sizeof(g_pcBuffer))
    {
        g_pcBuffer[sizeof(g_pcBuffer) - 3] = '\r';
        g_pcBuffer[sizeof(g_pcBuffer) - 2] = '\n';
    }

    UARTIntDisable(LOG_UART_BASE, UART_INT_TX);

    //
    // Straight to the FIFO only while nothing is waiting in the ring, or the
    // new line would overtake the old one.
    //
    const char *pcNext = g_pcBuffer;
    if(g_ulWritePtr == g_ulReadPtr)
    {
        while(*pcNext && UARTCharPutNonBlocking(LOG_UART_BASE,
                                                (uint8_t)*pcNext))
        {
            pcNext++;
        }
    }

    //
    // The rest into the ring; what does not fit is lost.
    //
    uint32_t ulWrite = g_ulWritePtr;
    while(*pcNext && RingNext(ulWrite) != g_ulReadPtr)
    {
        g_pcTransmitBuffer[ulWrite] = *pcNext++;
        ulWrite = RingNext(ulWrite);
    }
    g_ulWritePtr = ulWrite;

    UARTIntEnable(LOG_UART_BASE, UART_INT_TX);

    if(!bWasMasked)
    {
        IntMasterEnable();
    }
}

void
LogIntHandler(void)
{
    UARTIntClear(LOG_UART_BASE, UART_INT_TX);

    uint32_t ulRead = g_ulReadPtr;
    while(ulRead != g_ulWritePtr)
    {
        if(!UARTCharPutNonBlocking(LOG_UART_BASE,
                                   (uint8_t)g_pcTransmitBuffer[ulRead]))
        {
            //
            // FIFO full: the next transmit interrupt carries on.
            //
            break;
        }
        ulRead = RingNext(ulRead);
        g_ulReadPtr = ulRead;
    }
}
