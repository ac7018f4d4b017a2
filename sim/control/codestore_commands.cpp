// set_code and access_code: the access code store's control requests.
#include "sim/control/codestore_commands.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/codestore.h"
#include "sim/control/control_server.h"
#include "sim/core/cpu.h"

namespace sim {

namespace {

// The main loop rests every time its queue runs dry, at the latest at the
// next tick; start-up's splash rests between its frames.
constexpr Picos kIdleWait = from_ms(5000);

// "1234" to 0x1234; anything but four ASCII digits throws.
std::uint32_t parse_code(const ControlServer::Json& request)
{
    if (!request.contains("code") || !request["code"].is_string()) {
        throw std::invalid_argument("set_code needs a \"code\" of four digits, as a string");
    }
    const std::string text = request["code"].get<std::string>();
    std::uint32_t code = 0;
    bool digits = text.size() == 4;
    for (char c : text) {
        digits = digits && c >= '0' && c <= '9';
        code = (code << 4) | static_cast<std::uint32_t>(c - '0');
    }
    if (!digits) {
        throw std::invalid_argument("the code must be exactly four digits 0-9, not '" + text + "'");
    }
    return code;
}

std::string code_text(std::uint32_t code)
{
    std::string text(4, '0');
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t nibble = (code >> (12 - 4 * i)) & 0xF;
        // A nibble above 9 cannot come from the store; show it rather than
        // pass it off as a digit.
        text[static_cast<std::size_t>(i)] = nibble <= 9 ? static_cast<char>('0' + nibble) : '?';
    }
    return text;
}

}  // namespace

void add_codestore_commands(ControlServer& server, Cpu& cpu)
{
    server.add_command("set_code", [&server, &cpu](const ControlServer::Json& request) {
        const std::uint32_t code = parse_code(request);
        // A request arrives between any two register accesses: inside a card
        // transfer, or between start-up's read of the file and its taking
        // the code. The change waits for the main loop to come to rest.
        auto done = std::make_shared<bool>(false);
        cpu.run_when_idle([&server, code, done] {
            SetAccessCode(code);
            *done = true;
            server.stop_run([&server] { server.reply({{"code", code_text(g_ulAccessCode)}}); });
        });
        server.run_for(kIdleWait, [&server, &cpu, done] {
            if (!*done) {
                cpu.cancel_idle_job();
                server.fail("the firmware did not come to rest within " + std::to_string(to_ms(kIdleWait)) +
                            " ms; the code is unchanged");
            }
        });
    });

    server.add_command("access_code", [&server](const ControlServer::Json&) {
        server.reply({{"code", code_text(g_ulAccessCode)}});
    });
}

}  // namespace sim
