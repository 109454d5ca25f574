// The simulated I/O controller chip of the system board: the configuration
// registers through which the agent learns whether the built-in serial
// ports, the parallel port, the diskette controller and the fixed-disk
// controller are enabled.
//
// Profile, key "io_controller" (absent, or "type" 0: every port below reads
// 0xFF, as an unmodelled port does, unless the profile's "ports" table says
// otherwise):
//   {"type": N,              the chip the board carries, 1 to 6 (below)
//    "serial_a": true, "serial_b": true, "parallel": true,
//    "floppy": true, "fixed_disk": true,
//                            each function enabled (true, the default) or
//                            disabled (false); "serial_b": "absent" makes
//                            its bank on types 3 and 4 read 2
//    "base": "0x20",         types 1-4: the fixed high nibble of 0xC94
//    "status": "0x00",       types 1-4: the control bank's 0xC9A; bit 0 set:
//                            the diskette state is not kept in 0xC98, bit 1
//                            set: the fixed-disk state is not kept in 0xC99
//    "second": "0x30",       types 1 and 2: the high nibble of 0xDC94, the
//                            unit that holds serial port B; false: no second
//                            unit (0xDC94 and 0xDC9B read 0xFF)
//    "index": "0x80"}        type 5: the index register at power-up
//
// Types 1-4: select register 0xC94 (high nibble fixed, low bits choose a
// bank: two bits, three on type 4, so only type 4 keeps a 4 written there),
// data ports 0xC98-0xC9B. Type 1 banks: 1 serial A, 2 parallel, 3 control;
// types 2-4: 0 serial A, 1 serial B (types 3 and 4), 2 parallel, 3 control.
// A port bank's 0xC9B reads 1 (enabled) or 0; the control bank reads the
// diskette state in 0xC98, the fixed-disk state in 0xC99 (bit 0) and the
// status in 0xC9A. On types 1 and 2 serial B lives in the second unit:
// 0xDC94 selects (bank 1 on type 1, bank 0 on type 2) and 0xDC9B reads it.
// Type 5: index 0x398, data 0x399; bits 0-6 of the index choose the
// register, bit 7 is kept as written; register 0 holds bit 0 parallel, bit 1
// serial A, bit 2 serial B, bit 3 diskette. Type 6: index 0x15C, data
// 0x15D; register 7 selects the logical device (4 parallel, 5 serial B, 6
// serial A) and register 0x30 reads its activation bit. Whatever a chip
// does not define reads 0xFF; writes other than to the select and index
// registers are ignored.
//
// The registers written belong to the process (like the CMOS index); the
// profile is never changed. The platform logs every write to the run's
// ports log ("outb 0xc94 0x21"); this model logs every read there
// ("inb 0xc9b = 0x01").
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "sim_device.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

constexpr uint16_t kSelect = 0xC94;
constexpr uint16_t kData0 = 0xC98;       // 0xC98-0xC9B
constexpr uint16_t kSecondSelect = 0xDC94;
constexpr uint16_t kSecondData = 0xDC9B;
constexpr uint16_t kSioIndex = 0x15C;    // type 6
constexpr uint16_t kSioData = 0x15D;
constexpr uint16_t kFerIndex = 0x398;    // type 5
constexpr uint16_t kFerData = 0x399;

bool parse_number(const json &v, unsigned long &out) {
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0)) {
        out = v.get<unsigned long>();
        return true;
    }
    if (!v.is_string())
        return false;
    const std::string &s = v.get_ref<const std::string &>();
    char *end = nullptr;
    out = std::strtoul(s.c_str(), &end, 0);
    return !s.empty() && s[0] != '-' && end && *end == '\0';
}

// What the profile says of the chip, read at each access.
struct Config {
    int type = 0;
    bool serial_a = true, serial_b = true, parallel = true, floppy = true, fixed_disk = true;
    bool serial_b_absent = false;
    uint8_t base = 0x00, status = 0x00, second = 0x00, index = 0x00;
    bool has_second = true;
};

const json *section(const json &profile) {
    if (!profile.is_object())
        return nullptr;
    auto it = profile.find("io_controller");
    return it != profile.end() && it->is_object() ? &*it : nullptr;
}

Config config(const json &profile) {
    Config c;
    const json *s = section(profile);
    if (!s)
        return c;
    auto number = [&](const char *key, unsigned long max, unsigned long fallback) {
        auto it = s->find(key);
        unsigned long v;
        if (it == s->end())
            return fallback;
        if (!parse_number(*it, v) || v > max) {
            std::fprintf(stderr, "vsxsim: profile: io_controller.%s ignored\n", key);
            return fallback;
        }
        return v;
    };
    auto flag = [&](const char *key) {
        auto it = s->find(key);
        return it == s->end() || !it->is_boolean() || it->get<bool>();
    };
    c.type = static_cast<int>(number("type", 6, 0));
    c.serial_a = flag("serial_a");
    c.parallel = flag("parallel");
    c.floppy = flag("floppy");
    c.fixed_disk = flag("fixed_disk");
    if (auto b = s->find("serial_b"); b != s->end() && b->is_string() && b->get<std::string>() == "absent")
        c.serial_b_absent = true;
    else
        c.serial_b = flag("serial_b");
    c.base = static_cast<uint8_t>(number("base", 0xFF, 0) & 0xF0);
    c.status = static_cast<uint8_t>(number("status", 0xFF, 0));
    c.index = static_cast<uint8_t>(number("index", 0xFF, 0));
    if (auto sec = s->find("second"); sec != s->end() && sec->is_boolean() && !sec->get<bool>())
        c.has_second = false;
    else
        c.second = static_cast<uint8_t>(number("second", 0xFF, 0) & 0xF0);
    return c;
}

// The registers the process has written, shared by the port ranges.
struct Chip {
    uint8_t select = 0;         // low bits of 0xC94
    uint8_t second_select = 0;  // low bits of 0xDC94
    bool index_written = false; // type 5 index
    uint8_t index = 0;
    uint8_t sio_index = 0;      // type 6
    uint8_t sio_device = 0;
};

uint8_t bit(bool on) { return on ? 0x01 : 0x00; }

uint8_t read_register(const Config &c, Chip &chip, uint16_t port) {
    if (c.type >= 1 && c.type <= 4) {
        const uint8_t mask = c.type == 4 ? 0x07 : 0x03;
        const uint8_t bank = chip.select & mask;
        if (port == kSelect)
            return static_cast<uint8_t>(c.base | bank);
        if (port >= kData0 && port <= kData0 + 3) {
            const int reg = port - kData0;
            if (bank == 3)  // control bank
                return reg == 0 ? bit(c.floppy) : reg == 1 ? bit(c.fixed_disk) : reg == 2 ? c.status : 0xFF;
            if (reg != 3)
                return 0xFF;
            if (c.type == 1)
                return bank == 1 ? bit(c.serial_a) : bank == 2 ? bit(c.parallel) : 0xFF;
            if (bank == 0)
                return bit(c.serial_a);
            if (bank == 2)
                return bit(c.parallel);
            if (bank == 1 && c.type >= 3)
                return c.serial_b_absent ? 0x02 : bit(c.serial_b);
            return 0xFF;
        }
        if ((c.type == 1 || c.type == 2) && c.has_second) {
            const uint8_t second_bank = chip.second_select & 0x03;
            if (port == kSecondSelect)
                return static_cast<uint8_t>(c.second | second_bank);
            if (port == kSecondData)
                return second_bank == (c.type == 1 ? 1 : 0) ? bit(c.serial_b) : 0xFF;
        }
        return 0xFF;
    }
    if (c.type == 5) {
        const uint8_t index = chip.index_written ? chip.index : c.index;
        if (port == kFerIndex)
            return index;
        if (port == kFerData)
            return (index & 0x7F) == 0 ? static_cast<uint8_t>(bit(c.parallel) | bit(c.serial_a) << 1 |
                                                               bit(c.serial_b) << 2 | bit(c.floppy) << 3)
                                       : 0x00;
        return 0xFF;
    }
    if (c.type == 6) {
        if (port == kSioIndex)
            return chip.sio_index;
        if (port != kSioData)
            return 0xFF;
        if (chip.sio_index == 0x07)
            return chip.sio_device;
        if (chip.sio_index == 0x30)
            return chip.sio_device == 6 ? bit(c.serial_a)
                   : chip.sio_device == 5 ? bit(c.serial_b)
                   : chip.sio_device == 4 ? bit(c.parallel)
                                          : 0x00;
        return 0xFF;
    }
    return 0xFF;
}

void write_register(const Config &c, Chip &chip, uint8_t value, uint16_t port) {
    if (c.type >= 1 && c.type <= 4) {
        if (port == kSelect)
            chip.select = value & 0x0F;
        else if (port == kSecondSelect)
            chip.second_select = value & 0x0F;
    } else if (c.type == 5) {
        if (port == kFerIndex) {
            chip.index = value;
            chip.index_written = true;
        }
    } else if (c.type == 6) {
        if (port == kSioIndex)
            chip.sio_index = value;
        else if (port == kSioData && chip.sio_index == 0x07)
            chip.sio_device = value;
    }
}

class IoControllerPorts final : public SimPorts {
public:
    explicit IoControllerPorts(std::shared_ptr<Chip> chip) : chip_(std::move(chip)) {}

    uint8_t inb(SimContext &ctx, uint16_t port) override {
        const uint8_t value = read_register(config(ctx.profile), *chip_, port);
        char line[40];
        std::snprintf(line, sizeof line, "inb 0x%x = 0x%02x", port, value);
        ctx.state.append_log("ports", line);
        return value;
    }

    void outb(SimContext &ctx, uint8_t value, uint16_t port) override {
        write_register(config(ctx.profile), *chip_, value, port);
    }

private:
    std::shared_ptr<Chip> chip_;
};

// The platform makes the models of every port range in registration order
// when it first touches a port: the first range starts a new chip, the
// others join it.
std::mutex g_mutex;
std::shared_ptr<Chip> g_chip;

SimPortsFactory factory(bool first) {
    return [first](const json &profile) -> std::unique_ptr<SimPorts> {
        const json *s = section(profile);
        if (!s || config(profile).type == 0)
            return nullptr;
        std::lock_guard<std::mutex> g(g_mutex);
        if (first || !g_chip)
            g_chip = std::make_shared<Chip>();
        return std::make_unique<IoControllerPorts>(g_chip);
    };
}

}  // namespace

void register_io_controller_device() {
    register_sim_ports(kSelect, 1, factory(true));
    register_sim_ports(kData0, 4, factory(false));
    register_sim_ports(kSecondSelect, 1, factory(false));
    register_sim_ports(kSecondData, 1, factory(false));
    register_sim_ports(kSioIndex, 2, factory(false));
    register_sim_ports(kFerIndex, 2, factory(false));
}

}  // namespace vsx::sim
