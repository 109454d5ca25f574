// The simulated IDE drives on hda to hdh: the nodes /dev/hd[a-h] answering
// HDIO_GET_IDENTITY, and the kernel's /proc/ide/hd?/media, identify and
// capacity. One description of a drive gives both forms of its IDENTIFY
// data: the request's 512 bytes (little-endian words, strings in readable
// order, as the kernel leaves them) and the identify file (256 words as
// "%04x", eight a line, strings high byte first, as the drive sends them).
//
// Profile, section "ide":
//   drives {"hda": {media "disk"|"cdrom", model, serial, firmware, sectors,
//     transfer "udma0"-"udma5" | "mdma0"-"mdma2" | "pio0"-"pio4" (sets the
//     words below), words {"51"|"53"|"63"|"64"|"88": number}}, ...}
// A CD's words 0-9 hold no printable byte. A profile "files" entry wins over
// every text made here.
//
// Faults, "ide" of the run's state (vsxsim inject ide.<key> <value>):
//   identity_fail.<hdX> 1    HDIO_GET_IDENTITY fails with EIO
// Every request is logged: "ide hdX HDIO_GET_IDENTITY = R".
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "sim_device.h"
#include "sim_internal.h"
#include "sys/ide_raid.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

const json *drive_of(const json &profile, const std::string &name)
{
    const json *ide = json_member(profile, "ide");
    const json *drives = ide ? json_member(*ide, "drives") : nullptr;
    const json *d = drives ? json_member(*drives, name.c_str()) : nullptr;
    return d && d->is_object() ? d : nullptr;
}

// Text of n characters at the byte offset from, padded with blanks.
void put_text(std::array<uint8_t, 512> &bytes, size_t from, size_t n, const std::string &text)
{
    for (size_t i = 0; i < n; ++i)
        bytes[from + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// The IDENTIFY data with strings in readable order.
std::array<uint8_t, 512> identity_of(const json &d)
{
    std::array<uint8_t, 512> b{};
    auto word = [&](int w, uint16_t v) {
        b[2 * w] = static_cast<uint8_t>(v);
        b[2 * w + 1] = static_cast<uint8_t>(v >> 8);
    };
    const bool cd = json_member_text(d, "media") == "cdrom";
    word(0, cd ? 0x8580 : 0x0040);
    put_text(b, 20, 20, json_member_text(d, "serial"));
    put_text(b, 46, 8, json_member_text(d, "firmware"));
    put_text(b, 54, 40, json_member_text(d, "model"));
    const uint64_t sectors = static_cast<uint64_t>(json_member_number(d, "sectors", 0));
    word(60, static_cast<uint16_t>(sectors));
    word(61, static_cast<uint16_t>(sectors >> 16));
    const std::string mode = json_member_text(d, "transfer");
    unsigned n = 0;
    if (std::sscanf(mode.c_str(), "udma%u", &n) == 1 && n <= 7) {
        word(53, 0x0006);
        word(88, static_cast<uint16_t>((1u << n) << 8 | 0x3F));
    } else if (std::sscanf(mode.c_str(), "mdma%u", &n) == 1 && n <= 2) {
        word(63, static_cast<uint16_t>((1u << n) << 8 | 0x07));
    } else if (std::sscanf(mode.c_str(), "pio%u", &n) == 1 && n <= 4) {
        word(64, 0x0003);
        word(51, static_cast<uint16_t>((1u << n) << 8));
    }
    if (const json *words = json_member(d, "words"); words && words->is_object())
        for (const auto &[key, value] : words->items()) {
            const int w = std::atoi(key.c_str());
            if (w >= 0 && w < 256)
                word(w, static_cast<uint16_t>(json_number(value, 0)));
        }
    return b;
}

// The identify file: each word as the drive sends it, its first string
// byte high.
std::string identify_text(const json &d)
{
    std::array<uint8_t, 512> b = identity_of(d);
    auto is_string_byte = [](size_t at) { return (at >= 20 && at < 40) || (at >= 46 && at < 94); };
    std::string out;
    char w[8];
    for (int i = 0; i < 256; ++i) {
        const size_t at = 2 * static_cast<size_t>(i);
        const uint16_t v = is_string_byte(at) ? static_cast<uint16_t>(b[at] << 8 | b[at + 1])
                                              : static_cast<uint16_t>(b[at] | b[at + 1] << 8);
        std::snprintf(w, sizeof w, "%04x%c", v, i % 8 == 7 ? '\n' : ' ');
        out += w;
    }
    return out;
}

class IdeNode final : public SimDevice {
public:
    explicit IdeNode(std::string name) : name_(std::move(name)) {}

    int ioctl(SimContext &ctx, unsigned long request, void *arg) override
    {
        if (request != HDIO_GET_IDENTITY || arg == nullptr) {
            errno = EINVAL;
            return -1;
        }
        const json state = ctx.state.read();
        const json *fail = find_dotted(state, "ide.identity_fail." + name_);
        const json *d = drive_of(ctx.profile, name_);
        if ((fail && json_number(*fail, 0) != 0) || d == nullptr) {
            ctx.log_request("ide " + name_ + " HDIO_GET_IDENTITY = -1");
            errno = EIO;
            return -1;
        }
        const std::array<uint8_t, 512> b = identity_of(*d);
        std::memcpy(arg, b.data(), IDE_IDENTITY_BYTES);
        ctx.log_request("ide " + name_ + " HDIO_GET_IDENTITY = 0");
        return 0;
    }

private:
    std::string name_;
};

}  // namespace

void register_ide_device()
{
    for (char letter = 'a'; letter <= 'h'; ++letter) {
        const std::string name = std::string("hd") + letter;
        register_sim_device("/dev/" + name, [name](const json &profile) -> std::unique_ptr<SimDevice> {
            if (drive_of(profile, name) == nullptr)
                return nullptr;
            return std::make_unique<IdeNode>(name);
        });
        for (const char *file : {"media", "identify", "capacity"}) {
            const std::string what = file;
            register_sim_file("/proc/ide/" + name + "/" + what,
                              [name, what](SimContext &ctx, const std::string &path, std::string &out) {
                                  if (profile_file(ctx.profile, path, out))
                                      return true;
                                  const json *d = drive_of(ctx.profile, name);
                                  if (d == nullptr || (what == "capacity" && json_member_text(*d, "media") != "disk")) {
                                      errno = ENOENT;
                                      return false;
                                  }
                                  if (what == "media")
                                      out = json_member_text(*d, "media") + "\n";
                                  else if (what == "identify")
                                      out = identify_text(*d);
                                  else
                                      out = std::to_string(json_member_number(*d, "sectors", 0)) + "\n";
                                  return true;
                              });
        }
    }
}

}  // namespace vsx::sim
