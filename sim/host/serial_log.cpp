/*
 * Splits the log port's byte stream two ways: each byte goes straight to the sink, and the same
 * bytes gather in m_partial until a line feed turns them into a stored, timed line that listeners
 * are told of. make_serial_sink picks the sink from its text form; without a sink, lines are still
 * kept and announced.
 */
#include "sim/host/serial_log.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim {

void SerialLog::put(std::uint8_t byte, Picos now)
{
    if (m_sink) {
        m_sink->put(byte);
    }
    if (byte == '\n') {
        // Only a carriage return right before the line feed goes: "ok\r\n" is kept as "ok", while
        // one in mid-line stays.
        if (!m_partial.empty() && m_partial.back() == '\r') {
            m_partial.pop_back();
        }
        m_lines.push_back({now, std::move(m_partial)});
        // A moved-from string has no specified content, so it is emptied before the next line
        // starts.
        m_partial.clear();
        if (m_lines.size() > kLineHistory) {
            m_lines.pop_front();
            ++m_dropped;
        }
        // Flushed before the listeners run, so the sink has been handed the whole line by the time
        // they react to it.
        if (m_sink) {
            m_sink->flush();
        }
        for (auto& listener : m_listeners) {
            listener(m_lines.back());
        }
        return;
    }
    m_partial.push_back(static_cast<char>(byte));
}

void SerialLog::flush()
{
    if (m_sink) {
        m_sink->flush();
    }
}

namespace {

// Writes to a C stream. An owned stream is closed at the end; a borrowed one, such as stdout, is
// only flushed.
class FileSink final : public SerialSink {
public:
    FileSink(std::FILE* file, bool owned) : m_file(file), m_owned(owned) {}
    ~FileSink() override
    {
        std::fflush(m_file);
        if (m_owned) {
            std::fclose(m_file);
        }
    }
    void put(std::uint8_t byte) override { std::fputc(byte, m_file); }
    void flush() override { std::fflush(m_file); }

private:
    std::FILE* m_file;
    bool m_owned;
};

class NullSink final : public SerialSink {
public:
    void put(std::uint8_t) override {}
};

// The master side of a pseudo-terminal; a terminal program opens the slave.
// Bytes are dropped while nobody listens rather than blocking the panel.
class PtySink final : public SerialSink {
public:
    explicit PtySink(std::FILE* announce)
    {
        int slave = -1;
        char name[256] = {};
        if (openpty(&m_master, &slave, name, nullptr, nullptr) != 0) {
            throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
        }
        termios raw{};
        tcgetattr(slave, &raw);
        // Raw mode turns off echo and the rewriting of line feeds, so bytes pass through
        // unchanged.
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        // Keep the slave open so that writes succeed before a client attaches.
        m_slave = slave;
        // Makes a write to a full buffer return at once instead of stopping the simulation.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        if (announce) {
            std::fprintf(announce, "keyvane-sim: serial port on %s\n", name);
            std::fflush(announce);
        }
    }
    ~PtySink() override
    {
        close(m_master);
        close(m_slave);
    }
    void put(std::uint8_t byte) override
    {
        // A full pty buffer means nobody reads: the byte is lost, as on a
        // serial line without a listener.
        [[maybe_unused]] ssize_t n = write(m_master, &byte, 1);
    }

private:
    int m_master = -1;
    int m_slave = -1;
};

}  // namespace

std::unique_ptr<SerialSink> make_serial_sink(const std::string& spec, std::FILE* announce)
{
    if (spec == "stdout") {
        return std::make_unique<FileSink>(stdout, false);
    }
    if (spec == "none") {
        return std::make_unique<NullSink>();
    }
    if (spec == "pty") {
        return std::make_unique<PtySink>(announce);
    }
    // A prefix test, since rfind from position 0 can match only there; "file:serial.log" leaves
    // "serial.log" after the five characters.
    if (spec.rfind("file:", 0) == 0) {
        std::string path = spec.substr(5);
        if (path.empty()) {
            throw std::runtime_error("--serial file: needs a path, as in file:serial.log");
        }
        // Truncates an existing file, so each opening starts an empty log.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
        }
        return std::make_unique<FileSink>(file, true);
    }
    throw std::runtime_error("--serial must be stdout, none, file:PATH or pty, not '" + spec + "'");
}

}  // namespace sim
