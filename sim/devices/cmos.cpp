// The simulated CMOS behind ports 0x70 (index, write-only) and 0x71 (data).
//
// Profile, key "cmos": the bytes from index 0, as a hex string ("00 1a ..."),
// an array of such strings (rows, read one after another), or an object of
// index: byte ({"0x24": "0x62"}). Bytes the profile leaves out read 0. A
// profile without "cmos" leaves the two ports to its "ports" table.
//
// Bit 7 of the index is the NMI mask; bits 0-6 choose one of 128 bytes. The
// index last written, and bytes written to 0x71, belong to the process (like
// the register of one CPU); the profile is never changed. Each data read is
// logged to the run's ports log ("inb 0x71 [0x24] = 0x62").
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "sim_device.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

constexpr uint16_t kIndexPort = 0x70;
constexpr uint16_t kDataPort = 0x71;
constexpr size_t kBytes = 128;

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

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends the bytes of a hex text; false when it is not hex or too long.
bool append_hex(const std::string &text, std::string &bytes) {
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == ':' || c == ',')
            continue;
        int v = hex_digit(c);
        if (v < 0)
            return false;
        if (high < 0) {
            high = v;
        } else {
            bytes += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return high < 0 && bytes.size() <= kBytes;
}

// The CMOS image of the profile; nothing when the profile has none.
bool cmos_image(const json &profile, uint8_t (&image)[kBytes]) {
    for (uint8_t &b : image)
        b = 0;
    if (!profile.is_object())
        return false;
    auto it = profile.find("cmos");
    if (it == profile.end())
        return false;
    const json &cmos = *it;
    std::string bytes;
    bool ok = true;
    if (cmos.is_string()) {
        ok = append_hex(cmos.get<std::string>(), bytes);
    } else if (cmos.is_array()) {
        for (const json &row : cmos)
            ok = ok && row.is_string() && append_hex(row.get<std::string>(), bytes);
    } else if (cmos.is_object()) {
        for (auto e = cmos.begin(); e != cmos.end(); ++e) {
            unsigned long index, value;
            if (!parse_number(json(e.key()), index) || index >= kBytes || !parse_number(e.value(), value) ||
                value > 0xFF) {
                std::fprintf(stderr, "vsxsim: profile: cmos entry \"%s\" ignored\n", e.key().c_str());
                continue;
            }
            image[index] = static_cast<uint8_t>(value);
        }
        return true;
    } else {
        ok = false;
    }
    if (!ok) {
        std::fprintf(stderr, "vsxsim: profile: cmos is not hex bytes (at most %zu); read as zeros\n", kBytes);
        return true;
    }
    for (size_t i = 0; i < bytes.size(); ++i)
        image[i] = static_cast<uint8_t>(bytes[i]);
    return true;
}

class Cmos final : public SimPorts {
public:
    uint8_t inb(SimContext &ctx, uint16_t port) override {
        if (port != kDataPort)
            return 0xFF;  // the index register cannot be read back
        const uint8_t at = index_ & 0x7F;
        uint8_t value;
        if (auto w = written_.find(at); w != written_.end()) {
            value = w->second;
        } else {
            uint8_t image[kBytes];
            cmos_image(ctx.profile, image);
            value = image[at];
        }
        char line[48];
        std::snprintf(line, sizeof line, "inb 0x%x [0x%02x] = 0x%02x", port, at, value);
        ctx.state.append_log("ports", line);
        return value;
    }

    void outb(SimContext &, uint8_t value, uint16_t port) override {
        if (port == kIndexPort)
            index_ = value;
        else
            written_[index_ & 0x7F] = value;
    }

private:
    uint8_t index_ = 0;
    std::map<uint8_t, uint8_t> written_;
};

}  // namespace

void register_cmos_device() {
    register_sim_ports(kIndexPort, 2, [](const json &profile) -> std::unique_ptr<SimPorts> {
        uint8_t image[kBytes];
        if (!cmos_image(profile, image))
            return nullptr;
        return std::make_unique<Cmos>();
    });
}

}  // namespace vsx::sim
