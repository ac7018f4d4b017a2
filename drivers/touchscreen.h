//*****************************************************************************
//
// touchscreen.h - The panel's 4-wire resistive touch screen, read through
// the ADC.
//
// One plate is driven through PC4/PC5 and sensed on ADC input 4, the other
// driven through PD0/PD1 and sensed on ADC input 6. Timer 0 triggers one
// conversion a millisecond; the ADC sequence-3 interrupt switches the drive
// between the axes, so a full (x, y) sample arrives every 4 ms. Samples are
// debounced, converted to screen pixels with this board's calibration and
// delayed by four samples before they are reported, so that the position of
// a finger that is lifting off never reaches the application.
//
// Start-up calls TouchScreenInit once, after the display driver (whose
// controller identification decides the polarity of the long axis), then
// TouchScreenCallbackSet. Everything after that runs in the ADC interrupt,
// including the callback.
//
//*****************************************************************************

#ifndef KEYVANE_DRIVERS_TOUCHSCREEN_H
#define KEYVANE_DRIVERS_TOUCHSCREEN_H

#include <stdint.h>

//
// The event callback: ulMessage is WMSG_POINTER_DOWN, WMSG_POINTER_MOVE or
// WMSG_POINTER_UP (2, 3, 4), lX and lY the screen position, not clamped to
// the screen. The result is ignored.
//
typedef int32_t (*tTouchScreenCallback)(uint32_t ulMessage, int32_t lX,
                                        int32_t lY);

//
// Sets up the four plate pins, the ADC's sequence 3 and its interrupt, and
// timer 0 as the conversion trigger (left as it is if it already runs).
// Clears the callback: sampling and debouncing start at once, reporting
// only once a callback is set.
//
void TouchScreenInit(void);

//
// Installs the event callback; null stops reporting.
//
void TouchScreenCallbackSet(tTouchScreenCallback pfnCallback);

//
// The ADC sequence-3 interrupt handler (exception 33).
//
void TouchScreenIntHandler(void);

#endif // KEYVANE_DRIVERS_TOUCHSCREEN_H
