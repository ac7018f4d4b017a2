//*****************************************************************************
//
// widget.h - The widget tree, its message queue and the two delivery orders.
//
// Every element of the screen is a widget: a record that begins with a
// tWidget head and carries one message procedure. The widgets hang in one
// tree under g_sRoot; what is on the screen is exactly that tree.
//
// Nothing is delivered when it is raised. Interrupt handlers and the main
// loop put messages into a small fixed queue, and only the main loop takes
// them out (WidgetMessageQueueProcess), so every paint and every change of
// the tree happens in the main loop. Producers exclude each other with a
// one-byte mutex taken in a single attempt; a producer that finds it held
// drops its message rather than wait, because it may be an interrupt
// handler that has interrupted the holder.
//
//*****************************************************************************

#ifndef KEYVANE_WIDGETS_WIDGET_H
#define KEYVANE_WIDGETS_WIDGET_H

#include <stddef.h>
#include <stdint.h>

#include "graphics/grlib.h"

//*****************************************************************************
//
// The widget head. Each kind's record begins with one, named sBase, so a
// pointer to the record and a pointer to its head are interchangeable.
//
// pfnMsgProc returns non-zero when the widget handled the message; for a
// pointer-down that also means that the widget takes the pointer.
//
//*****************************************************************************
typedef struct tWidget tWidget;

typedef int32_t (*tWidgetMsgProc)(tWidget *pWidget, uint32_t ulMessage,
                                  uint32_t ulParam1, uint32_t ulParam2);

struct tWidget
{
    //
    // Size of the whole record this head begins. Set by the tables and
    // initialisers; nothing in the framework reads it.
    //
    int32_t lSize;

    tWidget *pParent;
    tWidget *pNext;
    tWidget *pChild;

    const tDisplay *pDisplay;

    //
    // The widget's screen rectangle, inclusive on all four sides.
    //
    tRectangle sPosition;

    tWidgetMsgProc pfnMsgProc;
};

//*****************************************************************************
//
// Messages. X and Y are screen coordinates carried as signed 32-bit values
// in the unsigned parameters; the touch driver does not clamp them, so they
// may lie off the screen.
//
//*****************************************************************************
#define WMSG_PAINT              1   // 0, 0: pre-order, no stop
#define WMSG_POINTER_DOWN       2   // X, Y: post-order from g_sRoot, stop
#define WMSG_POINTER_MOVE       3   // X, Y: to the widget holding the pointer
#define WMSG_POINTER_UP         4   // X, Y: to the holder, which then loses it

//*****************************************************************************
//
// The message queue: at most WIDGET_QUEUE_SIZE - 1 messages wait, because a
// full queue is told from an empty one by the write index running one
// behind the read index.
//
//*****************************************************************************
#define WIDGET_QUEUE_SIZE       16

#define WQ_POST_ORDER           0x00000001
#define WQ_STOP_ON_SUCCESS      0x00000002

typedef struct
{
    uint32_t ulFlags;
    tWidget *pWidget;
    uint32_t ulMessage;
    uint32_t ulParam1;
    uint32_t ulParam2;
} tWidgetQueueEntry;

//*****************************************************************************
//
// State. The tree and g_pPointerWidget belong to the main loop. The entries
// and the indices are shared with interrupt handlers: a producer publishes an
// entry by advancing g_ulMQWrite only once the entry is complete; the
// consumer copies an entry out before it advances g_ulMQRead.
//
//*****************************************************************************
extern tWidget g_sRoot;
extern tWidget *g_pPointerWidget;
extern volatile tWidgetQueueEntry g_pMQ[WIDGET_QUEUE_SIZE];
extern volatile uint32_t g_ulMQRead;
extern volatile uint32_t g_ulMQWrite;
extern unsigned char g_ucMQMutex;

//*****************************************************************************
//
// The tree. WidgetAdd appends pWidget, and any siblings already chained to
// it through pNext, after pParent's existing children; a widget that is
// already among them is not listed twice. WidgetRemove takes pWidget with
// its whole subtree out (its parent link and children stay, so it can be
// added again) and ends a pointer capture held inside that subtree.
//
//*****************************************************************************
void WidgetAdd(tWidget *pParent, tWidget *pWidget);
void WidgetRemove(tWidget *pWidget);
int32_t WidgetIsInTree(tWidget *pWidget, tWidget *pFind);

int32_t WidgetDefaultMsgProc(tWidget *pWidget, uint32_t ulMessage,
                             uint32_t ulParam1, uint32_t ulParam2);

//*****************************************************************************
//
// Delivery. Pre-order: parents before children, each sibling's subtree
// before the next sibling (how a paint reaches the screen, later siblings on
// top). Post-order: children first, and pointer routing: a pointer-down that
// a widget accepts captures the pointer for it, and moves and the up go to
// the capturing widget alone. With bStopOnSuccess the walk ends at the first
// non-zero result.
//
//*****************************************************************************
uint32_t WidgetMessageSendPreOrder(tWidget *pWidget, uint32_t ulMessage,
                                   uint32_t ulParam1, uint32_t ulParam2,
                                   uint32_t bStopOnSuccess);
uint32_t WidgetMessageSendPostOrder(tWidget *pWidget, uint32_t ulMessage,
                                    uint32_t ulParam1, uint32_t ulParam2,
                                    uint32_t bStopOnSuccess);

//*****************************************************************************
//
// The queue. WidgetMessageQueueAdd returns 1 if the message was queued or
// merged into the newest pending move, 0 if it was dropped (mutex held or
// queue full). It may be called from the main loop and from any interrupt
// handler. A paint request for W is WidgetMessageQueueAdd(W, WMSG_PAINT, 0,
// 0, 0, 0).
//
// WidgetMessageQueueProcess delivers every pending message, oldest first,
// including those queued while it runs, and returns when the queue is
// empty: non-zero if it delivered anything, 0 if it found the queue empty.
// A caller that has nothing else to do than poll may treat 0 as idle.
//
// WidgetPointerMessage has the touch driver's callback signature and queues
// the event for g_sRoot, post-order, stop on success.
//
//*****************************************************************************
int32_t WidgetMessageQueueAdd(tWidget *pWidget, uint32_t ulMessage,
                              uint32_t ulParam1, uint32_t ulParam2,
                              uint32_t bPostOrder, uint32_t bStopOnSuccess);
uint32_t WidgetMessageQueueProcess(void);
int32_t WidgetPointerMessage(uint32_t ulMessage, int32_t lX, int32_t lY);

//*****************************************************************************
//
// The producers' mutex. WidgetMutexGet makes exactly one atomic attempt to
// change the byte from 0 to 1: 0 if it was taken, non-zero if it was held
// (or the attempt was disturbed); it never retries or waits.
//
//*****************************************************************************
uint32_t WidgetMutexGet(unsigned char *pcMutex);
void WidgetMutexPut(unsigned char *pcMutex);

#endif // KEYVANE_WIDGETS_WIDGET_H
