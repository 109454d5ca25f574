// The video adapter: the primary display adapter's class from the CMOS
// equipment byte and, for the EGA/VGA class, the BIOS data area's video
// flags, published as the misc object's video text.
#include "inventory.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "agent.h"
#include "hwlib.h"
#include "log.h"
#include "misc.h"

namespace {

constexpr uint8_t CMOS_EQUIPMENT = 0x14;       // bits 4-5: primary display
constexpr uint64_t BDA_VIDEO_FLAGS = 0x487;    // bits 5 and 6 both set: VGA
constexpr uint8_t BDA_VGA_BITS = 0x60;

}  // namespace

int collect_video()
{
    if (geteuid() != 0) {
        agentlog_fprintf(stderr, "You must be root to run this utility\n");
        // The agent's shared segment and registry sub-directory exist by
        // now: release them before the program ends.
        cleanup_agent();
        std::exit(1);
    }
    uint8_t equipment = 0;
    if (read_cmos(CMOS_EQUIPMENT, &equipment) != 0) {
        agentlog_fprintf(stderr, "video: CMOS byte 0x%02X cannot be read\n", CMOS_EQUIPMENT);
        return -1;
    }
    const char *name = nullptr;
    switch ((equipment >> 4) & 3) {
    case 0: {
        uint8_t flags = 0;
        if (get_system_memory(BDA_VIDEO_FLAGS, 1, &flags) != 0) {
            agentlog_fprintf(stderr, "get_system_memory KEYBOARD_BIOS_ADDR failed.\n");
            return -1;
        }
        name = (flags & BDA_VGA_BITS) == BDA_VGA_BITS ? "VGA" : "EGA";
        break;
    }
    case 1:
    case 2:
        name = "CGA";
        break;
    default:
        name = "MDA";
        break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3s-compatible Adapter", name);
    return misc_set_video(text);
}
