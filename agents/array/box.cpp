// stsys/ss.<owner>.<bus number>: the storage box on a bus of a bus-aware
// controller, with traps 8008 to 8013 and 8015.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "agent.h"
#include "array_obj.h"
#include "array_objects.h"

namespace {

// Publishes the storage box on one bus as an object and sends traps when its fan, temperature,
// side panel or power supply changes. box_step checks the bus number, does nothing at stage 1,
// creates the object at stage 2 and at other stages passes the reply to update_box. update_box has
// box_decode turn the raw bytes into values, stores them in the object and compares them with the
// previous values kept per slot and bus. The condition it leaves in box_condition feeds the
// controller's own condition. The item numbers passed to array_set are row positions in this
// table.
constexpr array_item_row kBoxItems[] = {
    {"vdnSsBoxCntlrIndex", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxBusIndex", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxFanStatus", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxCondition", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxTempStatus", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxSidePanelStatus", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxFltTolPwrSupplyStatus", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxBackPlaneVersion", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxTotalBays", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxPlacement", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxDuplexOption", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxBoardRevision", 4, ITEM_UNSIGNED, ACCESS_RD, nullptr},
    {"vdnSsBoxModel", 18, ITEM_STRING, ACCESS_RD, nullptr},
    {"vdnSsBoxFWRev", 9, ITEM_STRING, ACCESS_RD, nullptr},
    {"vdnSsBoxVendor", 10, ITEM_STRING, ACCESS_RD, nullptr},
    {"vdnSsBoxSerialNumber", 25, ITEM_STRING, ACCESS_RD, nullptr},
};

// Shared by all controllers, so one message is printed per process however many boxes lie beyond
// the published buses.
bool g_beyond_told = false;

// A character that is no hex digit gives 0, the same as '0', so the caller cannot tell the two
// apart.
int hex_digit(char ch)
{
    // The cast keeps a negative char out of toupper, which is undefined for it.
    const int u = std::toupper(static_cast<unsigned char>(ch));
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return 0;
}

void trap(obj_rec *obj, int32_t item, const char *message, int number)
{
    send_trap(obj, &item, 1, message, number);
}

// The caller must have checked bus_number, since b indexes the per-bus arrays with no test here.
// With seed set, the present fan and power values become the previous ones, so neither sends a
// trap in this pass.
void update_box(obj_rec *obj, int bus_number, const uint8_t *p, bool seed)
{
    array_state &st = array();
    const array_controller &c = st.current;
    array_slot_state &s = st.slots[c.slot];
    const int b = bus_number - 1;
    const box_values v = box_decode(p);
    array_set_text(obj, 15, array_text_of(p + BOX_SERIAL, 25).c_str(), 24);
    array_set(obj, 1, bus_number);
    array_set(obj, 0, c.slot);
    // Seven bytes are copied, so clearing first leaves zeros in whatever part of the entry lies
    // beyond them.
    std::memset(s.box_text[b], 0, sizeof s.box_text[b]);
    std::memcpy(s.box_text[b], p + BOX_TEXT, 7);
    array_set(obj, 7, v.backplane);
    array_set(obj, 8, v.bays);
    array_set(obj, 9, v.placement);
    array_set(obj, 10, v.duplex);
    // Read as signed: a byte of 0xFF is passed on as -1, not 255.
    array_set(obj, 11, static_cast<int8_t>(p[BOX_BOARD_REVISION]));
    array_set_text(obj, 12, array_text_of(p + BOX_MODEL, 16).c_str());
    array_set_text(obj, 13, array_text_of(p + BOX_FIRMWARE, 4).c_str());
    array_set_text(obj, 14, array_text_of(p + BOX_VENDOR, 8).c_str());
    // Must come before the comparisons below. Temperature and side panel are not seeded and are
    // compared with what the slot state already holds.
    if (seed) {
        s.previous_fan[b] = static_cast<uint8_t>(v.fan);
        s.previous_power[b] = static_cast<uint8_t>(v.power_supply);
    }
    array_set(obj, 2, v.fan);
    array_set(obj, 4, v.temperature);
    array_set(obj, 5, v.side_panel);
    array_set(obj, 6, v.power_supply);

    const char *device = c.name.c_str();
    char msg[320];
    if (v.fan != s.previous_fan[b]) {
        std::snprintf(msg, sizeof msg,
                      "Fan Status Change, device: %s, slot number: %d, bus number: %d.\nStorage system fan status changed to %s\n",
                      device, c.slot, bus_number, v.fan_text);
        trap(obj, 2, msg, 8008);
    }
    s.previous_fan[b] = static_cast<uint8_t>(v.fan);
    // 5 means no temperature sensor. The previous value is then kept, so the run 2, 5, 2 sends
    // nothing, while 2, 5, 3 sends trap 8010 on the last step.
    if (v.temperature != 5) {
        if (v.temperature != s.previous_temperature[b]) {
            int number = 8009;
            const char *fmt = "Unknown Storage System Temperature Status, device: %s, slot number: %d, bus number: %d.\n";
            if (v.temperature == 4)
                fmt = "Storage System Temperature Failure, device: %s, slot number: %d, bus number: %d.\nStorage system will be shut down.\n";
            else if (v.temperature == 3) {
                number = 8010;
                fmt = "Storage System Temperature Degraded, device: %s, slot number : %d, bus number: %d.\nTemperature is outside of normal range.\n";
            } else if (v.temperature == 2) {
                number = 8011;
                fmt = "Varden Storage System, device: %s, slot number: %d, bus number: %d.\nStorage system temperature OK.\n";
            }
            // The formats chosen above must all take the same arguments in the same order: a
            // string and two ints.
            std::snprintf(msg, sizeof msg, fmt, device, c.slot, bus_number);
            trap(obj, 4, msg, number);
        }
        s.previous_temperature[b] = static_cast<uint8_t>(v.temperature);
    }
    // 4 means no panel sensor and, as with temperature, leaves the previous value alone.
    if (v.side_panel != 4) {
        if (v.side_panel != s.previous_panel[b]) {
            int number = 8013;
            const char *fmt = "Unknown Storage System Panel Status, device: %s, slot number: %d, bus number: %d.\n";
            if (v.side_panel == 3)
                fmt = "Storage System side panel is removed, device: %s, slot number: %d, bus number: %d.\n";
            else if (v.side_panel == 2) {
                number = 8012;
                fmt = "Storage System side panel is in place, device: %s, slot number : %d, bus number: %d.\n";
            }
            std::snprintf(msg, sizeof msg, fmt, device, c.slot, bus_number);
            trap(obj, 5, msg, number);
        }
        s.previous_panel[b] = static_cast<uint8_t>(v.side_panel);
    }
    if (v.power_supply != 5) {
        // Only a change to 3 sends a trap. A return to 2 is stored silently, so the next failure
        // is reported again.
        if (v.power_supply != s.previous_power[b] && v.power_supply == 3) {
            std::snprintf(msg, sizeof msg,
                          "Storage System power supply condition has been set to degraded,\ndevice: %s, slot number: %d, bus number: %d.\n",
                          device, c.slot, bus_number);
            trap(obj, 6, msg, 8015);
        }
        s.previous_power[b] = static_cast<uint8_t>(v.power_supply);
    }
    array_set(obj, 3, v.condition);
    // Kept in the slot state because controller_condition reads it from there and not from the
    // object.
    s.box_condition[b] = static_cast<uint8_t>(v.condition);
    array_obj_write_on_change(obj);
}

}  // namespace

// Each sensor bit says whether the part is monitored at all, so it is tested before the failure
// bits; a clear bit gives the "absent" value even if a failure bit is set.
box_values box_decode(const uint8_t *p)
{
    box_values v{};
    const uint8_t failures = p[BOX_FAILURES], temperature = p[BOX_TEMPERATURE], sensors = p[BOX_SENSORS];
    if (!(sensors & 0x01)) { v.fan = 4; v.fan_text = "noFan."; }
    else if (failures & 0x01) { v.fan = 3; v.fan_text = "Failed."; }
    else if (p[BOX_FAN_DEGRADED] & 0x01) { v.fan = 5; v.fan_text = "degraded."; }
    else { v.fan = 2; v.fan_text = "OK."; }
    // The degraded bit is tested before the failure bit, so with both set the result is 3 and not
    // 4.
    v.temperature = !(sensors & 0x02) ? 5 : (temperature & 0x01) ? 3 : (temperature & 0x02) ? 4 : 2;
    v.side_panel = !(sensors & 0x04) ? 4 : (failures & 0x04) ? 3 : 2;
    v.power_supply = !(sensors & 0x08) ? 5 : (failures & 0x08) ? 3 : 2;
    const char *text = reinterpret_cast<const char *>(p + BOX_TEXT);
    // The version character is offset so that '0' (0x30) gives 1 and '1' gives 2.
    v.backplane = static_cast<uint8_t>(text[0]) - 0x2F;
    // One hex digit, so 'C' stands for 12 bays and 15 is the largest count.
    v.bays = hex_digit(text[2]);
    v.placement = text[3] == 'I' ? 2 : text[3] == 'E' ? 3 : 1;
    if (text[5] == 'D' && text[6] == 'T') v.duplex = 3;
    else if (text[5] == 'D' && text[6] == 'B') v.duplex = 4;
    else if (text[6] == ' ') v.duplex = 2;
    else v.duplex = 1;
    // A temperature of 4 or a failed fan makes the condition 4; a failed power supply or a removed
    // side panel reaches 3 at most. Absent parts do not lower it.
    if (v.temperature == 4 || v.fan == 3) v.condition = 4;
    else if (v.temperature == 3 || v.power_supply == 3 || v.side_panel == 3 || v.fan == 5) v.condition = 3;
    else v.condition = 2;
    return v;
}

int box_step(int stage, int bus_number, const bus_parm_reply &reply)
{
    array_state &st = array();
    const array_controller &c = st.current;
    // The check comes before the stage test and protects the per-bus arrays. Such a bus returns 0,
    // so it does not count as a failure.
    if (bus_number < 1 || bus_number > ARRAY_BOX_BUSES) {
        if (!g_beyond_told) {
            g_beyond_told = true;
            std::fprintf(stderr, "vsxarrayd: %s has a storage box on bus %d; boxes on buses above %d are not published\n",
                         c.name.c_str(), bus_number, ARRAY_BOX_BUSES);
        }
        return 0;
    }
    if (stage == 1)
        return 0;
    // The name carries the owner's slot rather than this controller's: owner 3 and bus 2 give
    // "ss.3.2".
    const std::string name = "ss." + std::to_string(owner_slot(c.slot)) + "." + std::to_string(bus_number);
    obj_rec *obj = array_obj_find(stsys_dir(), name);
    if (stage == 2) {
        if (obj == nullptr && array_obj_create(stsys_dir(), name, 2, kBoxItems) == nullptr) {
            std::fprintf(stderr, "\nLogical drive initialization failed\n");
            return -1;
        }
        return 0;
    }
    if (obj == nullptr)  // a box connected after the second pass
        obj = array_obj_create(stsys_dir(), name, 2, kBoxItems);
    if (obj == nullptr) {
        std::fprintf(stderr, "\nCan't find logical drive obj: %s for device: %s\n", ("stsys/" + name).c_str(), c.name.c_str());
        return -1;
    }
    // The reply is handed over as plain bytes because box_decode reads it by offset. Only stage 3
    // seeds the previous values.
    update_box(obj, bus_number, reinterpret_cast<const uint8_t *>(&reply), stage == 3);
    return 0;
}
