//*****************************************************************************
//
// touchscreen.cpp - Touch screen driver: plate drive sequencing in the ADC
// interrupt, debouncing, calibration and the delay line.
//
//*****************************************************************************

#include "drivers/touchscreen.h"

#include <stdint.h>

#include "drivers/formike240x320x16_ili9320.h"
#include "platform/adc.h"
#include "platform/gpio.h"
#include "platform/hw_access.h"
#include "platform/hw_adc.h"
#include "platform/hw_gpio.h"
#include "platform/hw_memmap.h"
#include "platform/hw_timer.h"
#include "platform/hw_types.h"
#include "platform/interrupt.h"
#include "platform/sysctl.h"
#include "platform/timer.h"
#include "widgets/widget.h"

//*****************************************************************************
//
// Wiring. The short-axis plate is driven through PC4 (high end) and PC5 and
// sensed on input 4; the long-axis plate through PD0 and PD1 and sensed on
// input 6. Each plate is sensed while the other is driven.
//
//*****************************************************************************
#define TS_X_PORT           GPIO_PORTC_BASE
#define TS_XP_PIN           GPIO_PIN_4
#define TS_XN_PIN           GPIO_PIN_5
#define TS_X_PINS           (TS_XP_PIN | TS_XN_PIN)
#define TS_Y_PORT           GPIO_PORTD_BASE
#define TS_YP_PIN           GPIO_PIN_0
#define TS_YN_PIN           GPIO_PIN_1
#define TS_Y_PINS           (TS_YP_PIN | TS_YN_PIN)

#define TS_X_ADC_CHANNEL    6   // senses the PD plate: the X position
#define TS_Y_ADC_CHANNEL    4   // senses the PC plate: the Y position

#define TS_ADC_SEQUENCE     3

//
// Below this many counts on either axis the sensing plate was not pulled up
// by the other one: nobody touches the screen.
//
#define TS_TOUCH_MIN        100

//
// One conversion per millisecond.
//
#define TS_CONVERSIONS_PER_SECOND 1000

//
// TimerConfigure word of the conversion clock: two 16-bit halves, both
// periodic with bit 5 of their mode set, as the sound driver's half B.
//
#define TS_TIMER_CONFIG 0x04002222

//
// Calibration of this board's panel: screen position from raw counts, as
// (A * rx + B * ry + C) / DIV for each axis.
//
#define TS_CAL_XA           70560
#define TS_CAL_XB           576
#define TS_CAL_XC           (-21365496)
#define TS_CAL_YA           (-384)
#define TS_CAL_YB           (-68736)
#define TS_CAL_YC           59467104
#define TS_CAL_DIV          131559

//
// Debounce states. Bit 7 is set while a touch is confirmed; the low bits
// count touched samples on the way up and untouched ones on the way down.
//
#define TS_STATE_IDLE       0x00
#define TS_STATE_CONFIRM    0x03
#define TS_STATE_TOUCHED    0x83
#define TS_STATE_RELEASED   0x80

//
// The delay line holds four (x, y) pairs; the index runs -8 to -2 while it
// fills after a confirmation.
//
#define TS_DELAY_PAIRS      4
#define TS_DELAY_FILLING    (-2 * TS_DELAY_PAIRS)

//
// Register addresses the interrupt handler writes directly, for speed.
//
#define TS_X_DIR            (TS_X_PORT + GPIO_OFF_DIRECTION)
#define TS_Y_DIR            (TS_Y_PORT + GPIO_OFF_DIRECTION)
#define TS_X_DATA           GPIODataAddr(TS_X_PORT, TS_X_PINS)
#define TS_Y_DATA           GPIODataAddr(TS_Y_PORT, TS_Y_PINS)
#define TS_ADC_SEQ          ADCSeqBase(ADC_BASE, TS_ADC_SEQUENCE)
#define TS_ADC_MUX          (TS_ADC_SEQ + ADC_SEQ_OFF_MUX)
#define TS_ADC_FIFO         (TS_ADC_SEQ + ADC_SEQ_OFF_FIFO)
#define TS_ADC_ISC          (ADC_BASE + ADC_OFF_INT_STATUS_CLEAR)

//*****************************************************************************
//
// Module state.
//
//*****************************************************************************

//
// Step of the sampling cycle: 0 once at start, then 3, 1, 4, 2 over and
// over. Each names the conversion that the next interrupt completes.
//
static uint32_t g_ulTSState;

//
// Latest raw readings, in ADC counts.
//
static volatile int16_t g_sTouchX;
static volatile int16_t g_sTouchY;

static uint8_t g_cState;
static int8_t g_cIndex;
static int16_t g_psSamples[2 * TS_DELAY_PAIRS];

//
// The compatible LCD module's panel has its long axis wired the other way
// round, so its drive polarity is swapped to keep one calibration.
//
static tBoolean g_bReverseLongAxis;

static tTouchScreenCallback g_pfnTSHandler;

//*****************************************************************************
//
// Plate drive configurations.
//
//*****************************************************************************

//
// PC4 high, PC5 and the PD plate low. The PD plate is floated one
// conversion later, so that it starts its reading discharged.
//
static void
TouchScreenXDrive(void)
{
    HWREG(TS_X_DIR) |= TS_X_PINS;
    HWREG(TS_Y_DIR) |= TS_Y_PINS;
    HWREG(TS_X_DATA) = TS_XP_PIN;
    HWREG(TS_Y_DATA) = 0;
    HWREG(TS_ADC_MUX) = TS_X_ADC_CHANNEL;
}

//
// The PD plate across the supply, the PC plate held low until it floats.
//
static void
TouchScreenYDrive(void)
{
    HWREG(TS_X_DIR) |= TS_X_PINS;
    HWREG(TS_Y_DIR) |= TS_Y_PINS;
    HWREG(TS_X_DATA) = 0;
    HWREG(TS_Y_DATA) = g_bReverseLongAxis ? TS_YN_PIN : TS_YP_PIN;
    HWREG(TS_ADC_MUX) = TS_Y_ADC_CHANNEL;
}

static void
TouchScreenReport(uint32_t ulMessage, int32_t lX, int32_t lY)
{
    tTouchScreenCallback pfnHandler = g_pfnTSHandler;

    if(pfnHandler)
    {
        pfnHandler(ulMessage, lX, lY);
    }
}

//*****************************************************************************
//
// Debounces, converts and reports one complete sample.
//
//*****************************************************************************
static void
TouchScreenDebouncer(void)
{
    int32_t lRawX = g_sTouchX;
    int32_t lRawY = g_sTouchY;
    int32_t lX;
    int32_t lY;

    lX = (TS_CAL_XA * lRawX + TS_CAL_XB * lRawY + TS_CAL_XC) / TS_CAL_DIV;
    lY = (TS_CAL_YA * lRawX + TS_CAL_YB * lRawY + TS_CAL_YC) / TS_CAL_DIV;

    if((lRawX >= TS_TOUCH_MIN) && (lRawY >= TS_TOUCH_MIN))
    {
        if(g_cState != TS_STATE_TOUCHED)
        {
            //
            // Still confirming a touch, or a brief drop-out of a confirmed
            // one healing: in the latter case the delay line carries on.
            //
            g_cState++;
            if(g_cState == TS_STATE_CONFIRM)
            {
                g_cState = TS_STATE_TOUCHED;
                g_cIndex = TS_DELAY_FILLING;
                g_psSamples[0] = (int16_t)lX;
                g_psSamples[1] = (int16_t)lY;
            }
            return;
        }

        if(g_cIndex < -2)
        {
            g_psSamples[g_cIndex + 10] = (int16_t)lX;
            g_psSamples[g_cIndex + 11] = (int16_t)lY;
            g_cIndex += 2;
        }
        else if(g_cIndex == -2)
        {
            TouchScreenReport(WMSG_POINTER_DOWN, g_psSamples[0],
                              g_psSamples[1]);
            g_psSamples[0] = (int16_t)lX;
            g_psSamples[1] = (int16_t)lY;
            g_cIndex = 2;
        }
        else
        {
            TouchScreenReport(WMSG_POINTER_MOVE, g_psSamples[g_cIndex],
                              g_psSamples[g_cIndex + 1]);
            g_psSamples[g_cIndex] = (int16_t)lX;
            g_psSamples[g_cIndex + 1] = (int16_t)lY;
            g_cIndex = (int8_t)((g_cIndex + 2) % (2 * TS_DELAY_PAIRS));
        }
    }
    else
    {
        if(g_cState == TS_STATE_IDLE)
        {
            return;
        }

        g_cState--;
        if(g_cState == TS_STATE_RELEASED)
        {
            g_cState = TS_STATE_IDLE;

            //
            // A touch that ends before its pointer-down was reported was
            // never seen by anyone: its release is not reported either.
            //
            if(g_cIndex >= 0)
            {
                TouchScreenReport(WMSG_POINTER_UP, g_psSamples[g_cIndex],
                                  g_psSamples[g_cIndex + 1]);
            }
        }
    }
}

//*****************************************************************************
//
// Public functions.
//
//*****************************************************************************
void
TouchScreenInit(void)
{
    uint32_t ulPeriod;

    g_ulTSState = 0;
    g_pfnTSHandler = 0;

    g_bReverseLongAxis =
        (Formike240x320x16_ILI9320ControllerIdGet() != FORMIKE_ILI9320_ID);

    SysCtlPeripheralEnable(SYSCTL_PERIPH_ADC);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOC);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOD);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_TIMER0);

    ADCHardwareOversampleConfigure(ADC_BASE, 4);
    ADCSequenceConfigure(ADC_BASE, TS_ADC_SEQUENCE, ADC_TRIGGER_TIMER, 0);
    ADCSequenceStepConfigure(ADC_BASE, TS_ADC_SEQUENCE, 0,
                             TS_X_ADC_CHANNEL | ADC_STEP_INT | ADC_STEP_END);
    ADCSequenceEnable(ADC_BASE, TS_ADC_SEQUENCE);
    ADCIntEnable(ADC_BASE, TS_ADC_SEQUENCE);
    IntEnable(INT_ADC_SEQ3);

    GPIOPinTypeGPIOOutput(TS_X_PORT, TS_X_PINS);
    GPIOPinTypeGPIOOutput(TS_Y_PORT, TS_Y_PINS);
    GPIOPinWrite(TS_X_PORT, TS_X_PINS, 0);
    GPIOPinWrite(TS_Y_PORT, TS_Y_PINS, 0);

    //
    // Another driver may already have set timer 0 running as the conversion
    // clock; restarting it would only shift its phase.
    //
    if(!(HWREG(TIMER0_BASE + TIMER_OFF_CONTROL) & TIMER_CTL_A_ENABLE))
    {
        ulPeriod = SysCtlClockGet() / TS_CONVERSIONS_PER_SECOND - 1;
        TimerConfigure(TIMER0_BASE, TS_TIMER_CONFIG);
        TimerLoadSet(TIMER0_BASE, TIMER_BOTH, ulPeriod);
        TimerControlTrigger(TIMER0_BASE, TIMER_BOTH, true);
        TimerEnable(TIMER0_BASE, TIMER_BOTH);
    }
}

void
TouchScreenCallbackSet(tTouchScreenCallback pfnCallback)
{
    g_pfnTSHandler = pfnCallback;
}

void
TouchScreenIntHandler(void)
{
    HWREG(TS_ADC_ISC) = 1u << TS_ADC_SEQUENCE;

    switch(g_ulTSState)
    {
        case 0:
        {
            //
            // The conversion that raised this interrupt was set up by
            // TouchScreenInit, not by the cycle. Its result stays in the
            // FIFO and is what the next step reads and throws away.
            //
            TouchScreenXDrive();
            g_ulTSState = 3;
            break;
        }

        case 3:
        {
            (void)(uint32_t)HWREG(TS_ADC_FIFO);
            HWREG(TS_Y_DIR) &= ~TS_Y_PINS;
            g_ulTSState = 1;
            break;
        }

        case 1:
        {
            g_sTouchX = (int16_t)HWREG(TS_ADC_FIFO);
            TouchScreenYDrive();
            g_ulTSState = 4;
            break;
        }

        case 4:
        {
            (void)(uint32_t)HWREG(TS_ADC_FIFO);
            HWREG(TS_X_DIR) &= ~TS_X_PINS;
            g_ulTSState = 2;
            break;
        }

        case 2:
        {
            g_sTouchY = (int16_t)HWREG(TS_ADC_FIFO);
            TouchScreenXDrive();
            TouchScreenDebouncer();
            g_ulTSState = 3;
            break;
        }

        default:
        {
            break;
        }
    }
}
