// A device whose registers are 32-bit words, as on the microcontroller's
// peripheral bus and the core's private bus: every model of a register
// block derives from this, and this is the one place that decides what a
// byte or half-word access means.
//
// The narrow-access rule:
// - a load of 1 or 2 bytes inside one word is a load of the whole register,
//   shifted to the lane asked for (the register sees one read);
// - a store of 1 or 2 bytes at a register's address is a store of the whole
//   register, zero-extended;
// - a narrow store elsewhere inside a register reaches nothing and is a
//   guest error, unless the register is made of byte fields that the
//   architecture lets the firmware store one at a time (byte_fields(): the
//   interrupt priorities), where it changes only its own lanes;
// - an access that is not inside one word (a misaligned word, a half-word
//   across two) is a guest error: loads read 0, stores are dropped.
// Models implement the word forms, always at word-aligned offsets.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/bus.h"

namespace sim {

class RegisterDevice : public Device {
public:
    std::uint32_t read(std::uint32_t offset, unsigned size) final
    {
        if (size == 4 && (offset & 3u) == 0) [[likely]] {
            return read_register(offset);
        }
        return read_narrow(offset, size);
    }
    void write(std::uint32_t offset, std::uint32_t value, unsigned size) final
    {
        if ((offset & 3u) == 0 && (size == 4 || !byte_fields(offset))) [[likely]] {
            write_register(offset, size == 4 ? value : value & narrow_mask(size));
            return;
        }
        write_narrow(offset, value, size);
    }

    // Word accesses reach the register functions through one virtual call.
    WordAccess word_access() override
    {
        return {[](Device& device, std::uint32_t offset) {
                    return static_cast<RegisterDevice&>(device).read_register(offset);
                },
                [](Device& device, std::uint32_t offset, std::uint32_t value) {
                    static_cast<RegisterDevice&>(device).write_register(offset, value);
                }};
    }

protected:
    // A model on the display's or the network's path, final and a friend
    // of this class, returns this from word_access(): its register
    // functions without any virtual call.
    template <class Model>
    static WordAccess direct_word_access()
    {
        return {[](Device& device, std::uint32_t offset) {
                    return static_cast<Model&>(device).Model::read_register(offset);
                },
                [](Device& device, std::uint32_t offset, std::uint32_t value) {
                    static_cast<Model&>(device).Model::write_register(offset, value);
                }};
    }

    virtual std::uint32_t read_register(std::uint32_t offset) = 0;
    virtual void write_register(std::uint32_t offset, std::uint32_t value) = 0;
    // Whether the register at word offset `offset` is made of byte fields.
    virtual bool byte_fields(std::uint32_t offset) const
    {
        (void)offset;
        return false;
    }

private:
    static constexpr std::uint32_t narrow_mask(unsigned size) { return size == 1 ? 0xFFu : 0xFFFFu; }
    std::uint32_t read_narrow(std::uint32_t offset, unsigned size);
    void write_narrow(std::uint32_t offset, std::uint32_t value, unsigned size);
};


}  // namespace sim
