// The health driver's /proc/vdnpci, when the profile's health_driver.nodes
// lists "vdnpci": a "Bus" heading, then one line per PCI function of
// pci.functions, "bus device function vendor device slot" (hexadecimal, the
// slot decimal in its last two characters). The slot is the function's
// "vdnpci_slot", else its device's pci.routing slot, else 0. A profile
// "files" entry wins.
#include <cstdio>

#include "sim_device.h"
#include "sim_internal.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

std::string vdnpci_text(const json &profile)
{
    const json &pci = json_member_or_null(profile, "pci");
    std::string out = "Bus Dev Fn Vend Dev  Slot\n";
    const json *functions = json_member(pci, "functions");
    if (!functions || !functions->is_array())
        return out;
    const json *routing = json_member(pci, "routing");
    for (const json &f : *functions) {
        unsigned b = 0, d = 0, fn = 0;
        if (std::sscanf(json_member_text(f, "bdf").c_str(), "%x:%x.%x", &b, &d, &fn) != 3 || b > 255 || d > 31 ||
            fn > 7)
            continue;
        int64_t slot = 0;
        if (routing && routing->is_array())
            for (const json &r : *routing) {
                unsigned rb = 0, rd = 0;
                if (std::sscanf(json_member_text(r, "bdf").c_str(), "%x:%x", &rb, &rd) == 2 && rb == b && rd == d) {
                    slot = json_member_number(r, "slot", 0);
                    break;
                }
            }
        slot = json_member_number(f, "vdnpci_slot", slot);
        char line[80];
        std::snprintf(line, sizeof line, "%x %x %x %04x %04x %02d\n", b, d, fn,
                      static_cast<unsigned>(json_member_number(f, "vendor", 0) & 0xFFFF),
                      static_cast<unsigned>(json_member_number(f, "device", 0) & 0xFFFF),
                      static_cast<int>(slot < 0 || slot > 99 ? 0 : slot));
        out += line;
    }
    return out;
}

}  // namespace

void register_vdnpci_device()
{
    register_sim_file("/proc/vdnpci", [](SimContext &ctx, const std::string &path, std::string &out) {
        if (profile_file(ctx.profile, path, out))
            return true;
        if (!health_node_listed(ctx.profile, "vdnpci")) {
            errno = ENOENT;
            return false;
        }
        out = vdnpci_text(ctx.profile);
        return true;
    });
}

}  // namespace vsx::sim
