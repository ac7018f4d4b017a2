//*****************************************************************************
//
// sdcard.cpp - Disk layer for an SD or MMC card in SPI mode on SSI 1.
//
// Every byte is a blocking put-then-get on the SSI, so each byte sent clocks
// one byte in. Nothing is retried here: a failure goes back to the FAT kit
// as a result code.
//
// Time limits. The tick counts Timer1 and Timer2 down in 10 ms steps, but
// the card is also used from the Ethernet handler (a code change from the
// web page), and while a handler runs the tick does not. So every wait
// also measures the time that has passed on the system tick's own counter,
// which keeps counting whatever the processor is doing, and ends the wait
// (by clearing the timer) once the limit has passed by that measure. In the
// main loop both measures run and whichever ends first ends the wait; in a
// handler the counter alone does, so a card that stays busy costs the
// handler the limit and no more.
//
//*****************************************************************************

#include "drivers/sdcard.h"

#include "platform/gpio.h"
#include "platform/hw_access.h"
#include "platform/hw_memmap.h"
#include "platform/hw_nvic.h"
#include "platform/ssi.h"
#include "platform/sysctl.h"

//*****************************************************************************
//
// Card commands, as sent (0x40 OR the index). ACMD commands follow CMD55.
//
//*****************************************************************************
#define CMD0 (0x40 + 0)   // GO_IDLE_STATE
#define CMD1 (0x40 + 1)   // SEND_OP_COND (MMC)
#define CMD8 (0x40 + 8)   // SEND_IF_COND
#define CMD9 (0x40 + 9)   // SEND_CSD
#define CMD10 (0x40 + 10) // SEND_CID
#define CMD12 (0x40 + 12) // STOP_TRANSMISSION
#define CMD16 (0x40 + 16) // SET_BLOCKLEN
#define CMD17 (0x40 + 17) // READ_SINGLE_BLOCK
#define CMD18 (0x40 + 18) // READ_MULTIPLE_BLOCK
#define ACMD23 (0x40 + 23) // SET_WR_BLK_ERASE_COUNT
#define CMD24 (0x40 + 24) // WRITE_BLOCK
#define CMD25 (0x40 + 25) // WRITE_MULTIPLE_BLOCK
#define ACMD41 (0x40 + 41) // SD_SEND_OP_COND
#define CMD55 (0x40 + 55) // APP_CMD
#define CMD58 (0x40 + 58) // READ_OCR

//
// Data tokens.
//
#define TOKEN_START_BLOCK 0xFE  // read block, single-block write
#define TOKEN_START_MULTI 0xFC  // each block of a multiple-block write
#define TOKEN_STOP_TRAN 0xFD    // end of a multiple-block write
#define DATA_RESPONSE_MASK 0x1F
#define DATA_ACCEPTED 0x05

//
// Limits in 10 ms steps.
//
#define TICKS_INIT 100  // identification: 1 s
#define TICKS_BLOCK 10  // start of a data block: 100 ms
#define TICKS_READY 50  // card busy: 500 ms

//
// The system tick counts 24 bits down.
//
#define TICK_COUNT_MASK 0x00FFFFFF

//*****************************************************************************
//
// Driver state.
//
//*****************************************************************************
static volatile DSTATUS Stat = STA_NOINIT;
static volatile BYTE Timer1;  // 10 ms steps: identification, data block
static volatile BYTE Timer2;  // 10 ms steps: card busy
static BYTE CardType;
static BYTE PowerFlag;

//
// Whether anything but the pulled-up 0xFF came back since the last
// disk_initialize began. The socket has no card-detect line: a socket that
// stays silent is empty (STA_NODISK), while a card that answered and then
// failed is a card in trouble, which the application treats otherwise.
//
static BYTE CardHeard;

//
// The measure of a wait kept from the system tick's counter: the counter
// at the last look, what is left of the limit in processor clocks, and the
// counter's period.
//
typedef struct
{
    uint32_t ulLast;
    uint32_t ulLeft;
    uint32_t ulPeriod;
}
tTickLimit;

static tTickLimit g_sLimit1;  // goes with Timer1
static tTickLimit g_sLimit2;  // goes with Timer2

//*****************************************************************************
//
// Time limits.
//
//*****************************************************************************
static void
LimitStart(tTickLimit *psLimit, volatile BYTE *pucTimer, BYTE ucTicks)
{
    //
    // One tick is one period of the counter, so the limit is exactly
    // ucTicks of them whatever the processor clock.
    //
    psLimit->ulPeriod = (HWREG(NVIC_ADDR_TICK_RELOAD) & TICK_COUNT_MASK) + 1;
    psLimit->ulLeft = (uint32_t)ucTicks * psLimit->ulPeriod;
    psLimit->ulLast = HWREG(NVIC_ADDR_TICK_CURRENT) & TICK_COUNT_MASK;
    *pucTimer = ucTicks;
}

//
// True while the wait may go on. Looked at far more often than once per
// period (a byte on the SPI takes microseconds), so a counter value above
// the last one means exactly one wrap.
//
static bool
LimitRunning(tTickLimit *psLimit, volatile BYTE *pucTimer)
{
    if(*pucTimer == 0)
    {
        return false;
    }

    uint32_t ulNow = HWREG(NVIC_ADDR_TICK_CURRENT) & TICK_COUNT_MASK;
    uint32_t ulGone;
    if(ulNow <= psLimit->ulLast)
    {
        ulGone = psLimit->ulLast - ulNow;
    }
    else
    {
        ulGone = psLimit->ulLast + psLimit->ulPeriod - ulNow;
    }
    psLimit->ulLast = ulNow;

    if(ulGone >= psLimit->ulLeft)
    {
        *pucTimer = 0;
        return false;
    }
    psLimit->ulLeft -= ulGone;
    return true;
}

#define TIMER1_START(ticks) LimitStart(&g_sLimit1, &Timer1, (ticks))
#define TIMER1_RUNNING() LimitRunning(&g_sLimit1, &Timer1)
#define TIMER2_START(ticks) LimitStart(&g_sLimit2, &Timer2, (ticks))
#define TIMER2_RUNNING() LimitRunning(&g_sLimit2, &Timer2)

//*****************************************************************************
//
// The SPI link.
//
//*****************************************************************************
static void
SELECT(void)
{
    GPIOPinWrite(SDCARD_GPIO_BASE, SDCARD_PIN_CS, 0);
}

static void
DESELECT(void)
{
    GPIOPinWrite(SDCARD_GPIO_BASE, SDCARD_PIN_CS, SDCARD_PIN_CS);
}

static void
xmit_spi(BYTE dat)
{
    uint32_t ulIgnored;

    SSIDataPut(SDCARD_SSI_BASE, dat);
    SSIDataGet(SDCARD_SSI_BASE, &ulIgnored);
}

static BYTE
rcvr_spi(void)
{
    uint32_t ulData;

    SSIDataPut(SDCARD_SSI_BASE, 0xFF);
    SSIDataGet(SDCARD_SSI_BASE, &ulData);
    if((BYTE)ulData != 0xFF)
    {
        CardHeard = 1;
    }
    return (BYTE)ulData;
}

//
// 0xFF once the card has released the data line (not busy), or whatever it
// still sends after 500 ms.
//
static BYTE
wait_ready(void)
{
    BYTE res;

    TIMER2_START(TICKS_READY);
    rcvr_spi();
    do
    {
        res = rcvr_spi();
    }
    while((res != 0xFF) && TIMER2_RUNNING());

    return res;
}

//
// 80 clocks with chip select and the data line high: the card needs at
// least 74 of them after power-up before it takes a command.
//
static void
send_initial_clock_train(void)
{
    unsigned int i;

    DESELECT();

    GPIOPinTypeGPIOOutput(SDCARD_GPIO_BASE, SDCARD_PIN_TX);
    GPIOPinWrite(SDCARD_GPIO_BASE, SDCARD_PIN_TX, SDCARD_PIN_TX);

    for(i = 0; i < 10; i++)
    {
        xmit_spi(0xFF);
    }

    GPIOPinTypeSSI(SDCARD_GPIO_BASE, SDCARD_PIN_TX);
}

static void
power_on(void)
{
    SysCtlPeripheralEnable(SYSCTL_PERIPH_SSI1);
    SysCtlPeripheralEnable(SYSCTL_PERIPH_GPIOE);

    GPIOPinTypeSSI(SDCARD_GPIO_BASE,
                   SDCARD_PIN_CLK | SDCARD_PIN_RX | SDCARD_PIN_TX);
    GPIOPinTypeGPIOOutput(SDCARD_GPIO_BASE, SDCARD_PIN_CS);

    //
    // The pull-ups keep the lines defined while nothing drives them (no
    // card, or the card not yet selected).
    //
    GPIOPadConfigSet(SDCARD_GPIO_BASE,
                     SDCARD_PIN_CLK | SDCARD_PIN_CS | SDCARD_PIN_RX |
                     SDCARD_PIN_TX,
                     GPIO_DRIVE_4MA, GPIO_TYPE_PUSH_PULL_PU);

    DESELECT();

    SSIConfigSetExpClk(SDCARD_SSI_BASE, SysCtlClockGet(), SSI_SPI_MODE0,
                       SSI_MASTER, SDCARD_SLOW_BIT_RATE, 8);
    SSIEnable(SDCARD_SSI_BASE);

    send_initial_clock_train();

    PowerFlag = 1;
}

//
// Receives a data block of btr bytes (even) after its start token.
//
static bool
rcvr_datablock(BYTE *buff, UINT btr)
{
    BYTE token;

    TIMER1_START(TICKS_BLOCK);
    do
    {
        token = rcvr_spi();
    }
    while((token == 0xFF) && TIMER1_RUNNING());

    if(token != TOKEN_START_BLOCK)
    {
        return false;
    }

    do
    {
        *buff++ = rcvr_spi();
        *buff++ = rcvr_spi();
    }
    while(btr -= 2);

    //
    // The checksum; the card does not ask for it to be checked.
    //
    rcvr_spi();
    rcvr_spi();

    return true;
}

//
// Sends one 512-byte block with its token, or the stop token alone.
//
static bool
xmit_datablock(const BYTE *buff, BYTE token)
{
    BYTE resp;
    UINT wc;

    if(wait_ready() != 0xFF)
    {
        return false;
    }

    xmit_spi(token);
    if(token != TOKEN_STOP_TRAN)
    {
        wc = DISK_SECTOR_SIZE / 2;
        do
        {
            xmit_spi(*buff++);
            xmit_spi(*buff++);
        }
        while(--wc);

        xmit_spi(0xFF);
        xmit_spi(0xFF);

        resp = rcvr_spi();
        if((resp & DATA_RESPONSE_MASK) != DATA_ACCEPTED)
        {
            return false;
        }
    }

    return true;
}

//
// Returns the card's R1 response, or a value with bit 7 set when the card
// was not ready or did not answer.
//
static BYTE
send_cmd(BYTE cmd, DWORD arg)
{
    BYTE n, res;

    if(wait_ready() != 0xFF)
    {
        return 0xFF;
    }

    xmit_spi(cmd);
    xmit_spi((BYTE)(arg >> 24));
    xmit_spi((BYTE)(arg >> 16));
    xmit_spi((BYTE)(arg >> 8));
    xmit_spi((BYTE)arg);

    //
    // In SPI mode only CMD0 (which still arrives in the card's native
    // mode) and CMD8 have their checksum checked.
    //
    n = 0xFF;
    if(cmd == CMD0)
    {
        n = 0x95;
    }
    if(cmd == CMD8)
    {
        n = 0x87;
    }
    xmit_spi(n);

    n = 10;
    do
    {
        res = rcvr_spi();
    }
    while((res & 0x80) && --n);

    return res;
}

//
// CMD55 then ACMD41, the second sent whatever the first answered, so the
// card always sees the pair it expects. True if CMD55's response is at
// most 1 and ACMD41's at most ucMaxResponse.
//
static bool
send_app_op_cond(DWORD arg, BYTE ucMaxResponse)
{
    BYTE ucApp = send_cmd(CMD55, 0);
    BYTE ucOpCond = send_cmd(ACMD41, arg);

    return (ucApp <= 1) && (ucOpCond <= ucMaxResponse);
}

//*****************************************************************************
//
// The disk interface.
//
//*****************************************************************************
DSTATUS
disk_initialize(BYTE drv)
{
    BYTE n, ty, ocr[4];

    if(drv)
    {
        return STA_NOINIT;
    }
    CardHeard = 0;
    power_on();
    send_initial_clock_train();

    SELECT();
    ty = SDCARD_TYPE_NONE;
    if(send_cmd(CMD0, 0) == 1)
    {
        TIMER1_START(TICKS_INIT);
        if(send_cmd(CMD8, 0x1AA) == 1)
        {
            //
            // Version 2: the R7 echo says whether the card works at our
            // voltage and understood the check pattern.
            //
            for(n = 0; n < 4; n++)
            {
                ocr[n] = rcvr_spi();
            }
            if((ocr[2] == 0x01) && (ocr[3] == 0xAA))
            {
                bool bReady;

                do
                {
                    bReady = send_app_op_cond(1UL << 30, 0);
                }
                while(!bReady && TIMER1_RUNNING());

                if(bReady && TIMER1_RUNNING() && (send_cmd(CMD58, 0) == 0))
                {
                    for(n = 0; n < 4; n++)
                    {
                        ocr[n] = rcvr_spi();
                    }
                    ty = (ocr[0] & 0x40) ?
                         (SDCARD_TYPE_SD | SDCARD_TYPE_BLOCK) : SDCARD_TYPE_SD;
                }
            }
        }
        else
        {
            //
            // Version 1 SD, or MMC, which knows no application commands.
            //
            ty = send_app_op_cond(0, 1) ? SDCARD_TYPE_SD : SDCARD_TYPE_MMC;

            bool bReady;
            do
            {
                if(ty == SDCARD_TYPE_SD)
                {
                    bReady = send_app_op_cond(0, 0);
                }
                else
                {
                    bReady = (send_cmd(CMD1, 0) == 0);
                }
            }
            while(!bReady && TIMER1_RUNNING());

            if(!bReady || (send_cmd(CMD16, DISK_SECTOR_SIZE) != 0))
            {
                ty = SDCARD_TYPE_NONE;
            }
        }
    }
    CardType = ty;
    DESELECT();
    rcvr_spi();

    if(ty)
    {
        uint32_t ulRate = SysCtlClockGet() / 2;

        if(ulRate > SDCARD_FAST_BIT_RATE_MAX)
        {
            ulRate = SDCARD_FAST_BIT_RATE_MAX;
        }
        Stat = (DSTATUS)(Stat & ~(STA_NOINIT | STA_NODISK));

        SSIDisable(SDCARD_SSI_BASE);
        SSIConfigSetExpClk(SDCARD_SSI_BASE, SysCtlClockGet(), SSI_SPI_MODE0,
                           SSI_MASTER, ulRate, 8);
        SSIEnable(SDCARD_SSI_BASE);
    }
    else
    {
        //
        // A card that worked before and fails now is not initialised any
        // more either.
        //
        PowerFlag = 0;
        Stat = (DSTATUS)(CardHeard ? ((Stat | STA_NOINIT) & ~STA_NODISK)
                                   : (Stat | STA_NOINIT | STA_NODISK));
    }

    return Stat;
}

DSTATUS
disk_status(BYTE drv)
{
    if(drv)
    {
        return STA_NOINIT;
    }
    return Stat;
}

DRESULT
disk_read(BYTE drv, BYTE *buff, DWORD sector, BYTE count)
{
    if(drv || !count)
    {
        return RES_PARERR;
    }
    if(Stat & STA_NOINIT)
    {
        return RES_NOTRDY;
    }

    if(!(CardType & SDCARD_TYPE_BLOCK))
    {
        sector *= DISK_SECTOR_SIZE;
    }

    SELECT();

    if(count == 1)
    {
        if((send_cmd(CMD17, sector) == 0) &&
           rcvr_datablock(buff, DISK_SECTOR_SIZE))
        {
            count = 0;
        }
    }
    else
    {
        if(send_cmd(CMD18, sector) == 0)
        {
            do
            {
                if(!rcvr_datablock(buff, DISK_SECTOR_SIZE))
                {
                    break;
                }
                buff += DISK_SECTOR_SIZE;
            }
            while(--count);

            //
            // CMD12 goes out at once: the card is sending data, not busy,
            // and would not show itself ready.
            //
            xmit_spi(CMD12);
            xmit_spi(0);
            xmit_spi(0);
            xmit_spi(0);
            xmit_spi(0);
            xmit_spi(0);
            for(int i = 0; i < 10; i++)
            {
                rcvr_spi();
            }
        }
    }

    DESELECT();
    rcvr_spi();

    return count ? RES_ERROR : RES_OK;
}

DRESULT
disk_write(BYTE drv, const BYTE *buff, DWORD sector, BYTE count)
{
    if(drv || !count)
    {
        return RES_PARERR;
    }
    if(Stat & STA_NOINIT)
    {
        return RES_NOTRDY;
    }
    if(Stat & STA_PROTECT)
    {
        return RES_WRPRT;
    }

    if(!(CardType & SDCARD_TYPE_BLOCK))
    {
        sector *= DISK_SECTOR_SIZE;
    }

    SELECT();

    if(count == 1)
    {
        if((send_cmd(CMD24, sector) == 0) &&
           xmit_datablock(buff, TOKEN_START_BLOCK))
        {
            count = 0;
        }
    }
    else
    {
        //
        // An SD card may pre-erase the blocks to come, which makes the
        // write faster; MMC does not know the command.
        //
        if(CardType & SDCARD_TYPE_SD)
        {
            send_cmd(CMD55, 0);
            send_cmd(ACMD23, count);
        }
        if(send_cmd(CMD25, sector) == 0)
        {
            do
            {
                if(!xmit_datablock(buff, TOKEN_START_MULTI))
                {
                    break;
                }
                buff += DISK_SECTOR_SIZE;
            }
            while(--count);

            if(!xmit_datablock(0, TOKEN_STOP_TRAN))
            {
                count = 1;
            }
        }
    }

    DESELECT();
    rcvr_spi();

    return count ? RES_ERROR : RES_OK;
}

DRESULT
disk_ioctl(BYTE drv, BYTE ctrl, void *buff)
{
    DRESULT res;
    BYTE n, csd[16];
    BYTE *ptr = (BYTE *)buff;

    if(drv)
    {
        return RES_PARERR;
    }

    if(ctrl == CTRL_POWER)
    {
        switch(ptr[0])
        {
            case CTRL_POWER_OFF:
                PowerFlag = 0;
                return RES_OK;
            case CTRL_POWER_ON:
                power_on();
                return RES_OK;
            case CTRL_POWER_GET:
                ptr[1] = PowerFlag;
                return RES_OK;
            default:
                return RES_PARERR;
        }
    }

    if(Stat & STA_NOINIT)
    {
        return RES_NOTRDY;
    }

    res = RES_ERROR;
    SELECT();

    switch(ctrl)
    {
        case GET_SECTOR_COUNT:
        {
            if((send_cmd(CMD9, 0) == 0) && rcvr_datablock(csd, 16))
            {
                DWORD ulCount;

                if((csd[0] >> 6) == 1)
                {
                    //
                    // Version 2: 512 KB units. C_SIZE is 22 bits, of which
                    // a card up to 32 GB uses only the two low bytes.
                    //
                    DWORD ulSize = ((DWORD)(csd[7] & 0x3F) << 16) |
                                   ((DWORD)csd[8] << 8) | csd[9];
                    ulCount = (ulSize + 1) << 10;
                }
                else
                {
                    DWORD ulSize = (csd[8] >> 6) + ((DWORD)csd[7] << 2) +
                                   ((DWORD)(csd[6] & 3) << 10);
                    int iShift = (csd[5] & 15) + ((csd[10] & 0x80) >> 7) +
                                 ((csd[9] & 3) << 1) + 2 - 9;
                    ulCount = (iShift >= 0) ? ((ulSize + 1) << iShift) :
                                              ((ulSize + 1) >> -iShift);
                }
                *(DWORD *)buff = ulCount;
                res = RES_OK;
            }
            break;
        }

        case GET_SECTOR_SIZE:
            *(WORD *)buff = DISK_SECTOR_SIZE;
            res = RES_OK;
            break;

        case CTRL_SYNC:
            if(wait_ready() == 0xFF)
            {
                res = RES_OK;
            }
            break;

        case MMC_GET_CSD:
            if((send_cmd(CMD9, 0) == 0) && rcvr_datablock(ptr, 16))
            {
                res = RES_OK;
            }
            break;

        case MMC_GET_CID:
            if((send_cmd(CMD10, 0) == 0) && rcvr_datablock(ptr, 16))
            {
                res = RES_OK;
            }
            break;

        case MMC_GET_OCR:
            if(send_cmd(CMD58, 0) == 0)
            {
                for(n = 0; n < 4; n++)
                {
                    *ptr++ = rcvr_spi();
                }
                res = RES_OK;
            }
            break;

        default:
            res = RES_PARERR;
            break;
    }

    DESELECT();
    rcvr_spi();

    return res;
}

//
// The panel has no calendar clock that survives a restart, so every file
// the kit creates or writes carries one fixed stamp: 26 February 2008,
// 14:00:00.
//
static constexpr DWORD FAT_TIME_STAMP =
    ((DWORD)(2008 - 1980) << 25) | ((DWORD)2 << 21) | ((DWORD)26 << 16) |
    ((DWORD)14 << 11) | ((DWORD)0 << 5) | ((DWORD)0 / 2);

static_assert(FAT_TIME_STAMP == 0x385A7000, "FAT time stamp layout");

DWORD
get_fattime(void)
{
    return FAT_TIME_STAMP;
}

void
disk_timerproc(void)
{
    BYTE n;

    n = Timer1;
    if(n)
    {
        Timer1 = --n;
    }
    n = Timer2;
    if(n)
    {
        Timer2 = --n;
    }
}
