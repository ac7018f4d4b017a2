/*
 * Turns the command line into a ToolOptions, throwing on an unknown option, a missing value or no
 * output directory.
 */
#include "tool_options.h"

#include <stdexcept>

namespace assetkit {

ToolOptions parse_tool_options(int argc, char** argv, const char* tool)
{
    ToolOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own index, so the value is not parsed as an option next. Whatever
        // follows is taken, even text starting with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--out")
            options.out_dir = value();
        else if (a == "--face-dir")
            options.face_dir = value();
        else if (a == "--contact")
            options.contact_dir = value();
        else if (a == "--dump")
            options.dump_dir = value();
        else
            throw std::runtime_error("unknown option " + a);
    }
    if (options.out_dir.empty())
        throw std::runtime_error(std::string("usage: ") + tool +
                                 " --out DIR [--face-dir DIR] [--contact DIR] [--dump DIR]");
    return options;
}

}  // namespace assetkit
