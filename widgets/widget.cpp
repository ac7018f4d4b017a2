//*****************************************************************************
//
// widget.cpp - The widget tree, the two delivery orders with pointer
// capture, and the message queue with its producers' mutex.
//
//*****************************************************************************

#include "widgets/widget.h"

#include "platform/cpu.h"

//*****************************************************************************
//
// Defines.
//
//*****************************************************************************

//
// The queue's size must be a power of two so that the index arithmetic
// below stays a mask on the panel.
//
static_assert((WIDGET_QUEUE_SIZE & (WIDGET_QUEUE_SIZE - 1)) == 0,
              "the queue size must be a power of two");

static inline uint32_t
QueueIndexNext(uint32_t ulIndex)
{
    return (ulIndex + 1) % WIDGET_QUEUE_SIZE;
}

static inline uint32_t
QueueIndexPrev(uint32_t ulIndex)
{
    return (ulIndex + WIDGET_QUEUE_SIZE - 1) % WIDGET_QUEUE_SIZE;
}

static_assert(offsetof(tWidget, lSize) == 0, "lSize opens the head");

//*****************************************************************************
//
// State.
//
//*****************************************************************************

//
// The root never paints and never takes the pointer; the application hangs
// its screens under it.
//
tWidget g_sRoot =
{
    .lSize = sizeof(tWidget),
    .pParent = nullptr,
    .pNext = nullptr,
    .pChild = nullptr,
    .pDisplay = nullptr,
    .sPosition = {0, 0, 0, 0},
    .pfnMsgProc = WidgetDefaultMsgProc,
};

tWidget *g_pPointerWidget = nullptr;

volatile tWidgetQueueEntry g_pMQ[WIDGET_QUEUE_SIZE];
volatile uint32_t g_ulMQRead = 0;
volatile uint32_t g_ulMQWrite = 0;
unsigned char g_ucMQMutex = 0;

//*****************************************************************************
//
// Static functions.
//
//*****************************************************************************

//
// The first widget of a post-order walk that starts at pWidget: the deepest
// first child.
//
static tWidget *
WidgetDeepestFirstChild(tWidget *pWidget)
{
    while(pWidget->pChild)
    {
        pWidget = pWidget->pChild;
    }
    return pWidget;
}

//
// The widget that a post-order walk of the subtree of pTop visits after
// pWidget (which must not be pTop): the next sibling's deepest first child,
// or else the parent, whose children are then all done. Null only if the
// links are broken (a child without a parent), which ends the walk.
//
static tWidget *
WidgetPostOrderNext(tWidget *pWidget)
{
    if(pWidget->pNext)
    {
        return WidgetDeepestFirstChild(pWidget->pNext);
    }
    return pWidget->pParent;
}

//
// Takes the oldest pending entry out of the queue into *pEntry. The caller
// has seen the queue not empty.
//
// A producer in an interrupt may merge a move into the newest pending
// entry, which is the one being taken when it is the only one. Copying and
// releasing it therefore form one short critical section: a merge lands
// either wholly before the copy, which then carries the new coordinates,
// or after the read index has moved on, when the entry is no longer pending
// and the move takes a fresh one. It can neither tear the copy nor land in
// an entry that has been copied but not yet released.
//
static void
WidgetQueueEntryTake(tWidgetQueueEntry *pEntry)
{
    uint32_t ulMasked, ulRead;

    ulMasked = CPUcpsid();

    ulRead = g_ulMQRead;
    pEntry->ulFlags = g_pMQ[ulRead].ulFlags;
    pEntry->pWidget = g_pMQ[ulRead].pWidget;
    pEntry->ulMessage = g_pMQ[ulRead].ulMessage;
    pEntry->ulParam1 = g_pMQ[ulRead].ulParam1;
    pEntry->ulParam2 = g_pMQ[ulRead].ulParam2;

    g_ulMQRead = QueueIndexNext(ulRead);

    if(!ulMasked)
    {
        CPUcpsie();
    }
}

//*****************************************************************************
//
// The tree.
//
//*****************************************************************************
void
WidgetAdd(tWidget *pParent, tWidget *pWidget)
{
    tWidget *pTemp;

    pWidget->pParent = pParent;

    if(!pParent->pChild)
    {
        pParent->pChild = pWidget;
        return;
    }

    //
    // pWidget->pNext is left as it is: a chain that a static table has
    // already linked is appended whole.
    //
    for(pTemp = pParent->pChild; ; pTemp = pTemp->pNext)
    {
        if(pTemp == pWidget)
        {
            return;
        }
        if(!pTemp->pNext)
        {
            break;
        }
    }
    pTemp->pNext = pWidget;
}

void
WidgetRemove(tWidget *pWidget)
{
    tWidget *pParent, *pTemp;

    pParent = pWidget->pParent;
    if(!pParent || !WidgetIsInTree(pParent, pWidget))
    {
        return;
    }

    if(pParent->pChild == pWidget)
    {
        pParent->pChild = pWidget->pNext;
    }
    else
    {
        //
        // It is in the parent's subtree; if its links say it is a child but
        // it is not in the child list, the links are broken and nothing is
        // unlinked rather than walking off the end of the list.
        //
        for(pTemp = pParent->pChild; pTemp && (pTemp->pNext != pWidget);
            pTemp = pTemp->pNext)
        {
        }
        if(!pTemp)
        {
            return;
        }
        pTemp->pNext = pWidget->pNext;
    }

    //
    // The holder of the pointer may have been the widget or anything below
    // it; neither will see the pointer-up now.
    //
    if(g_pPointerWidget && !WidgetIsInTree(&g_sRoot, g_pPointerWidget))
    {
        g_pPointerWidget = nullptr;
    }

    //
    // The parent link and the children stay, so the subtree can be hung
    // back as a whole; a second removal finds it no longer in its parent's
    // tree.
    //
    pWidget->pNext = nullptr;
}

int32_t
WidgetIsInTree(tWidget *pWidget, tWidget *pFind)
{
    tWidget *pTemp;

    for(pTemp = WidgetDeepestFirstChild(pWidget); pTemp;
        pTemp = WidgetPostOrderNext(pTemp))
    {
        if(pTemp == pFind)
        {
            return 1;
        }
        if(pTemp == pWidget)
        {
            break;
        }
    }
    return 0;
}

int32_t
WidgetDefaultMsgProc(tWidget *, uint32_t, uint32_t, uint32_t)
{
    return 0;
}

//*****************************************************************************
//
// Delivery.
//
//*****************************************************************************
uint32_t
WidgetMessageSendPreOrder(tWidget *pWidget, uint32_t ulMessage,
                          uint32_t ulParam1, uint32_t ulParam2,
                          uint32_t bStopOnSuccess)
{
    tWidget *pTemp;
    int32_t lResult;

    lResult = pWidget->pfnMsgProc(pWidget, ulMessage, ulParam1, ulParam2);
    if(lResult && bStopOnSuccess)
    {
        return (uint32_t)lResult;
    }

    pTemp = pWidget->pChild;
    while(pTemp && (pTemp != pWidget))
    {
        lResult = pTemp->pfnMsgProc(pTemp, ulMessage, ulParam1, ulParam2);
        if(lResult && bStopOnSuccess)
        {
            return (uint32_t)lResult;
        }

        if(pTemp->pChild)
        {
            pTemp = pTemp->pChild;
            continue;
        }

        //
        // Climb to the nearest ancestor below pWidget that has a next
        // sibling; reaching pWidget ends the walk (its own siblings are not
        // part of its subtree).
        //
        while(pTemp && (pTemp != pWidget) && !pTemp->pNext)
        {
            pTemp = pTemp->pParent;
        }
        if(pTemp && (pTemp != pWidget))
        {
            pTemp = pTemp->pNext;
        }
    }

    return 0;
}

uint32_t
WidgetMessageSendPostOrder(tWidget *pWidget, uint32_t ulMessage,
                           uint32_t ulParam1, uint32_t ulParam2,
                           uint32_t bStopOnSuccess)
{
    tWidget *pTemp;
    int32_t lResult;

    //
    // Moves and the up belong to whoever took the pointer-down, wherever
    // the touch has gone since.
    //
    if((ulMessage == WMSG_POINTER_MOVE) || (ulMessage == WMSG_POINTER_UP))
    {
        pTemp = g_pPointerWidget;
        if(!pTemp)
        {
            return 0;
        }
        lResult = pTemp->pfnMsgProc(pTemp, ulMessage, ulParam1, ulParam2);
        if(ulMessage == WMSG_POINTER_UP)
        {
            g_pPointerWidget = nullptr;
        }
        return (uint32_t)lResult;
    }

    for(pTemp = WidgetDeepestFirstChild(pWidget); pTemp;
        pTemp = WidgetPostOrderNext(pTemp))
    {
        lResult = pTemp->pfnMsgProc(pTemp, ulMessage, ulParam1, ulParam2);

        //
        // Tested after the call: a click handler that switched screens has
        // taken its own widget out of the tree, and a widget outside the
        // tree must not keep the pointer.
        //
        if((ulMessage == WMSG_POINTER_DOWN) && lResult)
        {
            g_pPointerWidget =
                WidgetIsInTree(&g_sRoot, pTemp) ? pTemp : nullptr;
        }

        if(lResult && bStopOnSuccess)
        {
            return (uint32_t)lResult;
        }

        if(pTemp == pWidget)
        {
            break;
        }
    }

    return 0;
}

//*****************************************************************************
//
// The queue.
//
//*****************************************************************************
int32_t
WidgetMessageQueueAdd(tWidget *pWidget, uint32_t ulMessage,
                      uint32_t ulParam1, uint32_t ulParam2,
                      uint32_t bPostOrder, uint32_t bStopOnSuccess)
{
    uint32_t ulWrite, ulNext, ulLast;

    if(WidgetMutexGet(&g_ucMQMutex))
    {
        return 0;
    }

    ulWrite = g_ulMQWrite;
    ulNext = QueueIndexNext(ulWrite);

    //
    // A stream of moves takes one entry while the main loop is busy: only
    // the latest position matters. Tested before the full test, so a move
    // is still taken by a full queue that ends in a move.
    //
    if((ulMessage == WMSG_POINTER_MOVE) && (g_ulMQRead != ulWrite))
    {
        ulLast = QueueIndexPrev(ulWrite);
        if(g_pMQ[ulLast].ulMessage == WMSG_POINTER_MOVE)
        {
            g_pMQ[ulLast].ulParam1 = ulParam1;
            g_pMQ[ulLast].ulParam2 = ulParam2;
            WidgetMutexPut(&g_ucMQMutex);
            return 1;
        }
    }

    if(ulNext == g_ulMQRead)
    {
        WidgetMutexPut(&g_ucMQMutex);
        return 0;
    }

    g_pMQ[ulWrite].ulFlags = (bPostOrder ? WQ_POST_ORDER : 0) |
                             (bStopOnSuccess ? WQ_STOP_ON_SUCCESS : 0);
    g_pMQ[ulWrite].pWidget = pWidget;
    g_pMQ[ulWrite].ulMessage = ulMessage;
    g_pMQ[ulWrite].ulParam1 = ulParam1;
    g_pMQ[ulWrite].ulParam2 = ulParam2;

    //
    // Publishing the entry: the consumer does not look at a slot until the
    // write index has passed it.
    //
    g_ulMQWrite = ulNext;

    WidgetMutexPut(&g_ucMQMutex);
    return 1;
}

uint32_t
WidgetMessageQueueProcess(void)
{
    tWidgetQueueEntry sEntry;
    uint32_t ulDelivered = 0;

    //
    // The write index is read afresh each time round, so what handlers and
    // interrupts queue meanwhile is delivered in this same call.
    //
    while(g_ulMQRead != g_ulMQWrite)
    {
        WidgetQueueEntryTake(&sEntry);
        ulDelivered = 1;

        if(sEntry.ulFlags & WQ_POST_ORDER)
        {
            WidgetMessageSendPostOrder(sEntry.pWidget, sEntry.ulMessage,
                                       sEntry.ulParam1, sEntry.ulParam2,
                                       sEntry.ulFlags & WQ_STOP_ON_SUCCESS);
        }
        else
        {
            WidgetMessageSendPreOrder(sEntry.pWidget, sEntry.ulMessage,
                                      sEntry.ulParam1, sEntry.ulParam2,
                                      sEntry.ulFlags & WQ_STOP_ON_SUCCESS);
        }
    }

    return ulDelivered;
}

int32_t
WidgetPointerMessage(uint32_t ulMessage, int32_t lX, int32_t lY)
{
    return WidgetMessageQueueAdd(&g_sRoot, ulMessage, (uint32_t)lX,
                                 (uint32_t)lY, 1, 1);
}

//*****************************************************************************
//
// The mutex.
//
//*****************************************************************************
//
// The attempt itself belongs to the processor: an exclusive pair on the
// panel.
//
uint32_t
WidgetMutexGet(unsigned char *pcMutex)
{
    return CPUByteLockTry(pcMutex);
}

void
WidgetMutexPut(unsigned char *pcMutex)
{
    //
    // Every store of the queue made while holding the mutex must be done
    // before it is seen free.
    //
    *(volatile unsigned char *)pcMutex = 0;
}
