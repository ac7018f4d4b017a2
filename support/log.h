//*****************************************************************************
//
// log.h - The event log: one time-stamped line per event on UART 1.
//
// A line goes straight into the port's transmit FIFO as far as it has room
// and into a ring for the rest, which the port's transmit interrupt feeds
// out; writing never waits for the port. A full ring cuts the line.
//
//*****************************************************************************

#ifndef KEYVANE_SUPPORT_LOG_H
#define KEYVANE_SUPPORT_LOG_H

#include <stdint.h>

//
// The line being formatted: the fixed part of a line takes 36 characters, so
// a message may have up to 27.
//
extern char g_pcBuffer[64];

//
// Characters waiting for the port. Empty when the indices are equal, full
// at 255 characters (the write index one behind the read index). LogWrite
// moves only the write index, LogIntHandler only the read index.
//
extern char g_pcTransmitBuffer[256];
extern volatile uint32_t g_ulWritePtr;
extern volatile uint32_t g_ulReadPtr;

extern const char *const g_ppcDays[7];
extern const char *const g_ppcMonths[12];

//
// Sets up UART 1 at 115200 baud, 8 data bits, no parity, one stop bit, with
// its transmit interrupt, and logs "Application started".
//
void LogInit(void);

//
// Formats one line stamped with the application clock and queues it. Safe
// from the main loop and from interrupt handlers, also when one call
// interrupts another.
//
void LogWrite(const char *pcPtr);

//
// The UART 1 interrupt handler: refills the transmit FIFO from the ring.
//
void LogIntHandler(void);

#endif // KEYVANE_SUPPORT_LOG_H
