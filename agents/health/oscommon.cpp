// health/OsCommon and health/OsCommonModule.0.
#include "oscommon.h"

#include <cstdio>

#include "agent.h"
#include "agent_obj.h"

namespace {

constexpr char OS_COMMON[] = "OsCommon";
constexpr char OS_COMMON_MODULE[] = "OsCommonModule.0";
constexpr uint16_t ITEM_POLL_FREQ = 0;

constexpr agent_item OS_COMMON_ITEMS[] = {
    {ITEM_POLL_FREQ, "vdnHeOsCommonPollFreq", ITEM_SIGNED, ACCESS_RDWR, 4, 0, os_common_set},
};

constexpr uint32_t MODULE_DATA_SIZE = 532;
constexpr agent_item MODULE_ITEMS[] = {
    {0, "vdnHeOsCommonModuleIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnHeOsCommonModuleName", ITEM_STRING, ACCESS_RD, 256, 4, nullptr},
    {2, "vdnHeOsCommonModuleVersion", ITEM_STRING, ACCESS_RD, 6, 260, nullptr},
    {3, "vdnHeOsCommonModuleDate", ITEM_RAW, ACCESS_RD, 7, 266, nullptr},
    {4, "vdnHeOsCommonModulePurpose", ITEM_STRING, ACCESS_RD, 256, 273, nullptr},
};
constexpr char MODULE_NAME[] = "Varden Health Agent for RedHat Linux";
constexpr char MODULE_PURPOSE[] = "To collect server Health data.";

int32_t le32(const uint8_t *p)
{
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

int os_common_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    std::fputs("entering: OsCommon's set_action\n", stdout);
    std::fflush(stdout);
    if (item == nullptr || item->id != ITEM_POLL_FREQ || value == nullptr || length < 4)
        return -1;
    // 0 is refused, and so is a negative number, as -p refuses it: taken as
    // unsigned it would put the next poll some 136 years away.
    const int32_t seconds = le32(value);
    if (seconds <= 0)
        return -1;
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    agent_set_int(obj, ITEM_POLL_FREQ, seconds);
    set_poll_time(static_cast<uint32_t>(seconds));
    agent_obj_write(obj);
    return 0;
}

int init_os_common()
{
    obj_rec *common = agent_obj_create(OS_COMMON, 4, OS_COMMON_ITEMS);
    if (common == nullptr)
        return -1;
    agent_set_int(common, ITEM_POLL_FREQ, get_poll_time());
    agent_obj_write(common);

    obj_rec *module = agent_obj_create(OS_COMMON_MODULE, MODULE_DATA_SIZE, MODULE_ITEMS);
    if (module != nullptr) {
        agent_set_int(module, 0, 0);
        agent_set_text(module, 1, MODULE_NAME);
        agent_set_text(module, 2, "");
        const uint8_t date[7] = {};
        agent_set_raw(module, 3, date, sizeof date);
        agent_set_text(module, 4, MODULE_PURPOSE);
        agent_obj_write(module);
    }
    return 0;
}
