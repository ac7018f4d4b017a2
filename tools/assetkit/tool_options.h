// The command line that both asset generators take:
//   TOOL --out DIR [--face-dir DIR] [--contact DIR] [--dump DIR]
#pragma once

#include <string>

namespace assetkit {

struct ToolOptions {
    std::string out_dir;      // where the generated sources go
    std::string face_dir = "/usr/share/fonts/truetype/cmu";
    std::string contact_dir;  // contact sheets for review, if given
    std::string dump_dir;     // raw bitmaps for the tests, if given
};

// Throws std::runtime_error with a usage line naming `tool`.
ToolOptions parse_tool_options(int argc, char** argv, const char* tool);

}  // namespace assetkit
