// "lspci -x" of the simulated server: each function of the profile's
// pci.functions, in bus order, as "BB:DD.F <class>: <name>" and the first 64
// configuration bytes in lines "00:" to "30:" of 16 lower-case hex bytes.
// A function's "name" gives its description (default "Device vvvv:dddd").
#include <algorithm>
#include <cstdio>

#include "platform.h"
#include "sim_device.h"
#include "sim_internal.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

// Looks up the base class and subclass as one 16-bit code. A code outside the table gives nullptr,
// which the caller turns into "Class xxxx". The returned text is a literal, so nobody frees it.
const char *class_text(uint32_t cls)
{
    static const struct { uint32_t code; const char *text; } names[] = {
        {0x0100, "SCSI storage controller"}, {0x0101, "IDE interface"}, {0x0104, "RAID bus controller"},
        {0x0180, "Mass storage controller"}, {0x0200, "Ethernet controller"}, {0x0300, "VGA compatible controller"},
        {0x0600, "Host bridge"}, {0x0601, "ISA bridge"}, {0x0604, "PCI bridge"}, {0x0804, "System peripheral"},
        {0x0880, "System peripheral"}, {0x0c03, "USB controller"},
    };
    for (const auto &n : names)
        if (n.code == cls)
            return n.text;
    return nullptr;
}

}  // namespace

void register_lspci_device()
{
    register_sim_command("lspci", [](SimContext &ctx, const std::string &command, std::string &output, int &status) {
        if (command != "lspci -x")
            return false;
        const json *pci = json_member(ctx.profile, "pci");
        const json *functions = pci ? json_member(*pci, "functions") : nullptr;
        std::vector<std::pair<uint32_t, std::string>> rows;
        if (functions && functions->is_array())
            for (const json &f : *functions) {
                const json *bdf = json_member(f, "bdf");
                unsigned b = 0, d = 0, fn = 0;
                // Numbers are hexadecimal: "0a:1f.2" gives bus 10, device 31, function 2. The
                // range checks keep each part inside its own bits of the sort key below.
                if (!bdf || !bdf->is_string() || std::sscanf(bdf->get_ref<const std::string &>().c_str(), "%x:%x.%x", &b, &d, &fn) != 3 ||
                    b > 255 || d > 31 || fn > 7)
                    continue;
                uint8_t cfg[64] = {};
                // A function whose configuration space can't be read is left out rather than shown
                // with zeros.
                if (vsx::platform().pci_config_read(static_cast<int>(b), static_cast<int>(d), static_cast<int>(fn), 0,
                                                    cfg, sizeof cfg) != 0)
                    continue;
                // The subclass is at 0x0A and the base class at 0x0B, so bytes 00 02 make 0x0200,
                // "Ethernet controller".
                const uint32_t cls = cfg[0x0B] << 8 | cfg[0x0A];
                char head[200];
                const char *ct = class_text(cls);
                char cls_buf[24];
                std::snprintf(cls_buf, sizeof cls_buf, "Class %04x", cls);
                const json *name = json_member(f, "name");
                char dev_buf[40];
                // The IDs are stored low byte first: bytes 34 12 print as 1234.
                std::snprintf(dev_buf, sizeof dev_buf, "Device %04x:%04x (rev %02x)", cfg[0] | cfg[1] << 8,
                              cfg[2] | cfg[3] << 8, cfg[8]);
                // The name is cut to 120 bytes so that the line, at most 156 characters with the
                // longest class text, fits head and keeps its newline.
                std::snprintf(head, sizeof head, "%02x:%02x.%x %s: %s\n", b, d, fn, ct ? ct : cls_buf,
                              name && name->is_string() ? name->get_ref<const std::string &>().substr(0, 120).c_str()
                                                        : dev_buf);
                std::string text = head;
                for (int line = 0; line < 4; ++line) {
                    char l[8];
                    std::snprintf(l, sizeof l, "%02x:", line * 16);
                    text += l;
                    for (int i = 0; i < 16; ++i) {
                        std::snprintf(l, sizeof l, " %02x", cfg[line * 16 + i]);
                        text += l;
                    }
                    text += "\n";
                }
                // The key orders by bus, then device, then function: 02:04.1 becomes 0x0221. The
                // extra newline leaves a blank line after each function.
                rows.emplace_back(b << 8 | d << 3 | fn, text + "\n");
            }
        // Only the key is compared, so entries with the same address stay in profile order.
        std::stable_sort(rows.begin(), rows.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
        output.clear();
        for (const auto &r : rows)
            output += r.second;
        // A missing "pci" section is the failure; a section that lists nothing succeeds with empty
        // output.
        status = pci ? 0 : 1;
        return true;
    });
}

}  // namespace vsx::sim
