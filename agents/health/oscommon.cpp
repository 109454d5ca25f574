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

// The items lie back to back: 4 + 256 + 6 + 7 + 256 bytes end at 529, so the last three bytes of
// 532 belong to no item. A longer item shifts every offset after it.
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

}  // namespace

int os_common_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    std::fputs("entering: OsCommon's set_action\n", stdout);
    std::fflush(stdout);
    // The item is tested for null before its id is read, and the id before the value is handed on,
    // so that no other item can change the poll time through this hook.
    if (item == nullptr || item->id != ITEM_POLL_FREQ)
        return -1;
    // Negative numbers are refused as well as 0, as -p refuses them.
    return agent_poll_freq_set(op, obj, item, value, length);
}

int init_os_common()
{
    obj_rec *common = agent_obj_create(OS_COMMON, 4, OS_COMMON_ITEMS);
    if (common == nullptr)
        return -1;
    // The item starts with the poll time in force, so the object is right before a manager has set
    // anything.
    agent_set_int(common, ITEM_POLL_FREQ, get_poll_time());
    agent_obj_write(common);

    obj_rec *module = agent_obj_create(OS_COMMON_MODULE, MODULE_DATA_SIZE, MODULE_ITEMS);
    if (module != nullptr) {
        agent_set_int(module, 0, 0);
        agent_set_text(module, 1, MODULE_NAME);
        agent_set_text(module, 2, "");
        // Item 3 is raw, so the bytes go in with their own length, which must match the 7 bytes
        // given in MODULE_ITEMS.
        const uint8_t date[7] = {};
        agent_set_raw(module, 3, date, sizeof date);
        agent_set_text(module, 4, MODULE_PURPOSE);
        agent_obj_write(module);
    }
    return 0;
}
