// The panel page's files, compiled into the program so that keyvane-sim
// serves its page from wherever it is installed. The bytes come from web/,
// turned into arrays by embed_web_assets.cmake at build time.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sim {

struct WebAsset {
    std::string_view path;  // "/index.html"
    std::string_view mime;  // "text/html; charset=utf-8"
    std::span<const unsigned char> bytes;
};

std::span<const WebAsset> panel_web_assets();
// The asset served at `path` ("/" is "/index.html"), nullptr if none.
const WebAsset* find_panel_web_asset(std::string_view path);

}  // namespace sim
