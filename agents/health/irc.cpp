// health/irc from record 15 of the ROM information table and the ROM's IRC
// query (crom request CROM_ROM_CALL, AH 0x20).
#include "irc.h"

#include <sys/crom.h>

#include "agent_obj.h"
#include "envmond.h"
#include "health_devices.h"
#include "health_hw.h"

namespace {

constexpr char IRC_OBJECT[] = "irc";
constexpr agent_item IRC_ITEMS[] = {
    {0, "vdnHeIRCStatus", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
};
// Record 15 is read with this buffer; data byte 8, bit 0, says the ROM may
// be asked.
constexpr uint32_t SYSTEM_RECORD_BUFFER = 32;
constexpr uint32_t QUERY_FLAG_BYTE = 8;
// BX after the query when the feature is offered; bit 0 of CX: on.
constexpr uint16_t IRC_OFFERED = 0x2643;

int32_t irc_state()
{
    uint8_t record[SYSTEM_RECORD_BUFFER];
    uint32_t length = sizeof record;
    if (health::rom_info_find(health::kRomInfoSystem, record, &length) != 0)
        return IRC_UNKNOWN;
    if (length <= QUERY_FLAG_BYTE || (record[QUERY_FLAG_BYTE] & 0x01) == 0)
        return IRC_NOT_OFFERED;
    rom_regs regs;
    rom_regs_clear(&regs);
    rom_set_high(regs.eax, ROM_IRC_STATUS);
    if (health_request(g_health_dev.crom, CROM_ROM_CALL, &regs) != 0 || rom_ah(regs) != 0)
        return IRC_UNKNOWN;
    if (rom_word(regs.ebx) != IRC_OFFERED)
        return IRC_NOT_OFFERED;
    return (rom_word(regs.ecx) & 0x01) != 0 ? IRC_ON : IRC_OFF;
}

}  // namespace

int init_irc()
{
    obj_rec *obj = agent_obj_create(IRC_OBJECT, 4, IRC_ITEMS);
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, 0, irc_state());
    agent_obj_write(obj);
    return 0;
}
