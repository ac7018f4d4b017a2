//*****************************************************************************
//
// formike240x320x16_ili9320.h - The panel's 240 x 320 colour LCD module
// (Formike, ILI9320 controller or a compatible one) on the 16-bit parallel
// GPIO bus.
//
// Start-up calls Formike240x320x16_ILI9320Init, then
// Formike240x320x16_ILI9320BacklightOn, before anything is drawn. All
// drawing goes through g_sFormike240x320x16_ILI9320, in portrait: x (0-239)
// is the controller's horizontal GRAM address and y (0-319) its vertical
// one.
//
// Device colours are 16-bit words: blue in bits 15-11, green in 10-5, red
// in 4-0.
//
// The driver keeps no state in RAM: the controller holds the picture and
// its settings. It is not re-entrant; only the main loop draws.
//
//*****************************************************************************

#ifndef KEYVANE_DRIVERS_FORMIKE240X320X16_ILI9320_H
#define KEYVANE_DRIVERS_FORMIKE240X320X16_ILI9320_H

#include <stdint.h>

#include "graphics/grlib.h"

//
// The identification code register 0x00 reads on an ILI9320. Any other code
// is taken to be the compatible controller with its own settings.
//
#define FORMIKE_ILI9320_ID 0x9320

//
// Brings the controller out of reset, sets it up for this panel and clears
// the screen to black with the display on. The backlight stays off. Takes
// about 440 ms, most of it the power-up waits the controller needs.
//
void Formike240x320x16_ILI9320Init(void);

//
// Backlight enable (port C pin 6) high. There is no way to switch it off.
//
void Formike240x320x16_ILI9320BacklightOn(void);

//
// Register 0x00 of the controller, read over the bus: 0x9320 on an ILI9320.
//
uint16_t Formike240x320x16_ILI9320ControllerIdGet(void);

extern const tDisplay g_sFormike240x320x16_ILI9320;

#endif // KEYVANE_DRIVERS_FORMIKE240X320X16_ILI9320_H
