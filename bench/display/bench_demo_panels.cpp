// The demonstration screens painted through the panel's driver: each of the
// eight panels as the main loop paints it after "+" or "-" (a paint request
// for the panel, then one drain of the queue), and the whole screen as it
// comes up after `*` `*` (frame and panel 0).
//
// The figures per paint are those of every paint bench: GRAM words, register
// accesses per GRAM word and the simulated CPU time.
#include <string>

#include "app/demo.h"
#include "bench/display/paint_bench.h"
#include "widgets/widget.h"

namespace {

const char* const g_ppcNames[NUM_PANELS] = {"introduction", "primitives",   "canvas",        "checkbox",
                                            "container",    "push_buttons", "radio_buttons", "sliders"};

void paint(tWidget* pWidget)
{
    WidgetMessageQueueAdd(pWidget, WMSG_PAINT, 0, 0, 0, 0);
    WidgetMessageQueueProcess();
}

// Hangs panel ulPanel alone under the frame, as stepping to it does. The
// frame stays out of g_sRoot, so the keypad bench's tree is left alone.
void show(uint32_t ulPanel)
{
    for (tCanvasWidget& sPanel : g_psPanels) {
        WidgetRemove(&sPanel.sBase);
    }
    g_ulPanel = ulPanel;
    WidgetAdd(&g_sDemoBackground.sBase, &g_psPanels[ulPanel].sBase);
    g_sTitle.pcText = g_pcPanelNames[ulPanel];
}

const bool g_bPanels = [] {
    for (uint32_t i = 0; i < NUM_PANELS; i++) {
        paintbench::register_paint("demo_panel_" + std::to_string(i) + "_" + g_ppcNames[i], [i] {
            show(i);
            paint(&g_psPanels[i].sBase);
        });
    }
    return true;
}();

const bool g_bShow = paintbench::register_paint("demo_screen_frame_and_panel_0", [] {
    show(0);
    paint(&g_sDemoBackground.sBase);
});

}  // namespace
