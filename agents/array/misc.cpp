// xra/misc: the MIB revision of the drive array group, its condition, and
// the poll period in the fourth value word.
#include <cstring>

#include "agent.h"
#include "agent_obj.h"
#include "arrayd.h"
#include "build_config.h"

namespace {

// Keeps one four-word object up to date: the first do_misc call creates it with its fixed words,
// and later calls look it up by name. Each successful pass logs the object twice, first with the
// new poll period and then with the condition worked out from the array's slots.
bool g_misc_first = true;
constexpr char kMiscName[] = "xra/misc";
constexpr uint32_t kMiscData = 16;
constexpr uint32_t kMiscItems = 4;

// Word n starts at byte 4 * n, so word 3 fills bytes 12 to 15, the last of the 16 in kMiscData; a
// higher index would write past them.
void put_word(obj_rec *obj, int word, int32_t value)
{
    std::memcpy(obj_data(obj) + 4 * word, &value, sizeof value);
}

obj_rec *create_misc()
{
    const std::string path = xra_dir() + "/misc";
    obj_rec *obj = create_obj(&obj_list, next_obj_number(), path.c_str(), 1, kMiscData, kMiscItems);
    if (obj == nullptr)
        return nullptr;
    item_desc *items = obj_items(obj);
    uint8_t *data = obj_data(obj);
    init_item(0, &items[0], "vdnDaMibRevMajor", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, data, nullptr);
    init_item(1, &items[1], "vdnDaMibRevMinor", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, data + 4, nullptr);
    init_item(2, &items[2], "vdnDaMibCondition", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, data + 8, nullptr);
    // The fourth slot stays blank (no name, no size); its value word holds the
    // poll period.
    init_item(3, &items[3], "", 0, ITEM_RAW, ACCESS_RD, STATUS_DISABLED, data + 12, nullptr);
    put_word(obj, 0, 1);
    put_word(obj, 1, 18);
    // The first log comes before any slot is scanned, so it carries this 2.
    put_word(obj, 2, 2);
    return obj;
}

}  // namespace

std::string &xra_dir()
{
    // Built on first call, then shared by reference, so a caller's change is seen by all later
    // callers.
    static std::string dir = std::string(VSX_REGISTRY_ROOT) + "/xra";
    return dir;
}

std::string &stsys_dir()
{
    static std::string dir = std::string(VSX_REGISTRY_ROOT) + "/stsys";
    return dir;
}

std::string &release_text()
{
    static std::string text;
    return text;
}

int do_misc()
{
    obj_rec *obj;
    if (g_misc_first) {
        g_misc_first = false;
        obj = create_misc();
    } else {
        obj = find_obj(&obj_list, 0, kMiscName);
    }
    if (obj == nullptr)
        return -1;
    put_word(obj, 3, static_cast<int32_t>(get_poll_time()));
    log_data(obj);

    // The worst slot wins: 4 ends the scan, 3 holds unless a 4 follows, and other values leave 2.
    // Slots 3, 2 give 3.
    int condition = 2;
    for (uint8_t entry : array().slot_condition) {
        if (entry == 4) {
            condition = 4;
            break;
        }
        if (entry == 3)
            condition = 3;
    }
    obj = find_obj(&obj_list, 0, kMiscName);
    if (obj == nullptr)
        return -1;
    put_word(obj, 2, condition);
    log_data(obj);
    return 0;
}
