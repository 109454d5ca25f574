// health/mgmt_info: the management display (data tables 1071 and 1072) and
// the unit identification light (1500, then 1503 to read or set it).
#include "mgmt.h"

#include <cstdio>

#include <sys/cdt_management.h>

#include "agent.h"
#include "agent_obj.h"
#include "health_devices.h"
#include "health_groups.h"
#include "log.h"

namespace {

constexpr char MGMT_OBJECT[] = "mgmt_info";
constexpr uint32_t MGMT_DATA_SIZE = 264;
constexpr uint16_t ITEM_DISPLAY_TYPE = 0;
constexpr uint16_t ITEM_DISPLAY_TEXT = 1;
constexpr uint16_t ITEM_UID = 2;
// Byte 259, between the text and the UID, belongs to no item and stays 0.
constexpr agent_item MGMT_ITEMS[] = {
    {ITEM_DISPLAY_TYPE, "vdnHeMgmtDisplayType", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_DISPLAY_TEXT, "vdnHeMgmtDisplayText", ITEM_STRING, ACCESS_RD, 255, 4, nullptr},
    {ITEM_UID, "vdnHeMgmtUID", ITEM_SIGNED, ACCESS_RDWR, 4, 260, mgmt_uid_set},
};

// Both bytes of a table's answer non-zero: what the table says is there.
bool both_set(const uint8_t *reply)
{
    return reply[0] != 0 && reply[1] != 0;
}

int32_t display_type()
{
    uint8_t table[CDT_DISPLAY_TABLE_LEN] = {};
    if (cdt_read(CDT_DISPLAY_TABLE, 0, table, sizeof table) != 0 || !both_set(table))
        return MGMT_DISPLAY_NONE;
    uint8_t state[CDT_DISPLAY_STATE_LEN] = {};
    if (cdt_read(CDT_DISPLAY_STATE, 0, state, sizeof state) != 0 || state[0] == 0)
        return MGMT_DISPLAY_NONE;
    return MGMT_DISPLAY_ACTIVE;
}

// The light's state as the item shows it; a state the firmware does not
// name is unknown.
int32_t uid_of_state(uint8_t state)
{
    switch (state) {
    case CDT_UID_STATE_ON:
        return MGMT_UID_ON;
    case CDT_UID_STATE_OFF:
        return MGMT_UID_OFF;
    case CDT_UID_STATE_BLINKING:
        return MGMT_UID_BLINKING;
    default:
        return MGMT_UID_UNKNOWN;
    }
}

// The set request's parameter for an item value; 0 for a value that is no
// light state.
uint8_t set_parameter(int32_t uid)
{
    switch (uid) {
    case MGMT_UID_ON:
        return CDT_UID_SET_ON;
    case MGMT_UID_OFF:
        return CDT_UID_SET_OFF;
    case MGMT_UID_BLINKING:
        return CDT_UID_SET_BLINKING;
    default:
        return 0;
    }
}

bool is_light_state(int32_t uid)
{
    return set_parameter(uid) != 0;
}

// One request 1503 with the light's parameter (reply cleared first); the
// state it answers, mapped as the item shows it, into uid. 0 / -1.
int uid_request(uint8_t parameter, int32_t *uid)
{
    uint8_t reply[CDT_UID_LEN] = {};
    if (cdt_read(CDT_UID, 0, reply, sizeof reply, CDT_UID_LIGHT, parameter) != 0)
        return -1;
    *uid = uid_of_state(reply[CDT_UID_STATE_BYTE]);
    return 0;
}

}  // namespace

void refresh_uid(obj_rec *obj)
{
    int32_t uid = MGMT_UID_UNKNOWN;
    uint8_t table[CDT_UID_TABLE_LEN] = {};
    // A read that fails leaves the light unknown.
    if (cdt_read(CDT_UID_TABLE, 0, table, sizeof table) == 0 && both_set(table))
        uid_request(CDT_UID_READ, &uid);
    agent_set_int(obj, ITEM_UID, uid);
}

int poll_mgmt_info()
{
    obj_rec *obj = agent_obj_find(MGMT_OBJECT);
    if (obj == nullptr && (obj = agent_obj_create(MGMT_OBJECT, MGMT_DATA_SIZE, MGMT_ITEMS)) == nullptr)
        return -1;
    agent_set_int(obj, ITEM_DISPLAY_TYPE, display_type());
    agent_set_text(obj, ITEM_DISPLAY_TEXT, "");
    refresh_uid(obj);
    agent_obj_write(obj);
    return 0;
}

int mgmt_uid_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || item->id != ITEM_UID || value == nullptr || length < 4 ||
        (op != SET_OP_CHECK && op != SET_OP_COMMIT))
        return -1;
    const int32_t wanted = set_value_int32(value);
    // Only a light state is taken, and only while the light could be read
    // on the last poll.
    if (!is_light_state(wanted) || !is_light_state(agent_get_int(obj, ITEM_UID)))
        return -1;
    int32_t now = MGMT_UID_UNKNOWN;
    if (uid_request(CDT_UID_READ, &now) != 0)
        return -1;
    // The check changes nothing: the light is set only when the SET is
    // committed, so a SET the master cancels has not acted.
    if (op == SET_OP_CHECK)
        return 1;
    if (now != wanted && uid_request(set_parameter(wanted), &now) != 0) {
        agentlog_fprintf(stderr, "%s: setting the UID light to %d failed\n", prog_name, wanted);
        return -1;
    }
    agent_set_int(obj, ITEM_UID, wanted);
    return 0;
}
