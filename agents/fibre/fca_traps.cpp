// Trap checks of the fibre channel agent. Each trap carries a trap object:
// a record outside the agent's object list, written as a registry file of
// the fca directory, whose items the peer manager puts into the SNMP trap.
// Array traps name their file "trap<n>.<counter>" (the peer adds the
// counter as an instance arc); storage system traps "trap<n>_<counter>",
// one file per trap, so that two traps of one kind in a pass keep their own
// values and the housekeeping's listing never covers a file written later.
#include "fca_traps.h"

#include "fca_trap_check.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent.h"
#include "agent_obj.h"
#include "fca_agent.h"

namespace {

constexpr uint16_t kTextSize = 256;
constexpr uint16_t kNumberSize = 4;
constexpr size_t kMaxItems = 16;

fca_trap_sender g_send = send_trap;

// The counters of the trap files: the array kinds (the three accelerator
// traps share one) and the storage system kinds.
struct trap_counters {
    uint16_t ctlr = 0, accel = 0, ldrive = 0, pdrive = 0, spare = 0;
    uint16_t psu = 0, ups = 0, fan = 0, temp = 0;
};
trap_counters g_count;
bool g_drives_checked = false;

// One variable of a trap: a 256-byte text or a signed 32-bit number.
struct trap_value {
    const char *item;
    bool text;
    int64_t number;
    std::string str;
};
trap_value num(const char *item, int64_t v) { return {item, false, v, {}}; }
trap_value txt(const char *item, const std::string &s) { return {item, true, 0, s}; }

std::string numbered(const char *base, char sep, uint16_t &counter)
{
    std::string name = std::string(base) + sep + std::to_string(counter);
    ++counter;
    return name;
}

// Writes the trap object `name` with the values (item id = position) and
// sends the trap with every item. False when the object cannot be made.
bool send_fca_trap(const std::string &name, const std::vector<trap_value> &values, const std::string &text,
                   int number)
{
    if (values.size() > kMaxItems)
        return false;
    agent_item items[kMaxItems];
    uint32_t offset = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const trap_value &v = values[i];
        const uint16_t size = v.text ? kTextSize : kNumberSize;
        items[i] = {static_cast<uint16_t>(i), v.item, static_cast<uint8_t>(v.text ? ITEM_STRING : ITEM_SIGNED),
                    ACCESS_RD, size, offset, nullptr};
        offset += size;
    }
    obj_rec *obj = agent_obj_create_unlisted(name, offset, items, values.size());
    if (obj == nullptr) {
        std::printf("can't create trap obj  path=%s\n", (agent_obj_dir() + "/" + name).c_str());
        std::fflush(stdout);
        return false;
    }
    int32_t indices[kMaxItems];
    for (size_t i = 0; i < values.size(); ++i) {
        const auto id = static_cast<uint16_t>(i);
        if (values[i].text)
            agent_set_text(obj, id, values[i].str.c_str());
        else
            agent_set_int(obj, id, values[i].number);
        indices[i] = static_cast<int32_t>(i);
    }
    agent_obj_write(obj);
    g_send(obj, indices, static_cast<int32_t>(values.size()), text.c_str(), number);
    free_obj(obj);
    return true;
}

std::string format(const char *fmt, int a, int b = 0)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// One comparison: when the rule says so, the trap is sent; afterwards old
// takes the new value. False (old kept) when the trap object could not be
// made: the kind's check ends for this pass and is tried again at the next.
template <typename Send>
bool compare(fca_trap_rule rule, uint8_t &old, uint8_t now, Send send)
{
    if (fca_trap_due(rule, old, now, g_drives_checked) && !send())
        return false;
    old = now;
    return true;
}

// ---- Array traps -----------------------------------------------------------

bool controller_trap(fca_ctlr_rec &c)
{
    return compare(fca_trap_rule::degraded, c.stored_status, c.status, [&] {
        return send_fca_trap(numbered("trap16007", '.', g_count.ctlr),
                             {txt("vdnSsChassisName", c.box_name), num("vdnSsChassisTime", c.time),
                              num("vdnFcaCntlrBoxIoSlot", c.io_slot), num("vdnFcaCntlrStatus", c.status),
                              num("vdnFcaCntlrModel", c.model), txt("vdnFcaCntlrSerialNumber", c.serial),
                              num("vdnFcaAccelTotalMemory", c.accel.total_memory)},
                             format("Array Controller Status Change. Status is now: %d\n", c.status), 16020);
    });
}

// The items that every accelerator trap carries, the status (16017) and
// error code (16017) put in where that trap has them.
std::vector<trap_value> accel_values(const fca_ctlr_rec &c, bool with_status)
{
    const fca_accel_rec &a = c.accel;
    std::vector<trap_value> v = {txt("vdnSsChassisName", a.box_name), num("vdnSsChassisTime", a.time),
                                 num("vdnFcaAccelBoxIoSlot", a.io_slot)};
    if (with_status)
        v.push_back(num("vdnFcaAccelStatus", a.status));
    v.push_back(num("vdnFcaCntlrModel", c.model));
    v.push_back(txt("vdnFcaAccelSerialNumber", a.serial));
    v.push_back(num("vdnFcaAccelTotalMemory", a.total_memory));
    if (with_status)
        v.push_back(num("vdnFcaAccelErrCode", a.error_code));
    return v;
}

bool accelerator_traps(fca_ctlr_rec &c)
{
    fca_accel_rec &a = c.accel;
    return compare(fca_trap_rule::failed, a.stored_status, a.status,
                   [&] {
                       return send_fca_trap(numbered("trap16004", '.', g_count.accel), accel_values(c, true),
                                            format("Accelerator Board Status Change, Status is now %d\n", a.status),
                                            16017);
                   }) &&
           compare(fca_trap_rule::becomes_3, a.stored_bad_data, a.bad_data,
                   [&] {
                       return send_fca_trap(numbered("trap16005", '.', g_count.accel), accel_values(c, false),
                                            "Accelerator lost battery power.  Data Loss possible.\n", 16018);
                   }) &&
           compare(fca_trap_rule::becomes_4, a.stored_battery, a.battery, [&] {
               return send_fca_trap(numbered("trap16006", '.', g_count.accel), accel_values(c, false),
                                    "Array Accelerator Battery Failed\n", 16019);
           });
}

bool ldrive_trap(fca_ldrive_rec &ld)
{
    return compare(fca_trap_rule::degraded, ld.stored_status, ld.status, [&] {
        return send_fca_trap(numbered("trap16001", '.', g_count.ldrive),
                             {txt("vdnSsChassisName", ld.box_name), num("vdnSsChassisTime", ld.time),
                              num("vdnFcaLogDrvIndex", ld.index), num("vdnFcaLogDrvStatus", ld.status)},
                             format("Logical drive status changes. Status is now %d\n", ld.status), 16001);
    });
}

// The identity a failed drive last published in its phy object: the
// drive's own values when that object is not there.
struct drive_identity {
    int64_t bus, bay, failure;
    std::string model, serial, firmware;
};

int64_t item_number(obj_rec *obj, const char *name, int64_t fallback)
{
    const int i = find_item(name, obj);
    if (i < 0 || obj_items(obj)[i].size < 4)
        return fallback;
    return static_cast<int32_t>(fca_get32(item_value(&obj_items(obj)[i]), 0));
}

std::string item_text(obj_rec *obj, const char *name, const std::string &fallback)
{
    const int i = find_item(name, obj);
    if (i < 0)
        return fallback;
    const item_desc &d = obj_items(obj)[i];
    const auto *p = reinterpret_cast<const char *>(item_value(&d));
    return std::string(p, strnlen(p, d.size));
}

drive_identity failed_drive_identity(const fca_pdrive_rec &d)
{
    drive_identity id{d.bus, d.bay, d.failure, d.model, d.serial, d.firmware};
    const std::string name = agent_obj_name("phy", d.box_index, d.index);
    obj_rec *obj = agent_obj_find(name);
    if (obj == nullptr) {
        std::printf("can't find the object path = %s\n", (agent_obj_dir() + "/" + name).c_str());
        std::fflush(stdout);
        return id;
    }
    id.bus = item_number(obj, "vdnFcaPhyDrvBusNumber", id.bus);
    id.bay = item_number(obj, "vdnFcaPhyDrvBay", id.bay);
    id.failure = item_number(obj, "vdnFcaPhyDrvFailureCode", id.failure);
    id.model = item_text(obj, "vdnFcaPhyDrvModel", id.model);
    id.serial = item_text(obj, "vdnFcaPhyDrvSerialNum", id.serial);
    id.firmware = item_text(obj, "vdnFcaPhyDrvFWRev", id.firmware);
    return id;
}

bool pdrive_trap(fca_pdrive_rec &d)
{
    return compare(fca_trap_rule::drive, d.stored_status, d.status, [&] {
        const drive_identity id = d.status == 6
                                      ? failed_drive_identity(d)
                                      : drive_identity{d.bus, d.bay, d.failure, d.model, d.serial, d.firmware};
        return send_fca_trap(
            numbered("trap16003", '.', g_count.pdrive),
            {txt("vdnSsChassisName", d.box_name), num("vdnSsChassisTime", d.time), num("vdnFcaPhyDrvBusNumber", id.bus),
             num("vdnFcaPhyDrvBay", id.bay), num("vdnFcaPhyDrvStatus", d.status), txt("vdnFcaPhyDrvModel", id.model),
             txt("vdnFcaPhyDrvSerialNum", id.serial), txt("vdnFcaPhyDrvFWRev", id.firmware),
             num("vdnFcaPhyDrvFailureCode", id.failure)},
            format("Physical Drive Status Change. Status is now %d for physical drive on bus %d\n", d.status,
                   static_cast<int>(id.bus)),
            16016);
    });
}

bool spare_trap(fca_spare_rec &s)
{
    return compare(fca_trap_rule::degraded, s.stored_status, s.status, [&] {
        return send_fca_trap(numbered("trap16002", '.', g_count.spare),
                             {txt("vdnSsChassisName", s.box_name), num("vdnSsChassisTime", s.time),
                              num("vdnFcaSpareBusNumber", s.bus), num("vdnFcaSpareBay", s.bay),
                              num("vdnFcaSpareStatus", s.status)},
                             format("Spare Drive Status Change. Status is now %d\n", s.status), 16002);
    });
}

// ---- Storage system traps --------------------------------------------------

bool power_trap(fca_psu &p)
{
    return compare(fca_trap_rule::failed, p.stored_status, p.status, [&] {
        ++p.traps;
        return send_fca_trap(numbered("trap8017", '_', g_count.psu),
                             {txt("vdnSsChassisName", p.box_name), num("vdnSsChassisTime", p.time),
                              num("vdnSsPowerSupplyBay", p.bay), num("vdnSsPowerSupplyStatus", p.status),
                              txt("vdnSsPowerSupplySerialNumber", p.serial),
                              txt("vdnSsPowerSupplyBoardRevision", p.revision),
                              txt("vdnSsPowerSupplyFirmwareRevision", p.firmware)},
                             format("Storage system power supply status changed to %d.\n", p.status), 8021);
    });
}

// Never sent while the enclosure reports no UPS (its status stays 1).
bool ups_trap(fca_psu &p)
{
    return compare(fca_trap_rule::failed, p.stored_ups, p.ups, [&] {
        ++p.ups_traps;
        return send_fca_trap(numbered("trap8018", '_', g_count.ups),
                             {txt("vdnSsChassisName", p.box_name), num("vdnSsChassisTime", p.time),
                              num("vdnSsPowerSupplyBay", p.bay), num("vdnSsPowerSupplyUpsStatus", p.ups)},
                             format("Storage system power supply UPS status changed to %d.\n", p.ups), 8018);
    });
}

bool fan_trap(fca_fan &f)
{
    return compare(fca_trap_rule::failed, f.stored_status, f.status, [&] {
        ++f.traps;
        return send_fca_trap(numbered("trap8016", '_', g_count.fan),
                             {txt("vdnSsChassisName", f.box_name), num("vdnSsChassisTime", f.time),
                              num("vdnSsFanModuleLocation", f.location), num("vdnSsFanModuleStatus", f.status),
                              txt("vdnSsFanModuleSerialNumber", f.serial),
                              txt("vdnSsFanModuleBoardRevision", f.revision)},
                             format("Storage system fan status changed to %d.\n", f.status), 8020);
    });
}

bool temperature_trap(fca_temp &t)
{
    return compare(fca_trap_rule::degraded, t.stored_status, t.status, [&] {
        ++t.traps;
        return send_fca_trap(numbered("trap8019", '_', g_count.temp),
                             {txt("vdnSsChassisName", t.box_name), num("vdnSsChassisTime", t.time),
                              num("vdnSsTempSensorLocation", t.location), num("vdnSsTempSensorStatus", t.status),
                              num("vdnSsTempSensorCurrentValue", t.value)},
                             format("Storage system temperature sensor status changed to %d.\n", t.status), 8019);
    });
}

// Runs check over the records while it succeeds: false once one failed.
template <typename Records, typename Check>
bool each(Records &records, Check check)
{
    for (auto &r : records)
        if (r && !check(*r))
            return false;
    return true;
}

}  // namespace

bool fca_trap_due(fca_trap_rule rule, uint8_t old, uint8_t now, bool drives_checked)
{
    if (old == now)
        return false;
    switch (rule) {
    case fca_trap_rule::degraded: return old != 0 || now >= 3;
    case fca_trap_rule::failed: return old != 0 || now >= 4;
    case fca_trap_rule::becomes_3: return now == 3;
    case fca_trap_rule::becomes_4: return now == 4;
    case fca_trap_rule::drive: return drives_checked || (old == 0 && now >= 4);
    }
    return false;
}

void fca_check_array_traps(std::list<std::unique_ptr<fca_box_rec>> &boxes)
{
    // Controllers, then their accelerators: positions 0 and 1 of each box.
    [&] {
        for (auto &b : boxes)
            if (!each(b->ctlr, controller_trap))
                return;
    }();
    [&] {
        for (auto &b : boxes)
            if (!each(b->ctlr, accelerator_traps))
                return;
    }();
    [&] {
        for (auto &b : boxes)
            if (!each(b->ldrives, ldrive_trap))
                return;
    }();
    // The drive walk that runs to its end makes every later first status
    // of a drive (a drive put in) a change to report.
    const bool drives_done = [&] {
        for (auto &b : boxes)
            if (!each(b->pdrives, pdrive_trap))
                return false;
        return true;
    }();
    if (drives_done)
        g_drives_checked = true;
    [&] {
        for (auto &b : boxes)
            if (!each(b->spares, spare_trap))
                return;
    }();
    // The once-per-pass flags of drives and spares end with the pass, also
    // for the records after a walk that stopped.
    for (auto &b : boxes) {
        for (auto &d : b->pdrives)
            d->stats_read = false;
        for (auto &s : b->spares)
            s->refreshed = false;
    }
}

void fca_check_storage_traps(std::list<std::unique_ptr<fca_box_rec>> &boxes)
{
    // A kind whose trap object could not be made is left for this pass; the
    // other kinds go on.
    bool power = true, ups = true, fan = true, temperature = true;
    for (auto &b : boxes) {
        for (fca_psu &p : b->psu) {
            power = power && power_trap(p);
            ups = ups && ups_trap(p);
        }
        fan = fan && fan_trap(b->fan);
        for (fca_temp &t : b->temp)
            temperature = temperature && temperature_trap(t);
    }
}

void fca_set_trap_sender(fca_trap_sender sender)
{
    g_send = sender != nullptr ? sender : send_trap;
}

void fca_traps_reset()
{
    g_count = {};
    g_drives_checked = false;
}

void check_fca_traps(fca_agent &agent)
{
    (void)agent;   // the records the checks read are the storage boxes'
    fca_check_array_traps(fca_boxes());
    fca_check_storage_traps(fca_boxes());
}
