// xra/ctlr.<slot>, xra/ctlrpf.<slot>.1 and xra/accel.<slot>: the controller
// with its pair state and condition, its performance counters and its
// accelerator board, with traps 3012 to 3016.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "agent.h"
#include "array_obj.h"
#include "array_objects.h"

namespace {

// Publishes a controller, its performance counters and its accelerator board as objects named by
// slot, and sends traps on status changes. Each step function finds or creates its object and then
// fills it from the current controller and the reply buffers in the shared array state. The
// accelerator step leaves its condition in the slot state, where controller_condition combines it
// with the conditions left there for boxes, logical drives, spares and drives. Paired controllers
// exchange board status through a shared pair row. The functions after the namespace translate raw
// codes into published values, and array_install_object_steps enters the steps in the step table.
constexpr array_item_row kCtlrItems[] = {
    {"vdnDaCntlrIndex", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrModel", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrFWRev", 256, ITEM_STRING, ACCESS_RD, nullptr},
    {"vdnDaCntlrStndIntr", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrSlot", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrCondition", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrProductRev", 256, ITEM_STRING, ACCESS_RD, nullptr},
    {"vdnDaCntlrPartnerSlot", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrCurrentRole", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrBoardStatus", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrPartnerBoardStatus", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrBoardCondition", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrPartnerBoardCondition", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrDriveOwnership", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrSerialNumber", 256, ITEM_STRING, ACCESS_RD, nullptr},
    {"vdnDaCntlrRedundancyType", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrRedundancyError", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrAccessModuleStatus", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrDaughterBoardType", 4, ITEM_SIGNED, ACCESS_RD, nullptr},
};
// Positions in kCtlrItems, starting at 0, so a row added, removed or moved there needs the same
// change here.
enum { C_INDEX, C_MODEL, C_FW, C_STND, C_SLOT, C_COND, C_PRODREV, C_PARTNER, C_ROLE, C_BSTATUS, C_PBSTATUS,
       C_BCOND, C_PBCOND, C_OWNER, C_SERIAL, C_REDTYPE, C_REDERR, C_ACCESS, C_DAUGHTER };

// update_performance addresses these rows by the literal numbers 0 to 6, so their order must not
// change on its own.
constexpr array_item_row kPerfItems[] = {
    {"vdnDaCntlrPerfCntlrIndex", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrPerfInstance", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrPerfSampleInterval", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrPerfVersion", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrPerfCpuPercentBusy", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrPerfCommandCount", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaCntlrPerfAvgLatency", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
};

// update_accelerator uses literal row numbers, also in its traps: 1 for the status, 3 for bad data
// and 5 for the battery.
constexpr array_item_row kAccelItems[] = {
    {"vdnDaAccelCntlrIndex", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelStatus", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelMemory", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelBadData", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelErrCode", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelBattery", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelReadErrs", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelWriteErrs", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelCondition", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelReadMemory", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnDaAccelSerialNumber", 256, ITEM_STRING, ACCESS_RD, nullptr},
    {"vdnDaAccelTotalMemory", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
};

// With letter_c_11 set, hardware revision 'C' turns the model into 11 whatever the model column
// says.
struct model_row { uint32_t key; int model; bool letter_c_11; };
constexpr model_row kModels[] = {
    {0x588E4001, 2, false},  {0x588E4002, 4, false},  {0x588E4010, 3, false},  {0x588E4020, 5, false},
    {0x588E4030, 7, true},   {0x588EAE10, 7, true},   {0x588E4031, 8, false},  {0x588E4032, 10, false},
    {0x588E4033, 9, false},  {0x588E4034, 12, false}, {0x588E4040, 15, false}, {0x588E4048, 18, false},
    {0x588E4050, 14, false}, {0x588E4051, 13, false}, {0x588E4058, 16, false}, {0x588E4070, 17, false},
    {0x588E4080, 19, false}, {0x588E4082, 20, false}, {0x4030588E, 6, true},
};
// Null means the key is not in the table; callers use that as a result of its own. The pointer
// refers to static data and stays valid.
const model_row *model_of(uint32_t key)
{
    for (const model_row &r : kModels)
        if (r.key == key)
            return &r;
    return nullptr;
}

// For a board key missing from this list update_controller does not touch the serial number item.
constexpr uint32_t kCtlrSerialKeys[] = {0x588E4030, 0x588E4032, 0x588E4033, 0x588E4040, 0x588E4048, 0x588E4050,
                                        0x588E4051, 0x588E4058, 0x588E4070, 0x588E4080, 0x588E4082};
constexpr uint32_t kAccelSerialKeys[] = {0x588E4032, 0x588E4033, 0x588E4040, 0x588E4050,
                                         0x588E4051, 0x588E4070, 0x588E4080, 0x588E4082};
// Takes the array by reference so that its length is deduced and the loop needs no separate count.
template <size_t N>
bool listed(const uint32_t (&keys)[N], uint32_t key)
{
    for (uint32_t k : keys)
        if (k == key)
            return true;
    return false;
}

// The format must hold two %s, object name first and device second; say_inst takes the device
// first and then a number.
void say_name(const char *fmt, const std::string &name, const std::string &device)
{
    std::fprintf(stderr, fmt, name.c_str(), device.c_str());
    std::fflush(stderr);
}
void say_inst(const char *fmt, const std::string &device, int inst)
{
    std::fprintf(stderr, fmt, device.c_str(), inst);
    std::fflush(stderr);
}

// The braces at the call create the item list, which lives until the call ends, so passing its
// begin pointer on is valid during send_trap.
void trap(obj_rec *obj, std::initializer_list<int32_t> items, const char *message, int number)
{
    send_trap(obj, items.begin(), static_cast<int32_t>(items.size()), message, number);
}

// Bits above the lowest four are ignored: 0x0013 gives 2, not 3.
int bits4(uint16_t v) { return __builtin_popcount(v & 0x0F); }

// The controller condition and board condition (items 5 and 11).
void controller_condition(obj_rec *obj, array_slot_state &s, int board_status)
{
    // Starts from 2 and lets each source raise the value. The sources are tried in a fixed order,
    // and several are looked at only while the value is still low enough, so moving a block
    // changes the result.
    array_state &st = array();
    const array_controller &c = st.current;
    int cond = 2;
    bool board_degraded = false;
    if (c.bus_aware)
        for (unsigned b = 0; b < c.bus_count && b < ARRAY_MAX_BUSES; ++b) {
            // Buses from ARRAY_BOX_BUSES up have no published box, and box_condition is not read
            // for them.
            if (st.bus_parm[b].box_present != 1 || b >= ARRAY_BOX_BUSES)
                continue;
            const uint8_t bc = s.box_condition[b];
            if (bc == 4) { cond = 4; break; }
            // The loop stops at the first box that is 3 or 4, so a 4 on a later bus is not seen
            // here; the last block of this function picks it up.
            if (bc == 3) { cond = 3; break; }
        }
    if (cond != 4) {
        unsigned handled = 0;
        for (unsigned n = 0; n < ARRAY_MAX_LOGICAL_DRIVES && handled < c.identify.logical_drives; ++n) {
            // Stops after as many set bits as the controller reported logical drives, so the
            // remaining bits are not examined.
            if (!(c.logical_drive_map >> n & 1u))
                continue;
            ++handled;
            if (s.ld_condition[n] == 4) { cond = 4; break; }
            // No break here, because a later logical drive may still be 4.
            if (s.ld_condition[n] == 3)
                cond = 3;
        }
    }
    // The accelerator can raise the condition to 3 at most, even when its own condition is 4.
    if (cond != 4 && (c.low_byte() == 2 || c.bus_aware) && (s.accel_condition == 4 || s.accel_condition == 3)) {
        cond = 3;
        board_degraded = true;
    }
    // Spares count only while nothing else has been found, and like the accelerator they give no
    // more than 3.
    if (cond == 2 && (c.low_byte() == 0x10 || c.bus_aware) && (s.spare_condition == 4 || s.spare_condition == 3)) {
        cond = 3;
        board_degraded = true;
    }
    // Entries without drive data are skipped, and only a record condition of 3 has an effect.
    if (cond == 2)
        for (const auto &d : s.drive)
            if (d && d->record[DRIVE_RECORD_CONDITION] == 3) {
                cond = 3;
                break;
            }
    // A bad board turns an existing 3 into 4: a degraded logical drive with board status 4 gives
    // 4, while the same drive with board status 2 stays at 3.
    if (cond == 3 && (board_status == 3 || board_status == 4 || board_status == 5))
        cond = 4;
    else if (cond == 2) {
        // This second look at the accelerator covers boards that the earlier test left out, those
        // that are not bus-aware and whose low byte is not 2.
        if (board_status == 1)
            cond = 1;
        else if (s.accel_condition == 4 || s.accel_condition == 3) {
            cond = 3;
            board_degraded = true;
        }
    }
    if (cond == 2) {
        for (uint8_t bc : s.box_condition)
            if (bc == 3) cond = 3;
    } else if (cond == 3) {
        // Example: the box on bus 1 is 3 and the one on bus 2 is 4. The first loop stopped at 3,
        // and here the 4 is found and wins.
        for (uint8_t bc : s.box_condition)
            if (bc == 4) cond = 4;
    }
    array_set(obj, C_COND, cond);
    // Only a board condition of 2 is changed, so the 4 that update_controller sets for a
    // redundancy error of 3 is kept.
    if (board_degraded && array_get(obj, C_BCOND) == 2)
        array_set(obj, C_BCOND, 3);
    // Slots outside the table still get their item set; only the shared copy is left out.
    if (c.slot >= 0 && c.slot < ARRAY_CONDITION_SLOTS)
        st.slot_condition[c.slot] = static_cast<uint8_t>(cond);
}

// Fills the object in an order that matters: the board items first, then the exchange with the
// partner, then the condition, which may change the board condition, and last the traps. With
// created set, the previous values are seeded before they are compared.
void update_controller(obj_rec *obj, bool created)
{
    array_state &st = array();
    const array_controller &c = st.current;
    array_slot_state &s = st.slots[c.slot];
    const id_ctlr_reply &id = c.identify;
    const int model = controller_model(c.board_key, id.hw_rev);
    array_set(obj, C_INDEX, c.slot);
    array_set(obj, C_MODEL, model);
    // The firmware field is four characters without a terminator; the zeroed fifth byte supplies
    // it.
    char fw[5] = {};
    std::memcpy(fw, id.firmware, 4);
    array_set_text(obj, C_FW, fw);
    array_set(obj, C_STND, controller_standard_interface(c.board_key, st.config[0].interface_code));
    array_set(obj, C_SLOT, c.slot);
    // The revision is published only for a controller with performance support and only if it is a
    // letter. Otherwise both characters are zero and the text is empty.
    const char rev[2] = {c.perf_capable && std::isalpha(static_cast<unsigned char>(id.hw_rev)) ? id.hw_rev : '\0', '\0'};
    array_set_text(obj, C_PRODREV, rev);
    // A negative row means the slot belongs to no pair; the partner is then -1.
    const int row = pair_row_of(c.slot);
    array_set(obj, C_PARTNER, row >= 0 ? partner_slot(c.slot) : -1);
    const bool standby = is_standby(c.slot) != 0;
    // Redundancy mode 0 gives 2 even if the slot is a standby; otherwise 4 is the standby and 3
    // the active controller.
    const int role = c.redundancy_mode == 0 ? 2 : standby ? 4 : 3;
    array_set(obj, C_ROLE, role);
    // This compares the raw error code. The published C_REDERR value for the same code is 5, or 3
    // if the type is 2.
    const int board_status = c.redundancy_error == 3 ? 4 : 2;
    array_set(obj, C_BSTATUS, board_status);
    // A default that holds until the partner has written its half of the pair row.
    array_set(obj, C_PBSTATUS, 2);
    array_set(obj, C_BCOND, c.redundancy_error == 3 ? 4 : 2);
    array_set(obj, C_PBCOND, 2);
    array_set(obj, C_OWNER, owner_slot(c.slot) == c.slot ? 2 : 3);
    if (listed(kCtlrSerialKeys, c.board_key))
        array_set_text(obj, C_SERIAL, s.serial ? s.serial.get() : " ", 31);
    const int type = redundancy_type(c.redundancy_mode);
    array_set(obj, C_REDTYPE, type);
    array_set(obj, C_REDERR, redundancy_error_value(c.redundancy_error, type));
    array_set(obj, C_ACCESS, access_module_status(model, id.access_module[0], id.access_module[1]));
    array_set(obj, C_DAUGHTER, daughter_board_type(model, id.daughter_board));

    // A pair row keeps the active controller's board status and board condition at 1 and 2 and the
    // standby's at 4 and 5. Each controller writes its own half and reads the other.
    uint8_t *r = row >= 0 && row < ARRAY_PAIR_ROWS ? st.pairs[row] : nullptr;
    if (r) {
        r[standby ? 4 : 1] = static_cast<uint8_t>(board_status);
        // Zero means the partner has stored nothing yet, so the default of 2 stays.
        if (const uint8_t other = r[standby ? 1 : 4]; other != 0)
            array_set(obj, C_PBSTATUS, other);
    }
    controller_condition(obj, s, board_status);
    if (r) {
        // Must follow controller_condition, which may have lowered the board condition from 2 to
        // 3; stored earlier, the partner would read the old value.
        r[standby ? 5 : 2] = static_cast<uint8_t>(array_get(obj, C_BCOND));
        if (const uint8_t other = r[standby ? 2 : 5]; other != 0)
            array_set(obj, C_PBCOND, other);
    }

    if (created) {
        // Set to 2 and not to the present status, so a controller first met with status 4 sends
        // trap 3015 at once. The role is seeded with its present value and sends nothing.
        s.previous_board_status = 2;
        s.previous_role = static_cast<uint8_t>(role);
    }
    char msg[256];
    if (board_status != s.previous_board_status) {
        std::snprintf(msg, sizeof msg, "Controller Status Changes:  slot number: %d.\nStatus is now %s\n", c.slot,
                      board_status_text(board_status));
        trap(obj, {C_SLOT, C_BSTATUS}, msg, 3015);
    }
    s.previous_board_status = static_cast<uint8_t>(board_status);
    // Only a change to the active role is reported: 4 to 3 sends trap 3016, 3 to 4 is stored
    // silently.
    if (role != s.previous_role && role == 3) {
        char text[64];
        std::snprintf(text, sizeof text, "Controller in slot %d is now active", c.slot);
        std::snprintf(msg, sizeof msg, "Controller Role Changes : %s\n", text);
        trap(obj, {C_SLOT, C_PARTNER}, msg, 3016);
    }
    s.previous_role = static_cast<uint8_t>(role);
    array_obj_write_on_change(obj);
}

// A nonzero stage creates the object and fills it at once; stage 0 looks it up first and creates
// it if missing. Either way a new object is updated with created set, so its previous values are
// seeded. Returns -1 when no object could be had.
int controller_step(int stage)
{
    const array_controller &c = array().current;
    const std::string name = "ctlr." + std::to_string(c.slot);
    obj_rec *obj;
    if (stage != 0) {
        obj = array_obj_create(xra_dir(), name, 1, kCtlrItems);
        if (obj == nullptr) {
            say_inst("\nController initialization failed, device: %s, inst: %d\n", c.name, c.slot);
            return -1;
        }
        update_controller(obj, true);
        return 0;
    }
    obj = array_obj_find(xra_dir(), name);
    const bool created = obj == nullptr;
    if (created)  // a controller met after the first pass with objects
        obj = array_obj_create(xra_dir(), name, 1, kCtlrItems);
    if (obj == nullptr) {
        say_name("\nCan't find controller obj: %s for device: %s\n", "xra/" + name, c.name);
        return -1;
    }
    update_controller(obj, created);
    return 0;
}

// Reads the shared performance buffer, which must hold the current controller's reply. While
// monitoring is off, items 3 to 6 get -1 and the buffer's counters are not published.
void update_performance(obj_rec *obj)
{
    const array_state &st = array();
    const array_controller &c = st.current;
    const bool monitoring = st.slots[c.slot].monitoring;
    array_set(obj, 0, c.slot);
    array_set(obj, 1, 1);
    array_set(obj, 2, get_poll_time());
    const uint8_t *p = st.perf;
    const uint32_t samples = le32(p, PERF_SAMPLES);
    array_set(obj, 3, monitoring ? le32(p, PERF_VERSION) : -1);
    array_set(obj, 4, monitoring ? le32(p, PERF_CPU_BUSY) : -1);
    // Ten times the count over the sample count: 600 commands in 300 samples give 20. Zero samples
    // give 0 and avoid a division by zero.
    array_set(obj, 5, monitoring ? (samples ? le32(p, PERF_COMMANDS) * 10u / samples : 0) : -1);
    array_set(obj, 6, monitoring ? le32(p, PERF_LATENCY) : -1);
    array_obj_write_on_change(obj);
}

// Only stage 0 searches for an existing object; other stages go straight to creation. Both then
// fill it in the same call.
int performance_step(int stage)
{
    const array_controller &c = array().current;
    const std::string name = "ctlrpf." + std::to_string(c.slot) + ".1";
    obj_rec *obj = stage != 0 ? nullptr : array_obj_find(xra_dir(), name);
    if (obj == nullptr)
        obj = array_obj_create(xra_dir(), name, 2, kPerfItems);
    if (obj == nullptr) {
        if (stage != 0)
            say_inst("\nController Performance initialization failed, device: %s, inst: %d\n", c.name, c.slot);
        else
            say_name("\nCan't find controller performance obj: %s for device: %s\n", "xra/" + name, c.name);
        return -1;
    }
    update_performance(obj);
    return 0;
}

// Decodes the shared posted write buffer, publishes the values and then compares three of them
// with the previous pass. Each previous value is replaced after its own comparison, so a lasting
// fault is reported once.
void update_accelerator(obj_rec *obj)
{
    array_state &st = array();
    const array_controller &c = st.current;
    array_slot_state &s = st.slots[c.slot];
    const uint8_t *p = st.posted_write;
    const accel_status status = accelerator_status(p);
    const battery_status battery = accelerator_battery(p);
    // Here 3 means that data was lost and 2 that it was not; accelerator_condition and the trap
    // below rely on these two values.
    const int bad_data = (le32(p, PW_FLAGS) & 0x08) ? 3 : 2;
    const int cond = accelerator_condition(status.value, battery.value, bad_data);
    array_set(obj, 0, c.slot);
    array_set(obj, 1, status.value);
    array_set(obj, 2, accelerator_scaled(p, PW_MEMORY));
    array_set(obj, 3, bad_data);
    array_set(obj, 4, accelerator_error(p));
    array_set(obj, 5, battery.value);
    array_set(obj, 6, le16(p, PW_READ_ERRORS));
    array_set(obj, 7, le16(p, PW_WRITE_ERRORS));
    array_set(obj, 8, cond);
    array_set(obj, 9, accelerator_scaled(p, PW_READ_MEMORY));
    if (listed(kAccelSerialKeys, c.board_key))
        array_set_text(obj, 10, s.board_serial ? s.board_serial.get() : "", 33);
    array_set(obj, 11, accelerator_scaled(p, PW_TOTAL_MEMORY));
    // This copy is what controller_condition reads, so it must be stored even if no item changed.
    s.accel_condition = static_cast<uint8_t>(cond);

    char msg[256];
    const char *device = c.name.c_str();
    if (status.value != s.previous_accel_status) {
        std::snprintf(msg, sizeof msg, "Accelerator Board Status Change for device: %s, slot number: %d.\nStatus is now %s\n",
                      device, c.slot, status.text);
        trap(obj, {1}, msg, 3012);
    }
    s.previous_accel_status = static_cast<uint8_t>(status.value);
    if (bad_data != s.previous_bad_data) {
        std::snprintf(msg, sizeof msg,
                      "Accelerator Board Bad Data, device: %s, slot number : %d.\nAccelerator lost battery power. Data "
                      "Loss possible.\n",
                      device, c.slot);
        trap(obj, {3}, msg, 3013);
    }
    s.previous_bad_data = static_cast<uint8_t>(bad_data);
    // A value of 6, no batteries, sends nothing but is still stored. In the run 2, 6, 2 the last
    // step therefore sends a trap.
    if (battery.value != 6 && battery.value != s.previous_battery) {
        std::snprintf(msg, sizeof msg,
                      "Accelerator Board Battery status change, device: %s, slot number: %d.\nBattery failed. Status: %s.\n",
                      device, c.slot, battery.text);
        trap(obj, {5}, msg, 3014);
    }
    s.previous_battery = static_cast<uint8_t>(battery.value);
    // accelerator_step unlinks this object's path while the slot is a standby, so a write that
    // waits for a changed value could leave the path missing once the slot becomes active.
    array_obj_write(obj);
}

// Stage 1 resets the slot's previous values, stage 2 creates the object without filling it, and
// other stages fill it. Nothing past stage 1 happens for a controller without logical drives.
int accelerator_step(int stage)
{
    array_state &st = array();
    const array_controller &c = st.current;
    array_slot_state &s = st.slots[c.slot];
    const std::string name = "accel." + std::to_string(c.slot);
    if (stage == 1) {
        // The board status and the role belong to the controller object.
        s.previous_accel_status = 3;
        // The status starts as 3 (enabled), bad data and battery as 2, so a board first found in
        // any other state is reported on its first update, apart from a missing battery.
        s.previous_bad_data = 2;
        s.previous_battery = 2;
        s.accel_condition = 0;
        return 0;
    }
    if (c.identify.logical_drives == 0)
        return 0;
    obj_rec *obj = array_obj_find(xra_dir(), name);
    if (stage == 2) {
        if (obj == nullptr && array_obj_create(xra_dir(), name, 1, kAccelItems) == nullptr) {
            say_inst("\nAccel initialization failed, device: %s, inst: %d\n", c.name, c.slot);
            return -1;
        }
        return 0;
    }
    if (obj == nullptr)  // the first logical drive came after the second pass
        obj = array_obj_create(xra_dir(), name, 1, kAccelItems);
    if (obj == nullptr) {
        say_name("\nCan't find posted write obj: %s for device: %s\n", "xra/" + name, c.name);
        return -1;
    }
    // A standby has its path removed while the object itself stays known, so it can be filled
    // again after a role change. The unlink result is ignored, since on later passes the path is
    // already gone.
    if (is_standby(c.slot)) {
        ::unlink(obj->path);
        return 0;
    }
    update_accelerator(obj);
    return 0;
}

}  // namespace

// 1 stands for an unknown board. 0x43 is 'C': key 0x588E4030 gives 11 with revision 'C' and 7 with
// any other.
int controller_model(uint32_t key, char hw_rev)
{
    const model_row *r = model_of(key);
    if (r == nullptr)
        return 1;
    return r->letter_c_11 && hw_rev == 0x43 ? 11 : r->model;
}

// A key in the model table gives 5, except for the two excluded here. Those two and unknown keys
// are decided by the interface code, where a code above 2 gives 1.
int controller_standard_interface(uint32_t key, uint16_t code)
{
    if (model_of(key) != nullptr && key != 0x588E4001 && key != 0x588E4002)
        return 5;
    switch (code) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 1;
    }
}

// The bits are tested in this order and the first clear one decides: b116 of 0x05 gives 5 because
// 0x02 is clear, whatever b117 holds. With 0x07 in b116, bit 0x40 of b117 chooses between 6 and 7.
// Other models give 2.
int access_module_status(int model, uint8_t b116, uint8_t b117)
{
    if (model != 17)
        return 2;
    if (!(b116 & 0x01)) return 3;
    if (!(b116 & 0x04)) return 4;
    if (!(b116 & 0x02)) return 5;
    if (!(b117 & 0x40)) return 7;
    return 6;
}

// For model 17 the codes 0, 1 and 2 become 3, 4 and 5, and larger ones become 1. Other models give
// 2.
int daughter_board_type(int model, uint8_t b113)
{
    if (model != 17)
        return 2;
    return b113 <= 2 ? b113 + 3 : 1;
}

int redundancy_type(int mode)
{
    switch (mode) {
    case 1: return 4;
    case 2: return 5;
    case 0: case -1: return 2;
    default: return 1;
    }
}

// Type 2 gives 3 whatever the error is. Otherwise codes 0 to 8 move up by two, so 3 becomes 5, and
// a code outside that range gives 1.
int redundancy_error_value(int error, int type)
{
    if (type == 2)
        return 3;
    return error >= 0 && error <= 8 ? error + 2 : 1;
}

const char *board_status_text(int status)
{
    switch (status) {
    case 2: return "OK";
    case 3: return "having general failure";
    case 4: return "having cable problem";
    case 5: return "powered off";
    default: return "unknown";
    }
}

// The lowest set flag among the first three wins. With none of them set the value is 2, and only
// the text differs: "Disabled." needs all flags clear and the disabled byte at 1, so flag 0x08
// alone gives "Unknown Status."
accel_status accelerator_status(const uint8_t *p)
{
    const uint32_t flags = le32(p, PW_FLAGS);
    if (flags & 0x01) return {3, "Enabled."};
    if (flags & 0x02) return {4, "Temporarily disabled."};
    if (flags & 0x04) return {5, "Permanently Disabled."};
    return {2, flags == 0 && p[PW_DISABLED] == 1 ? "Disabled." : "Unknown Status."};
}

// The failed share is a whole percentage. One failed of four is 25, below the limit of 26, while
// one of three is 33 and gives 4.
battery_status accelerator_battery(const uint8_t *p)
{
    const unsigned n = le16(p, PW_BATTERIES);
    // Must come first, because the battery count is the divisor below.
    if (n == 0)
        return {6, "NotPresent"};
    const unsigned f = static_cast<unsigned>(bits4(le16(p, PW_FAILED)));
    const unsigned c = static_cast<unsigned>(bits4(le16(p, PW_CHARGING)));
    if (f * 100 / n >= 26)
        return {4, "Failed."};
    if (f == 0)
        return {2, "OK."};
    // Reached with at least one failed battery but under 26 percent. Of four batteries, two
    // charging give 50 and "Recharging."; three give 75 and "Degraded."
    return c * 100 / n < 75 ? battery_status{3, "Recharging."} : battery_status{5, "Degraded."};
}

// The error code counts only while the board is temporarily or permanently disabled (flags 0x02
// and 0x04); otherwise the result is 2 and the code is not read.
int accelerator_error(const uint8_t *p)
{
    if (!(le32(p, PW_FLAGS) & 0x06))
        return 2;
    switch (le16(p, PW_ERROR_CODE)) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 5;
    case 3: return 6;
    case 4: return 7;
    case 5: return 12;
    case 16: return 8;
    case 17: return 9;
    case 18: return 10;
    case 19: return 11;
    default: return 1;
    }
}

// Scale 10 multiplies by 1024, so 4 becomes 4096; even 65535 still fits in 32 bits. A scale other
// than 0 or 10 gives 0.
uint32_t accelerator_scaled(const uint8_t *p, uint32_t offset)
{
    const uint32_t v = le16(p, offset);
    switch (p[PW_SCALE]) {
    case 0: return v;
    case 10: return v << 10;
    default: return 0;
    }
}

// The order sets the priority: status 2 gives 1 even with a failed battery, and the causes of 4
// are tested before those of 3. A battery value of 6 has no effect.
int accelerator_condition(int status, int battery, int bad_data)
{
    if (status == 2) return 1;
    if (battery == 4 || status == 5) return 4;
    if (battery == 3 || battery == 5 || bad_data == 3 || status == 4) return 3;
    return 2;
}

// These steps are defined in other sources, so the parameter lists here must match the definitions
// or linking fails.
int box_step(int stage, int bus_number, const bus_parm_reply &reply);
int physical_drives_step(int stage);
int thresholds_step(int stage);
int logical_drives_object_step(int stage);
int spares_object_step(int stage);

// Enters the steps in the table that array_steps returns; they can be reached through that table
// only after this has run.
void array_install_object_steps()
{
    array_object_steps &steps = array_steps();
    steps.controller = controller_step;
    steps.controller_performance = performance_step;
    steps.accelerator = accelerator_step;
    steps.storage_box = box_step;
    steps.physical_drives = physical_drives_step;
    steps.thresholds = thresholds_step;
    steps.logical_drives = logical_drives_object_step;
    steps.spares = spares_object_step;
}
