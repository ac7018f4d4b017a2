//*****************************************************************************
//
// lwip_protect.cpp - The stack's critical sections.
//
// lwIP guards its pools, its heap and the pbuf reference counts with
// SYS_ARCH_PROTECT. On the panel the stack runs in the Ethernet interrupt
// and, at start-up only, in the main loop, so masking every interrupt is
// enough and costs two instructions. Sections nest: only the outermost one
// unmasks again.
//
//*****************************************************************************

#include "lwip/opt.h"
#include "lwip/sys.h"

#include "platform/interrupt.h"

//*****************************************************************************
//
// Masks interrupts; returns 1 if they were masked already, else 0.
//
//*****************************************************************************
sys_prot_t sys_arch_protect(void)
{
    return IntMasterDisable() ? 1 : 0;
}

//*****************************************************************************
//
// Leaves a section entered with sys_arch_protect, which returned lev.
//
//*****************************************************************************
void sys_arch_unprotect(sys_prot_t lev)
{
    if((lev & 1) == 0)
    {
        IntMasterEnable();
    }
}
