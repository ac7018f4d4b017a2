// What the network peer tests share: shell commands, a background peer
// with its output, network namespaces with a TAP device, and tshark on a
// capture.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace netpeer {

// libvdeplug opens its transport plugins with RTLD_DEEPBIND, which
// AddressSanitizer refuses at run time; an instrumented keyvane-sim cannot
// reach a VDE switch at all.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kVdeRefusedBySanitizer = true;
#else
inline constexpr bool kVdeRefusedBySanitizer = false;
#endif
inline constexpr const char* kVdeSanitizerReason =
    "libvdeplug loads its plugins with RTLD_DEEPBIND, which AddressSanitizer refuses";

bool is_root();
bool have(const std::string& program);

// Runs `command` in a shell; its standard output, and whether it exited 0.
struct Result {
    bool ok;
    std::string out;
};
Result sh(const std::string& command);

// The answers ping counted ("N received"), or -1 without its summary. A
// panel held up for a while answers every request that waited at once, so
// ping may count more than it asked for.
int ping_answers(const std::string& ping_output);

// A command that runs beside the panel (ping while the panel runs); its
// output is kept in a file until wait().
class Background {
public:
    explicit Background(const std::string& command);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    Result wait();
    // Whether the command is still running (it is reaped once it ends).
    bool running();

private:
    pid_t m_pid = -1;
    int m_status = 0;
    std::string m_output;
};

// A fresh directory under /tmp, removed with what it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A network namespace of its own, deleted with everything in it. Names
// carry the process id: other test runs share the machine.
class Namespace {
public:
    Namespace();
    ~Namespace();
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    const std::string& name() const { return m_name; }
    // `command` run inside the namespace.
    std::string in(const std::string& command) const;

    // A TAP device made in this process's namespace, for keyvane-sim to
    // attach to; move_tap_in() then puts it (with the attached panel) into
    // the namespace, up, with `address` (CIDR form).
    std::string make_tap();
    void move_tap_in(const std::string& address);
    const std::string& tap() const { return m_tap; }

    // dnsmasq as the namespace's DHCP server on `interface`, handing out
    // addresses from `first` to `last`; stopped with the namespace.
    void start_dhcp(const std::string& interface, const std::string& first, const std::string& last,
                    const std::string& directory);

private:
    std::string m_name;
    std::string m_tap;
    std::string m_dnsmasq_pid;
    std::string m_leases;
};

// The fields tshark prints for each packet of `pcap` that matches `filter`,
// one line per packet, fields separated by tabs.
std::vector<std::string> tshark(const std::string& pcap, const std::string& filter,
                                const std::vector<std::string>& fields);

}  // namespace netpeer
