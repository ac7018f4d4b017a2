//*****************************************************************************
//
// formike240x320x16_ili9320.cpp - Display driver of the panel's LCD module.
//
// The controller sits on GPIO pins: data bits 15-8 on port A, 7-0 on port
// B, the strobes and register select on port F, reset on port G and the
// backlight enable on port C. The bus is driven through the ports' data
// registers directly, since every pixel of every paint passes here:
// whole-port stores for the data bytes, per-pin masked stores for the
// control lines so that a strobe never disturbs the neighbouring pins.
//
// Each pixel costs one bus write. Runs and fills give the address once and
// then stream data words, leaving the addressing to the controller's
// automatic increment (and its window, for fills).
//
//*****************************************************************************

#include "drivers/formike240x320x16_ili9320.h"

#include <stdint.h>

#include "graphics/grlib.h"
#include "platform/gpio.h"
#include "platform/hw_access.h"
#include "platform/hw_gpio.h"
#include "platform/hw_memmap.h"
#include "platform/hw_types.h"
#include "platform/sysctl.h"

//*****************************************************************************
//
// Pins and the port registers reached directly.
//
//*****************************************************************************
#define LCD_DATAH_PORT GPIO_PORTA_BASE // data bits 15-8 on pins 7-0
#define LCD_DATAL_PORT GPIO_PORTB_BASE // data bits 7-0 on pins 7-0
#define LCD_CONTROL_PORT GPIO_PORTF_BASE
#define LCD_RD_PIN GPIO_PIN_0 // active low
#define LCD_WR_PIN GPIO_PIN_1 // active low
#define LCD_RS_PIN GPIO_PIN_2 // low = register index, high = data
#define LCD_RESET_PORT GPIO_PORTG_BASE
#define LCD_RESET_PIN GPIO_PIN_0 // active low
#define LCD_BACKLIGHT_PORT GPIO_PORTC_BASE
#define LCD_BACKLIGHT_PIN GPIO_PIN_6 // high = on

#define LCD_DATAH_ALL GPIODataAddr(LCD_DATAH_PORT, 0xFF)
#define LCD_DATAL_ALL GPIODataAddr(LCD_DATAL_PORT, 0xFF)
#define LCD_RD_DATA GPIODataAddr(LCD_CONTROL_PORT, LCD_RD_PIN)
#define LCD_WR_DATA GPIODataAddr(LCD_CONTROL_PORT, LCD_WR_PIN)
#define LCD_RS_DATA GPIODataAddr(LCD_CONTROL_PORT, LCD_RS_PIN)

//
// Port B pin 7 is a debug pin that comes out of reset owned by the debug
// port; its alternate function select only changes while the commit bit is
// set, and the commit register only takes writes while the port is unlocked
// with this key.
//
#define GPIO_OFF_LOCK 0x520
#define GPIO_OFF_COMMIT 0x524
#define GPIO_LOCK_KEY 0x1ACCE551

//*****************************************************************************
//
// Controller registers and the values the drawing operations use.
//
//*****************************************************************************
#define ILI_REG_ID 0x00
#define ILI_REG_ENTRY_MODE 0x03
#define ILI_REG_DISPLAY_CONTROL 0x07
#define ILI_REG_GRAM_X 0x20
#define ILI_REG_GRAM_Y 0x21
#define ILI_REG_GRAM_DATA 0x22
#define ILI_REG_WINDOW_X_START 0x50
#define ILI_REG_WINDOW_X_END 0x51
#define ILI_REG_WINDOW_Y_START 0x52
#define ILI_REG_WINDOW_Y_END 0x53

#define ILI_ENTRY_HORIZONTAL 0x0030 // both addresses increment, x first
#define ILI_ENTRY_VERTICAL 0x0038   // both addresses increment, y first
#define ILI_DISPLAY_ON 0x0133

#define LCD_WIDTH 240
#define LCD_HEIGHT 320

//
// The read strobe is held low for this many writes of the pin: the
// controller's access time.
//
#define LCD_READ_STROBE_WRITES 4

//*****************************************************************************
//
// The set-up table: each controller's value of every register, in the order
// they must be written, and the power-up waits between them.
//
//*****************************************************************************
#define INIT_SKIP_9320 0x01  // not written on the ILI9320
#define INIT_SKIP_OTHER 0x02 // not written on the other controller
#define INIT_WAIT 0x04       // no register: wait usValue9320 milliseconds

typedef struct
{
    uint8_t ucIndex;
    uint8_t ucFlags;
    uint16_t usValue9320;
    uint16_t usValueOther;
} tInitStep;

#define WAIT_MS(ms) {0, INIT_WAIT, (ms), (ms)}

static const tInitStep g_psInitSteps[] = {
    {0xE3, 0, 0x3008, 0x3008},               // internal timing
    {0xE7, INIT_SKIP_9320, 0x0000, 0x0012},  // internal timing
    {0xEF, INIT_SKIP_9320, 0x0000, 0x1231},  // internal timing
    {0x00, INIT_SKIP_OTHER, 0x0001, 0x0000}, // start the oscillator
    {0x01, 0, 0x0100, 0x0100},               // driver output control
    {0x02, 0, 0x0700, 0x0700},               // drive waveform control
    {0x03, 0, 0x0030, 0x0030},               // entry mode
    {0x04, 0, 0x0000, 0x0000},               // resize control
    {0x08, 0, 0x0202, 0x0202},               // display control 2 (porches)
    {0x09, 0, 0x0000, 0x0000},               // display control 3
    {0x0A, 0, 0x0000, 0x0000},               // display control 4
    {0x0C, 0, 0x0001, 0x0001},               // RGB interface control 1
    {0x0D, 0, 0x0000, 0x0000},               // frame marker position
    {0x0F, 0, 0x0000, 0x0000},               // RGB interface control 2
    {0x10, 0, 0x0000, 0x0000},               // power control 1
    {0x11, 0, 0x0007, 0x0007},               // power control 2
    {0x12, 0, 0x0000, 0x0000},               // power control 3
    {0x13, 0, 0x0000, 0x0000},               // power control 4
    WAIT_MS(200),                            // the supplies discharge
    {0x10, 0, 0x17B0, 0x1690},               // power control 1
    {0x11, 0, 0x0137, 0x0227},               // power control 2
    WAIT_MS(50),
    {0x12, 0, 0x013C, 0x001A},               // power control 3
    WAIT_MS(50),
    {0x13, 0, 0x1900, 0x1800},               // power control 4
    {0x29, 0, 0x001A, 0x002A},               // power control 7
    {0x2B, INIT_SKIP_9320, 0x0000, 0x000D},  // frame rate control
    WAIT_MS(50),
    {0x20, 0, 0x0000, 0x0000},               // GRAM x address
    {0x21, 0, 0x0000, 0x0000},               // GRAM y address
    {0x30, 0, 0x0002, 0x0007},               // gamma
    {0x31, 0, 0x0607, 0x0605},
    {0x32, 0, 0x0504, 0x0106},
    {0x35, 0, 0x0206, 0x0206},
    {0x36, 0, 0x0504, 0x0808},
    {0x37, 0, 0x0606, 0x0007},
    {0x38, 0, 0x0105, 0x0201},
    {0x39, 0, 0x0007, 0x0007},
    {0x3C, 0, 0x0700, 0x0602},
    {0x3D, 0, 0x0700, 0x0808},
    {0x50, 0, 0x0000, 0x0000},               // window x start
    {0x51, 0, 0x00EF, 0x00EF},               // window x end (239)
    {0x52, 0, 0x0000, 0x0000},               // window y start
    {0x53, 0, 0x013F, 0x013F},               // window y end (319)
    //
    // Gate scan: 320 lines. The other controller's gate outputs run the
    // other way on this glass, so it needs the opposite scan direction for
    // the same picture.
    //
    {0x60, 0, 0x2700, 0xA700},
    {0x61, 0, 0x0001, 0x0001},               // base image display control
    {0x6A, 0, 0x0000, 0x0000},               // vertical scroll
    {0x80, 0, 0x0000, 0x0000},               // partial images off
    {0x81, 0, 0x0000, 0x0000},
    {0x82, 0, 0x0000, 0x0000},
    {0x83, 0, 0x0000, 0x0000},
    {0x84, 0, 0x0000, 0x0000},
    {0x85, 0, 0x0000, 0x0000},
    {0x90, 0, 0x0010, 0x0010},               // panel interface control 1
    {0x92, 0, 0x0000, 0x0000},               // panel interface control 2
    {0x93, 0, 0x0003, 0x0003},               // panel interface control 3
    {0x95, 0, 0x0110, 0x0110},               // panel interface control 4
    {0x97, 0, 0x0000, 0x0000},               // panel interface control 5
    {0x98, 0, 0x0000, 0x0000},               // panel interface control 6
};

//*****************************************************************************
//
// Bus primitives.
//
//*****************************************************************************

//
// One data word to the register last selected: both bytes, then a write
// strobe (the controller latches on its rising edge). RS is already high.
//
static inline void
WriteData(uint16_t usData)
{
    HWREG(LCD_DATAH_ALL) = usData >> 8;
    HWREG(LCD_DATAL_ALL) = usData & 0xFF;
    HWREG(LCD_WR_DATA) = 0;
    HWREG(LCD_WR_DATA) = LCD_WR_PIN;
}

//
// Selects a register: the index with RS low. RS is left high, as the data
// writes that follow expect.
//
static inline void
WriteCommand(uint8_t ucData)
{
    HWREG(LCD_DATAH_ALL) = 0;
    HWREG(LCD_DATAL_ALL) = ucData;
    HWREG(LCD_RS_DATA) = 0;
    HWREG(LCD_WR_DATA) = 0;
    HWREG(LCD_WR_DATA) = LCD_WR_PIN;
    HWREG(LCD_RS_DATA) = LCD_RS_PIN;
}

static inline void
WriteRegister(uint8_t ucIndex, uint16_t usValue)
{
    WriteCommand(ucIndex);
    WriteData(usValue);
}

//
// Reads a register: the data pins turn round to inputs while the
// controller drives them during the read strobe.
//
static uint16_t
ReadRegister(uint8_t ucIndex)
{
    uint32_t ulHigh, ulLow, ulIdx;

    WriteCommand(ucIndex);

    HWREG(LCD_DATAH_PORT + GPIO_OFF_DIRECTION) = 0x00;
    HWREG(LCD_DATAL_PORT + GPIO_OFF_DIRECTION) = 0x00;

    for(ulIdx = 0; ulIdx < LCD_READ_STROBE_WRITES; ulIdx++)
    {
        HWREG(LCD_RD_DATA) = 0;
    }

    ulHigh = HWREG(LCD_DATAH_ALL) & 0xFF;
    ulLow = HWREG(LCD_DATAL_ALL) & 0xFF;

    HWREG(LCD_RD_DATA) = LCD_RD_PIN;

    HWREG(LCD_DATAH_PORT + GPIO_OFF_DIRECTION) = 0xFF;
    HWREG(LCD_DATAL_PORT + GPIO_OFF_DIRECTION) = 0xFF;

    return (uint16_t)((ulHigh << 8) | ulLow);
}

//
// The platform delay loop costs three cycles per count.
//
static void
DelayMs(uint32_t ulMs)
{
    SysCtlDelay(ulMs * (SysCtlClockGet() / 3000));
}

//
// The device colour of a 24-bit 0x00RRGGBB colour.
//
static inline uint16_t
Translate(uint32_t ulValue)
{
    return (uint16_t)(((ulValue & 0xF8) << 8) | ((ulValue >> 5) & 0x07E0) |
                      ((ulValue >> 19) & 0x1F));
}

//
// The device colour of a 3-byte palette entry stored blue, green, red.
//
static inline uint16_t
TranslatePaletteEntry(const unsigned char *pucEntry)
{
    return Translate((uint32_t)pucEntry[0] | ((uint32_t)pucEntry[1] << 8) |
                     ((uint32_t)pucEntry[2] << 16));
}

//*****************************************************************************
//
// Drawing operations.
//
//*****************************************************************************

static void
Formike240x320x16_ILI9320PixelDraw(void *pvDisplayData, int32_t lX, int32_t lY,
                                   uint32_t ulValue)
{
    (void)pvDisplayData;

    WriteRegister(ILI_REG_GRAM_X, (uint16_t)lX);
    WriteRegister(ILI_REG_GRAM_Y, (uint16_t)lY);
    WriteCommand(ILI_REG_GRAM_DATA);
    WriteData((uint16_t)ulValue);
}

static void
Formike240x320x16_ILI9320PixelDrawMultiple(void *pvDisplayData, int32_t lX,
                                           int32_t lY, int32_t lX0,
                                           int32_t lCount, int32_t lBPP,
                                           const unsigned char *pucData,
                                           const unsigned char *pucPalette)
{
    uint32_t ulByte;

    (void)pvDisplayData;

    WriteRegister(ILI_REG_ENTRY_MODE, ILI_ENTRY_HORIZONTAL);
    WriteRegister(ILI_REG_GRAM_X, (uint16_t)lX);
    WriteRegister(ILI_REG_GRAM_Y, (uint16_t)lY);
    WriteCommand(ILI_REG_GRAM_DATA);

    switch(lBPP)
    {
        case 1:
        {
            //
            // Two device colours, already translated by the caller.
            //
            const uint32_t *pulPalette = (const uint32_t *)pucPalette;

            lX0 &= 7;
            while(lCount > 0)
            {
                ulByte = *pucData++;
                for(; (lX0 < 8) && (lCount > 0); lX0++, lCount--)
                {
                    WriteData((uint16_t)pulPalette[(ulByte >> (7 - lX0)) & 1]);
                }
                lX0 = 0;
            }
            break;
        }

        case 4:
        {
            //
            // An odd lX0 means the first pixel is the low nibble of the
            // first byte.
            //
            if((lX0 & 1) && (lCount > 0))
            {
                WriteData(TranslatePaletteEntry(pucPalette +
                                                (*pucData++ & 0x0F) * 3));
                lCount--;
            }
            while(lCount > 0)
            {
                ulByte = *pucData++;
                WriteData(TranslatePaletteEntry(pucPalette + (ulByte >> 4) * 3));
                if(--lCount == 0)
                {
                    break;
                }
                WriteData(TranslatePaletteEntry(pucPalette +
                                                (ulByte & 0x0F) * 3));
                lCount--;
            }
            break;
        }

        case 8:
        {
            while(lCount > 0)
            {
                WriteData(TranslatePaletteEntry(pucPalette + *pucData++ * 3));
                lCount--;
            }
            break;
        }

        default:
        {
            //
            // Nothing to draw; the cursor is set all the same.
            //
            break;
        }
    }
}

static void
Formike240x320x16_ILI9320LineDrawH(void *pvDisplayData, int32_t lX1,
                                   int32_t lX2, int32_t lY, uint32_t ulValue)
{
    (void)pvDisplayData;

    WriteRegister(ILI_REG_ENTRY_MODE, ILI_ENTRY_HORIZONTAL);
    WriteRegister(ILI_REG_GRAM_X, (uint16_t)lX1);
    WriteRegister(ILI_REG_GRAM_Y, (uint16_t)lY);
    WriteCommand(ILI_REG_GRAM_DATA);
    for(; lX1 <= lX2; lX1++)
    {
        WriteData((uint16_t)ulValue);
    }
}

static void
Formike240x320x16_ILI9320LineDrawV(void *pvDisplayData, int32_t lX,
                                   int32_t lY1, int32_t lY2, uint32_t ulValue)
{
    (void)pvDisplayData;

    WriteRegister(ILI_REG_ENTRY_MODE, ILI_ENTRY_VERTICAL);
    WriteRegister(ILI_REG_GRAM_X, (uint16_t)lX);
    WriteRegister(ILI_REG_GRAM_Y, (uint16_t)lY1);
    WriteCommand(ILI_REG_GRAM_DATA);
    for(; lY1 <= lY2; lY1++)
    {
        WriteData((uint16_t)ulValue);
    }
}

static void
Formike240x320x16_ILI9320RectFill(void *pvDisplayData, const tRectangle *pRect,
                                  uint32_t ulValue)
{
    int32_t lCount;

    (void)pvDisplayData;

    //
    // The controller wraps the address within the window, so the whole
    // area streams from a single address.
    //
    WriteRegister(ILI_REG_WINDOW_X_START, (uint16_t)pRect->sXMin);
    WriteRegister(ILI_REG_WINDOW_X_END, (uint16_t)pRect->sXMax);
    WriteRegister(ILI_REG_WINDOW_Y_START, (uint16_t)pRect->sYMin);
    WriteRegister(ILI_REG_WINDOW_Y_END, (uint16_t)pRect->sYMax);
    WriteRegister(ILI_REG_GRAM_X, (uint16_t)pRect->sXMin);
    WriteRegister(ILI_REG_GRAM_Y, (uint16_t)pRect->sYMin);
    WriteCommand(ILI_REG_GRAM_DATA);

    lCount = ((int32_t)pRect->sXMax - pRect->sXMin + 1) *
             ((int32_t)pRect->sYMax - pRect->sYMin + 1);
    for(; lCount > 0; lCount--)
    {
        WriteData((uint16_t)ulValue);
    }

    //
    // Every other operation expects the full-screen window.
    //
    WriteRegister(ILI_REG_WINDOW_X_START, 0);
    WriteRegister(ILI_REG_WINDOW_X_END, LCD_WIDTH - 1);
    WriteRegister(ILI_REG_WINDOW_Y_START, 0);
    WriteRegister(ILI_REG_WINDOW_Y_END, LCD_HEIGHT - 1);
}

static uint32_t
Formike240x320x16_ILI9320ColorTranslate(void *pvDisplayData, uint32_t ulValue)
{
    (void)pvDisplayData;

    return Translate(ulValue);
}

static void
Formike240x320x16_ILI9320Flush(void *pvDisplayData)
{
    //
    // The controller's GRAM is the picture: there is nothing to flush.
    //
    (void)pvDisplayData;
}

const tDisplay g_sFormike240x320x16_ILI9320 = {
    sizeof(tDisplay),
    0,
    LCD_WIDTH,
    LCD_HEIGHT,
    Formike240x320x16_ILI9320PixelDraw,
    Formike240x320x16_ILI9320PixelDrawMultiple,
    Formike240x320x16_ILI9320LineDrawH,
    Formike240x320x16_ILI9320LineDrawV,
    Formike240x320x16_ILI9320RectFill,
    Formike240x320x16_ILI9320ColorTranslate,
    Formike240x320x16_ILI9320Flush,
};

//*****************************************************************************
//
// Start-up and backlight.
//
//*****************************************************************************

void
Formike240x320x16_ILI9320Init(void)
{
    uint32_t ulIdx;
    uint16_t usController;
    tBoolean bIs9320;

    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOA);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOB);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOC);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOF);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOG);

    //
    // Take port B pin 7 from the debug port, then lock the port again.
    //
    HWREG(LCD_DATAL_PORT + GPIO_OFF_LOCK) = GPIO_LOCK_KEY;
    HWREG(LCD_DATAL_PORT + GPIO_OFF_COMMIT) |= GPIO_PIN_7;
    HWREG(LCD_DATAL_PORT + GPIO_OFF_ALT_FUNC) &= ~(uint32_t)GPIO_PIN_7;
    HWREG(LCD_DATAL_PORT + GPIO_OFF_LOCK) = GPIO_LOCK_KEY;
    HWREG(LCD_DATAL_PORT + GPIO_OFF_COMMIT) = 0;
    HWREG(LCD_DATAL_PORT + GPIO_OFF_LOCK) = 0;

    GPIOPinTypeGPIOOutput(LCD_DATAH_PORT, 0xFF);
    GPIOPinTypeGPIOOutput(LCD_DATAL_PORT, 0xFF);
    GPIOPinTypeGPIOOutput(LCD_BACKLIGHT_PORT, LCD_BACKLIGHT_PIN);
    GPIOPinTypeGPIOOutput(LCD_CONTROL_PORT,
                          LCD_RD_PIN | LCD_WR_PIN | LCD_RS_PIN);
    GPIOPinTypeGPIOOutput(LCD_RESET_PORT, LCD_RESET_PIN);

    //
    // Bus idle, backlight off, controller held in reset.
    //
    HWREG(LCD_DATAH_ALL) = 0;
    HWREG(LCD_DATAL_ALL) = 0;
    HWREG(GPIODataAddr(LCD_BACKLIGHT_PORT, LCD_BACKLIGHT_PIN)) = 0;
    HWREG(GPIODataAddr(LCD_CONTROL_PORT, LCD_RD_PIN | LCD_WR_PIN)) =
        LCD_RD_PIN | LCD_WR_PIN;
    HWREG(LCD_RS_DATA) = 0;
    HWREG(GPIODataAddr(LCD_RESET_PORT, LCD_RESET_PIN)) = 0;

    DelayMs(10);
    HWREG(GPIODataAddr(LCD_RESET_PORT, LCD_RESET_PIN)) = LCD_RESET_PIN;
    DelayMs(50);
    DelayMs(10);

    usController = ReadRegister(ILI_REG_ID);
    bIs9320 = (usController == FORMIKE_ILI9320_ID);

    for(ulIdx = 0; ulIdx < HW_ARRAY_COUNT(g_psInitSteps); ulIdx++)
    {
        const tInitStep *psStep = &g_psInitSteps[ulIdx];

        if(psStep->ucFlags & INIT_WAIT)
        {
            DelayMs(psStep->usValue9320);
        }
        else if(bIs9320 && !(psStep->ucFlags & INIT_SKIP_9320))
        {
            WriteRegister(psStep->ucIndex, psStep->usValue9320);
        }
        else if(!bIs9320 && !(psStep->ucFlags & INIT_SKIP_OTHER))
        {
            WriteRegister(psStep->ucIndex, psStep->usValueOther);
        }
    }

    //
    // Clear the whole GRAM to black: the window is the full screen and the
    // address starts at (0, 0).
    //
    WriteCommand(ILI_REG_GRAM_DATA);
    for(ulIdx = 0; ulIdx < LCD_WIDTH * LCD_HEIGHT; ulIdx++)
    {
        WriteData(0x0000);
    }

    WriteRegister(ILI_REG_DISPLAY_CONTROL, ILI_DISPLAY_ON);
    DelayMs(20);
}

void
Formike240x320x16_ILI9320BacklightOn(void)
{
    HWREG(GPIODataAddr(LCD_BACKLIGHT_PORT, LCD_BACKLIGHT_PIN)) =
        LCD_BACKLIGHT_PIN;
}

uint16_t
Formike240x320x16_ILI9320ControllerIdGet(void)
{
    return ReadRegister(ILI_REG_ID);
}
