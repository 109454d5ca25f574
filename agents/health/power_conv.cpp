// health/power_conv_status and health/power_conv.0.n: the DC-DC power
// converters of the firmware's data tables, and their traps.
#include "power_conv.h"

#include <cstring>
#include <string>

#include <sys/cdt_power_conv.h>

#include "agent.h"
#include "agent_obj.h"
#include "health_condition.h"
#include "health_devices.h"
#include "health_groups.h"

namespace {

constexpr char STATUS_OBJECT[] = "power_conv_status";
constexpr char CONV_KIND[] = "power_conv";
constexpr int CHASSIS = 0;
// The values from here to NOT_REPORTED are what the items show, not the firmware's bits;
// read_power_converter translates the flags into them. SUPPORTED has no counterpart, because the
// status object is written only after the table has said that converters are supported.
constexpr int32_t SUPPORTED = 3;
constexpr int32_t PRESENT = 3;
constexpr int32_t ABSENT = 2;
constexpr int32_t REDUNDANT = 3;
constexpr int32_t NOT_REDUNDANT = 2;
constexpr int32_t NOT_REPORTED = 1;

constexpr uint32_t STATUS_DATA_SIZE = 8;
constexpr agent_item STATUS_ITEMS[] = {
    {CONV_STATUS_SUPPORTED, "vdnHePowerConverterSupported", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {CONV_STATUS_CONDITION, "vdnHePowerConverterCondition", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
};

constexpr uint32_t CONV_DATA_SIZE = 32;
constexpr agent_item CONV_ITEMS[] = {
    {CONV_ITEM_CHASSIS, "vdnHePwrConvChassis", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {CONV_ITEM_INDEX, "vdnHePwrConvIndex", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {CONV_ITEM_PRESENT, "vdnHePwrConvPresent", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {CONV_ITEM_SLOT, "vdnHePwrConvSlot", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {CONV_ITEM_SOCKET, "vdnHePwrConvSocket", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {CONV_ITEM_REDUNDANT, "vdnHePwrConvRedundant", ITEM_SIGNED, ACCESS_RD, 4, 20, nullptr},
    {CONV_ITEM_GROUP, "vdnHePwrConvRedundantGroupId", ITEM_SIGNED, ACCESS_RD, 4, 24, nullptr},
    {CONV_ITEM_CONDITION, "vdnHePwrConvCondition", ITEM_SIGNED, ACCESS_RD, 4, 28, nullptr},
};

constexpr char DEGRADED_TEXT[] = "The DC-DC Power Converter condition has been set to degraded\n";
constexpr char FAILED_TEXT[] = "The DC-DC Power Converter condition has been set to Failed\n";
constexpr char REDUNDANCY_LOST_TEXT[] = "The DC-DC Power Converters have lost redundancy\n";
// track passes the lengths of these two arrays as the plain numbers 3 and 1, which must change
// with them.
constexpr int32_t CONDITION_TRAP_ITEMS[] = {CONV_ITEM_CHASSIS, CONV_ITEM_SLOT, CONV_ITEM_SOCKET};
constexpr int32_t REDUNDANCY_TRAP_ITEMS[] = {CONV_ITEM_CHASSIS};

// What the group keeps for the life of the process: for converters 1 to
// CONV_TRACKED the condition and the redundant value the last poll found
// (seeded with ok and "not reported" until a poll found the table).
struct conv_state {
    // True until a poll has found the table and gone through its converters. Until then each poll
    // seeds the arrays again, as their initial zeros are not the starting values wanted.
    bool first_poll = true;
    int32_t last_condition[CONV_TRACKED] = {};
    int32_t last_redundant[CONV_TRACKED] = {};
};
conv_state g;
// Kept outside conv_state, so power_conv_reset has to restore it separately.
power_conv_trap_sender g_send = send_trap;

// The object of this name, made when it is not in the object list.
template <size_t N>
obj_rec *found_or_made(const std::string &name, uint32_t data_size, const agent_item (&items)[N])
{
    obj_rec *obj = agent_obj_find(name);
    return obj != nullptr ? obj : agent_obj_create(name, data_size, items);
}

// health/power_conv_status: the worst condition the previous poll found.
void write_status()
{
    obj_rec *obj = found_or_made(STATUS_OBJECT, STATUS_DATA_SIZE, STATUS_ITEMS);
    if (obj == nullptr)
        return;
    // A larger value counts as worse. The array is seeded before this runs, so the first status
    // written is ok.
    int32_t worst = COND_OK;
    for (int32_t condition : g.last_condition)
        worst = condition > worst ? condition : worst;
    agent_set_int(obj, CONV_STATUS_SUPPORTED, SUPPORTED);
    agent_set_int(obj, CONV_STATUS_CONDITION, worst);
    agent_obj_write(obj);
}

// The traps of a tracked converter against what the last poll found, and
// its new values remembered.
void track(obj_rec *obj, int n, const power_converter &c)
{
    // References, so the assignments at the end update the history itself. Converter n sits at
    // index n - 1, and the caller must keep n within 1 to CONV_TRACKED.
    int32_t &condition = g.last_condition[n - 1];
    int32_t &redundant = g.last_redundant[n - 1];
    // Only a change sends a trap, so a lasting fault is told once. A return to ok is remembered
    // silently, which lets a later fault send again. As the seed is ok, a converter already failed
    // at the first poll does send its trap.
    if (c.condition != condition) {
        if (c.condition == COND_DEGRADED)
            g_send(obj, CONDITION_TRAP_ITEMS, 3, DEGRADED_TEXT, CONV_DEGRADED_TRAP);
        else if (c.condition == COND_FAILED)
            g_send(obj, CONDITION_TRAP_ITEMS, 3, FAILED_TEXT, CONV_FAILED_TRAP);
    }
    // A change from 3 to 2 sends the trap. From 1 to 2 sends none, as no earlier redundancy was
    // known; this also keeps the first poll quiet.
    if (c.redundant != redundant && redundant != NOT_REPORTED && c.redundant != REDUNDANT)
        g_send(obj, REDUNDANCY_TRAP_ITEMS, 1, REDUNDANCY_LOST_TEXT, CONV_REDUNDANCY_LOST_TRAP);
    condition = c.condition;
    redundant = c.redundant;
}

// Converter n: its object (found, or made when absent), its values, its
// traps. A converter whose object cannot be had or whose request fails is
// left as it was for this poll.
void poll_converter(int n)
{
    obj_rec *obj = found_or_made(agent_obj_name(CONV_KIND, CHASSIS, n), CONV_DATA_SIZE, CONV_ITEMS);
    if (obj == nullptr)
        return;
    power_converter c;
    if (read_power_converter(n, c) != 0)
        return;
    agent_set_int(obj, CONV_ITEM_CHASSIS, CHASSIS);
    agent_set_int(obj, CONV_ITEM_INDEX, n);
    agent_set_int(obj, CONV_ITEM_PRESENT, c.present);
    agent_set_int(obj, CONV_ITEM_SLOT, c.slot);
    agent_set_int(obj, CONV_ITEM_SOCKET, c.socket);
    agent_set_int(obj, CONV_ITEM_REDUNDANT, c.redundant);
    agent_set_int(obj, CONV_ITEM_GROUP, c.group);
    agent_set_int(obj, CONV_ITEM_CONDITION, c.condition);
    // Comes after the items are set, because the trap is given the object and item numbers and
    // needs this poll's values there. Converters above CONV_TRACKED are published without traps
    // and do not count in the status object.
    if (n <= CONV_TRACKED)
        track(obj, n, c);
    agent_obj_write(obj);
}

}  // namespace

int read_power_converter(int n, power_converter &out)
{
    // The firmware's instances start at 0: converter 1 is instance 0.
    const auto instance = static_cast<uint8_t>(n - 1);
    // Collected in a local and copied out at the end, so that a failure of either request leaves
    // out unchanged.
    power_converter c;
    cdt_converter_location location{};
    if (cdt_read(CDT_CONVERTER_LOCATION, instance, &location, sizeof location) == -1)
        return -1;
    // Without a valid location the slot and socket keep the defaults of power_converter, and the
    // status is still read.
    if (location.valid != 0) {
        c.slot = location.slot;
        c.socket = location.socket;
    }
    cdt_converter_status status{};
    if (cdt_read(CDT_CONVERTER_STATUS, instance, &status, sizeof status) == -1)
        return -1;
    if (status.valid == 0) {
        c.present = ABSENT;
    } else {
        c.present = (status.flags & CDT_CONVERTER_PRESENT) != 0 ? PRESENT : ABSENT;
        c.redundant = (status.flags & CDT_CONVERTER_REDUNDANT) != 0 ? REDUNDANT : NOT_REDUNDANT;
        // The shift binds tighter than the mask, so the field is moved down first and then cut to
        // its width.
        c.group = static_cast<int32_t>(status.word >> CDT_CONVERTER_GROUP_SHIFT & CDT_CONVERTER_GROUP_MASK);
        // The condition is judged only for a converter that is present. Without the fault flag it
        // is ok, whatever the fault kind says; with it, one kind means degraded and the others
        // mean failed.
        if ((status.flags & CDT_CONVERTER_PRESENT) != 0) {
            const uint32_t kind = status.word >> CDT_CONVERTER_FAULT_KIND_SHIFT & CDT_CONVERTER_FAULT_KIND_MASK;
            if ((status.flags & CDT_CONVERTER_FAULT) == 0)
                c.condition = COND_OK;
            else
                c.condition = kind == CDT_CONVERTER_FAULT_DEGRADES ? COND_DEGRADED : COND_FAILED;
        }
    }
    out = c;
    return 0;
}

void power_conv_reset()
{
    g = conv_state{};
    g_send = send_trap;
}

void power_conv_set_trap_sender(power_conv_trap_sender sender)
{
    // Null brings back send_trap, so track can call g_send without a test.
    g_send = sender != nullptr ? sender : send_trap;
}

int poll_power_converters()
{
    if (g.first_poll) {
        for (int i = 0; i < CONV_TRACKED; ++i) {
            g.last_condition[i] = COND_OK;
            g.last_redundant[i] = NOT_REPORTED;
        }
    }
    cdt_converter_table table{};
    const int rc = cdt_read(CDT_CONVERTER_TABLE, 0, &table, sizeof table);
    if (rc == -1)
        return -1;
    // Any other non-zero answer, or a table without support, is no error: the poll succeeds
    // without making an object, and first_poll stays true.
    if (rc != 0 || table.supported == 0)
        return 0;
    // Before the loop, as track overwrites the conditions this reads. A converter that fails on
    // one poll sends its trap at once and appears in the status object on the next.
    write_status();
    for (int n = 1; n <= table.count; ++n)
        poll_converter(n);
    g.first_poll = false;
    return 0;
}
