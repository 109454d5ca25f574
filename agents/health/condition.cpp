// The condition roll-up and the objects health/health and health/health_rev.
#include "health_condition.h"

#include "agent_obj.h"
#include "build_config.h"
#include "envmond.h"
#include "memdecode.h"

namespace {

constexpr char HEALTH_OBJECT[] = "health";
constexpr char HEALTH_REV_OBJECT[] = "health_rev";
constexpr uint16_t ITEM_CONDITION = 0;
constexpr uint16_t ITEM_REV_MAJOR = 0;
constexpr uint16_t ITEM_REV_MINOR = 1;

constexpr agent_item HEALTH_ITEMS[] = {
    {ITEM_CONDITION, "vdnHeMibCondition", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
};
constexpr agent_item HEALTH_REV_ITEMS[] = {
    {ITEM_REV_MAJOR, "vdnHeMibRevMajor", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {ITEM_REV_MINOR, "vdnHeMibRevMinor", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
};

int32_t g_slots[HEALTH_SLOTS] = {};

}  // namespace

// Stores the slot before it looks for the object, so a value reported while health/health does not
// exist still counts in the next roll-up. -1 for a slot out of range or a missing object.
int set_health_condition(int32_t condition, int32_t slot)
{
    if (slot < 0 || slot >= HEALTH_SLOTS)
        return -1;
    g_slots[slot] = condition;
    obj_rec *obj = agent_obj_find(HEALTH_OBJECT);
    if (obj == nullptr)
        return -1;
    int32_t overall = COND_OTHER;
    // The worst slot wins, in any order: failed ends the search, degraded replaces whatever came
    // before, and ok only replaces other. Ok, degraded, ok gives degraded. Slots with a different
    // value change nothing.
    for (int32_t value : g_slots) {
        if (value == COND_OK) {
            if (overall == COND_OTHER)
                overall = COND_OK;
        } else if (value == COND_DEGRADED) {
            overall = COND_DEGRADED;
        } else if (value == COND_FAILED) {
            overall = COND_FAILED;
            break;
        }
    }
    agent_set_int(obj, ITEM_CONDITION, overall);
    agent_obj_write(obj);
    return 0;
}

int32_t health_slot_value(int32_t slot)
{
    return slot >= 0 && slot < HEALTH_SLOTS ? g_slots[slot] : -1;
}

void health_slots_reset()
{
    for (int32_t &value : g_slots)
        value = 0;
}

// Passes on ok only once in a row, but the other three conditions on every call. Each of those
// reopens the latch, so ok, ok, degraded, ok sends the first, third and fourth. An unknown value
// touches neither latch nor slot.
int report_condition(condition_latch &latch, int32_t condition, int32_t slot)
{
    switch (condition) {
    case COND_OK:
        if (latch.ok_reported)
            return 0;
        latch.ok_reported = true;
        return set_health_condition(condition, slot);
    case COND_OTHER:
    case COND_DEGRADED:
    case COND_FAILED:
        latch.ok_reported = false;
        return set_health_condition(condition, slot);
    default:
        return 0;
    }
}

int init_health_object()
{
    health::identify_platform();
    obj_rec *obj = agent_obj_create(HEALTH_OBJECT, 4, HEALTH_ITEMS);
    if (obj == nullptr)
        return -1;
    // Stands until the first slot is reported, when set_health_condition works the value out anew
    // from the slots. That call needs this object, so create it first.
    agent_set_int(obj, ITEM_CONDITION, COND_OK);
    agent_obj_write(obj);
    return 0;
}

int init_health_rev()
{
    obj_rec *obj = agent_obj_create(HEALTH_REV_OBJECT, 8, HEALTH_REV_ITEMS);
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, ITEM_REV_MAJOR, mib_rev_major(HEALTH_MIB_GROUP));
    agent_set_int(obj, ITEM_REV_MINOR, mib_rev_minor(HEALTH_MIB_GROUP));
    agent_obj_write(obj);
    return 0;
}
