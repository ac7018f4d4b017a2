#include "sim/host/panel_ui/web_assets.h"

namespace sim {

// Defined in the generated panel_web_assets.cpp.
extern const WebAsset kPanelWebAssets[];
extern const std::size_t kPanelWebAssetCount;

std::span<const WebAsset> panel_web_assets()
{
    return {kPanelWebAssets, kPanelWebAssetCount};
}

const WebAsset* find_panel_web_asset(std::string_view path)
{
    if (path == "/") {
        path = "/index.html";
    } else if (path == "/favicon.ico") {
        // Asked for by browsers that do not read the page's icon link.
        path = "/favicon.svg";
    }
    for (const WebAsset& asset : panel_web_assets()) {
        if (asset.path == path) {
            return &asset;
        }
    }
    return nullptr;
}

}  // namespace sim
