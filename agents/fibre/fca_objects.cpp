/*
 * Turns the agent's records of hosts, storage boxes and their parts into published registry
 * objects. Static tables give each object kind its items in order. A walk builds a zeroed image
 * per record, fills it by item position, and passes it to fca_update_table, which finds or creates
 * the object by name and writes it only when its data differs. The last word of an object's data
 * is a private mark: walks run with change set raise it, and fca_sweep_stale deletes listed
 * objects without it and clears it on the rest. Both walks must therefore have completed with
 * change set before a sweep. In the other direction, fca_blink_set carries a SET on a drive's
 * blink time to the hardware.
 */
#include "fca_objects.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "agent.h"
#include "agent_obj.h"
#include "queue.h"

namespace {

// Raw items are the byte lists. Their used length varies, so the walks that fill them also pass a
// current length through fca_lengths.
constexpr uint8_t U = ITEM_UNSIGNED, T = ITEM_STRING, R = ITEM_RAW;

// Row order is a contract in all these tables: the image builders address items by bare position,
// and offsets are running sums of the sizes. Inserting, removing or resizing a row shifts what
// follows it, so the matching builder and the byte count in kKinds must change too.
const fca_item_row kMisc[] = {
    {"vdnFcaMibRevMajor", 4, U}, {"vdnFcaMibRevMinor", 4, U}, {"vdnFcaMibCondition", 4, U}};

// The sizes add up to 414 bytes, which leaves two bytes of padding before the mark word at 416.
// The last row is not filled by fca_host_image; it stays zero and is given length 0 by the walk.
const fca_item_row kHost[] = {
    {"vdnFcaHostCntlrIndex", 4, U}, {"vdnFcaHostCntlrSlot", 4, U}, {"vdnFcaHostCntlrModel", 4, U},
    {"vdnFcaHostCntlrStatus", 4, U}, {"vdnFcaHostCntlrCondition", 4, U}, {"vdnFcaHostCntlrWorldWideName", 256, T},
    {"vdnFcaHostCntlrStorBoxList", 72, R}, {"vdnFcaHostCntlrOverallCondition", 4, U},
    {"vdnFcaHostCntlrTapeCntlrList", 62, R}};

const fca_item_row kArray[] = {
    {"vdnFcaCntlrBoxIndex", 4, U}, {"vdnFcaCntlrBoxIoSlot", 4, U}, {"vdnFcaCntlrModel", 4, U},
    {"vdnFcaCntlrFWRev", 256, T}, {"vdnFcaCntlrStatus", 4, U}, {"vdnFcaCntlrCondition", 4, U},
    {"vdnFcaCntlrProductRev", 256, T}, {"vdnFcaCntlrWorldWideName", 256, T}, {"vdnFcaCntlrSerialNumber", 256, T},
    {"vdnFcaCntlrCurrentRole", 4, U}, {"vdnFcaCntlrRedundancyType", 4, U}, {"vdnFcaCntlrRedundancyError", 4, U}};

const fca_item_row kAccel[] = {
    {"vdnFcaAccelBoxIndex", 4, U}, {"vdnFcaAccelBoxIoSlot", 4, U}, {"vdnFcaAccelStatus", 4, U},
    {"vdnFcaAccelBadData", 4, U}, {"vdnFcaAccelErrCode", 4, U}, {"vdnFcaAccelBatteryStatus", 4, U},
    {"vdnFcaAccelReadErrs", 4, U}, {"vdnFcaAccelWriteErrs", 4, U}, {"vdnFcaAccelCondition", 4, U},
    {"vdnFcaAccelWriteCache", 4, U}, {"vdnFcaAccelReadCache", 4, U}, {"vdnFcaAccelSerialNumber", 256, T},
    {"vdnFcaAccelTotalMemory", 4, U}};

const fca_item_row kLog[] = {
    {"vdnFcaLogDrvBoxIndex", 4, U}, {"vdnFcaLogDrvIndex", 4, U}, {"vdnFcaLogDrvFaultTol", 4, U},
    {"vdnFcaLogDrvStatus", 4, U}, {"vdnFcaLogDrvAutoRel", 4, U}, {"vdnFcaLogDrvPercentRebuild", 4, U},
    {"vdnFcaLogDrvHasAccel", 4, U}, {"vdnFcaLogDrvAvailSpares", 256, R}, {"vdnFcaLogDrvSize", 4, U},
    {"vdnFcaLogDrvPhyDrvIDs", 256, R}, {"vdnFcaLogDrvCondition", 4, U}, {"vdnFcaLogDrvStripeSize", 4, U}};

// Positions here are also used by FCA_PHY_BLINK_ITEM (47) and by the list of items kept for a
// failed drive. The trap code looks up several of these items by name, and a renamed row would
// make it fall back silently to the drive record's own values.
const fca_item_row kPhy[] = {
    {"vdnFcaPhyDrvBoxIndex", 4, U}, {"vdnFcaPhyDrvIndex", 4, U}, {"vdnFcaPhyDrvModel", 256, T},
    {"vdnFcaPhyDrvFWRev", 256, T}, {"vdnFcaPhyDrvBay", 4, U}, {"vdnFcaPhyDrvStatus", 4, U},
    {"vdnFcaPhyDrvUsedReallocs", 4, U}, {"vdnFcaPhyDrvRefHours", 4, U}, {"vdnFcaPhyDrvHReads", 4, U},
    {"vdnFcaPhyDrvReads", 4, U}, {"vdnFcaPhyDrvHWrites", 4, U}, {"vdnFcaPhyDrvWrites", 4, U},
    {"vdnFcaPhyDrvHSeeks", 4, U}, {"vdnFcaPhyDrvSeeks", 4, U}, {"vdnFcaPhyDrvHardReadErrs", 4, U},
    {"vdnFcaPhyDrvRecvReadErrs", 4, U}, {"vdnFcaPhyDrvHardWriteErrs", 4, U}, {"vdnFcaPhyDrvRecvWriteErrs", 4, U},
    {"vdnFcaPhyDrvHSeekErrs", 4, U}, {"vdnFcaPhyDrvSeekErrs", 4, U}, {"vdnFcaPhyDrvSpinupTime", 4, U},
    {"vdnFcaPhyDrvFunctTest1", 4, U}, {"vdnFcaPhyDrvFunctTest2", 4, U}, {"vdnFcaPhyDrvFunctTest3", 4, U},
    {"vdnFcaPhyDrvOtherTimeouts", 4, U}, {"vdnFcaPhyDrvBadRecvReads", 4, U}, {"vdnFcaPhyDrvBadRecvWrites", 4, U},
    {"vdnFcaPhyDrvFormatErrs", 4, U}, {"vdnFcaPhyDrvNotReadyErrs", 4, U}, {"vdnFcaPhyDrvHasMonInfo", 4, U},
    {"vdnFcaPhyDrvCondition", 4, U}, {"vdnFcaPhyDrvHotPlugs", 4, U}, {"vdnFcaPhyDrvMediaErrs", 4, U},
    {"vdnFcaPhyDrvHardwareErrs", 4, U}, {"vdnFcaPhyDrvAbortedCmds", 4, U}, {"vdnFcaPhyDrvSpinUpErrs", 4, U},
    {"vdnFcaPhyDrvBadTargetErrs", 4, U}, {"vdnFcaPhyDrvSize", 4, U}, {"vdnFcaPhyDrvBusFaults", 4, U},
    {"vdnFcaPhyDrvHotPlug", 4, U}, {"vdnFcaPhyDrvPlacement", 4, U}, {"vdnFcaPhyDrvBusNumber", 4, U},
    {"vdnFcaPhyDrvSerialNum", 256, T}, {"vdnFcaPhyDrvPreFailMonitoring", 4, U}, {"vdnFcaPhyDrvCurrentWidth", 4, U},
    {"vdnFcaPhyDrvCurrentSpeed", 4, U}, {"vdnFcaPhyDrvFailureCode", 4, U}, {"vdnFcaPhyDrvBlinkTime", 4, U},
    {"vdnFcaPhyDrvSmartStatus", 4, U}};

const fca_item_row kThreshold[] = {
    {"vdnFcaPhyDrvThrBoxIndex", 4, U}, {"vdnFcaPhyDrvThrIndex", 4, U}, {"vdnFcaPhyDrvThrUsedReallocs", 4, U},
    {"vdnFcaPhyDrvThrSpinupTime", 4, U}, {"vdnFcaPhyDrvThrFunctTest1", 4, U}, {"vdnFcaPhyDrvThrFunctTest2", 4, U},
    {"vdnFcaPhyDrvThrFunctTest3", 4, U}, {"vdnFcaPhyDrvThrViUsedReallocs", 4, U},
    {"vdnFcaPhyDrvThrViSpinupTime", 4, U}, {"vdnFcaPhyDrvThrViFunctTest1", 4, U},
    {"vdnFcaPhyDrvThrViFunctTest2", 4, U}, {"vdnFcaPhyDrvThrViFunctTest3", 4, U}};

const fca_item_row kSpare[] = {
    {"vdnFcaSpareBoxIndex", 4, U}, {"vdnFcaSparePhyDrvIndex", 4, U}, {"vdnFcaSpareStatus", 4, U},
    {"vdnFcaSpareReplacedDrvBay", 4, U}, {"vdnFcaSparePercentRebuild", 4, U}, {"vdnFcaSpareCondition", 4, U},
    {"vdnFcaSpareBusNumber", 4, U}, {"vdnFcaSpareBay", 4, U}, {"vdnFcaSpareReplacedDrvBusNumber", 4, U}};

const fca_item_row kChassis[] = {
    {"vdnSsChassisIndex", 4, U}, {"vdnSsChassisConnectionType", 4, U}, {"vdnSsChassisSerialNumber", 256, T},
    {"vdnSsChassisName", 256, T}, {"vdnSsChassisSystemBoardSerNum", 256, T}, {"vdnSsChassisSystemBoardRev", 256, T},
    {"vdnSsChassisPowerBoardSerNum", 256, T}, {"vdnSsChassisPowerBoardRev", 256, T},
    {"vdnSsChassisScsiBoardSerNum", 256, T}, {"vdnSsChassisScsiBoardRev", 256, T},
    {"vdnSsChassisOverallCondition", 4, U}, {"vdnSsChassisPowerSupplyCondition", 4, U},
    {"vdnSsChassisFanCondition", 4, U}, {"vdnSsChassisTemperatureCondition", 4, U},
    {"vdnSsChassisFcaCntlrCondition", 4, U}, {"vdnSsChassisFcaLogicalDriveCondition", 4, U},
    {"vdnSsChassisFcaPhysDrvCondition", 4, U}, {"vdnSsChassisTime", 4, U}, {"vdnSsChassisModel", 4, U}};

const fca_item_row kIoSlot[] = {
    {"vdnSsIoSlotChassisIndex", 4, U}, {"vdnSsIoSlotIndex", 4, U}, {"vdnSsIoSlotControllerType", 4, U}};

const fca_item_row kPwrBay[] = {
    {"vdnSsPowerSupplyChassisIndex", 4, U}, {"vdnSsPowerSupplyIndex", 4, U}, {"vdnSsPowerSupplyBay", 4, U},
    {"vdnSsPowerSupplyStatus", 4, U}, {"vdnSsPowerSupplyUpsStatus", 4, U}, {"vdnSsPowerSupplyCondition", 4, U},
    {"vdnSsPowerSupplySerialNumber", 256, T}, {"vdnSsPowerSupplyBoardRevision", 256, T},
    {"vdnSsPowerSupplyFirmwareRevision", 256, T}};

// The two texts are as small as the limits their walk uses, 24 and 8 characters, so a full value
// leaves no terminating zero. Readers have to bound these texts by the item size.
const fca_item_row kFan[] = {
    {"vdnSsFanModuleChassisIndex", 4, U}, {"vdnSsFanModuleIndex", 4, U}, {"vdnSsFanModuleStatus", 4, U},
    {"vdnSsFanModuleCondition", 4, U}, {"vdnSsFanModuleLocation", 4, U}, {"vdnSsFanModuleSerialNumber", 24, T},
    {"vdnSsFanModuleBoardRevision", 8, T}};

const fca_item_row kTemp[] = {
    {"vdnSsTempSensorChassisIndex", 4, U}, {"vdnSsTempSensorIndex", 4, U}, {"vdnSsTempSensorStatus", 4, U},
    {"vdnSsTempSensorCondition", 4, U}, {"vdnSsTempSensorLocation", 4, U}, {"vdnSsTempSensorCurrentValue", 4, U},
    {"vdnSsTempSensorLimitValue", 4, U}, {"vdnSsTempSensorHysteresisValue", 4, U}};

const fca_item_row kBackplane[] = {
    {"vdnSsBackplaneChassisIndex", 4, U}, {"vdnSsBackplaneIndex", 4, U}, {"vdnSsBackplaneFWRev", 256, T},
    {"vdnSsBackplaneDriveBays", 4, U}, {"vdnSsBackplaneDuplexOption", 4, U}};

// The row count comes from the array, but the byte count is written by hand. It must cover the
// item sizes, any padding up to the mark, and the 4 mark bytes: for phy, 46 numbers and 3 texts
// make 184 + 768 = 952, plus 4 gives 956.
#define KIND(name, rows, bytes) {name, rows, std::size(rows), bytes}
// Indexed by fca_kind_id, so the entries must stay in the order of that enum. Misc has 20 bytes
// for 12 bytes of items, because the poll period sits at offset 12 and the mark at 16.
const fca_kind kKinds[FCA_KIND_COUNT] = {
    KIND("misc", kMisc, 20),         KIND("host", kHost, 420),     KIND("array", kArray, 1060),
    KIND("accel", kAccel, 308),      KIND("log", kLog, 556),       KIND("phy", kPhy, 956),
    KIND("threshold", kThreshold, 52), KIND("spare", kSpare, 40), KIND("chassis", kChassis, 2096),
    KIND("ioslot", kIoSlot, 16),     KIND("pwrbay", kPwrBay, 796), KIND("fan", kFan, 56),
    KIND("temp", kTemp, 36),         KIND("backplane", kBackplane, 276)};
#undef KIND

// 255 (the lists' "unknown" byte) reads as -1.
int64_t or_minus(int64_t v) { return v == 255 ? -1 : v; }
// A 16-bit value whose 0xFFFF (or a value never read) reads as -1.
int64_t wide(int64_t v) { return v < 0 || v == 0xFFFF ? -1 : v; }

// The kind of an object, by the name's first component.
const fca_kind *kind_named(const std::string &name)
{
    // For "phy.2.5" this gives "phy". A name without a dot, such as "misc", makes find return
    // npos, and substr then yields the whole name.
    const std::string kind = name.substr(0, name.find('.'));
    for (const fca_kind &k : kKinds)
        if (kind == k.kind)
            return &k;
    return nullptr;
}

// Needs a data area of at least 4 bytes; with less the unsigned subtraction would wrap. Objects
// made here meet this through kKinds, while the sweep, which sees the whole object list, tests the
// size first.
uint32_t mark_offset(const obj_rec *obj) { return obj->data_size - 4; }
uint32_t mark_of(obj_rec *obj)
{
    uint32_t m;
    std::memcpy(&m, obj_data(obj) + mark_offset(obj), 4);
    return m;
}
// Copying through memcpy sets no alignment demand on the data area. The mark is changed only in
// memory here; setting it does not write the object's file.
void set_mark(obj_rec *obj, uint32_t m) { std::memcpy(obj_data(obj) + mark_offset(obj), &m, 4); }

// Builds the item descriptors from the kind's rows. Item ids equal row positions, and offsets
// accumulate without gaps: in host the first text starts at 20, the next item at 276 and the one
// after at 348. That must agree with fca_item_offset, since images are copied over the object's
// data as one block.
obj_rec *create(const std::string &name, const fca_kind &kind)
{
    std::vector<agent_item> items(kind.count);
    uint32_t offset = 0;
    // Comparing the table pointer identifies the kind. Only item 47 of phy becomes writable and
    // gets the set hook; position 47 in another kind would stay read-only.
    const bool phy = kind.rows == kPhy;
    for (size_t i = 0; i < kind.count; ++i) {
        const bool blink = phy && i == FCA_PHY_BLINK_ITEM;
        items[i] = {static_cast<uint16_t>(i), kind.rows[i].name, kind.rows[i].type,
                    blink ? ACCESS_RDWR : ACCESS_RD, kind.rows[i].size, offset, blink ? fca_blink_set : nullptr};
        offset += kind.rows[i].size;
    }
    return agent_obj_create(name, kind.data_size, items.data(), items.size());
}

std::string name_of(const char *kind, int a) { return agent_obj_name(kind, a); }
std::string name_of(const char *kind, int a, int b) { return agent_obj_name(kind, a, b); }

// Writes one object; the walk's message on failure.
bool update(const std::string &name, fca_image &im, const fca_lengths &lengths, int change)
{
    if (fca_update_table(name, &im, lengths, change) == 0)
        return true;
    // Printed in addition to any message from fca_update_table, because that function returns -1
    // without a word when the name and image do not match.
    std::fprintf(stderr, "\nCannot update table, path = %s/%s\n", agent_obj_dir().c_str(), name.c_str());
    return false;
}

}  // namespace

const fca_kind &fca_kind_of(fca_kind_id id) { return kKinds[id]; }

// Sums the sizes of the rows before position. A position at or past the end gives the total item
// size, for instance 12 for misc, which is the first byte after its items.
uint32_t fca_item_offset(const fca_kind &kind, size_t position)
{
    uint32_t offset = 0;
    for (size_t i = 0; i < position && i < kind.count; ++i)
        offset += kind.rows[i].size;
    return offset;
}

// Stores the low 32 bits in the machine's byte order, so -1 is published as 0xFFFFFFFF in an item
// declared unsigned. A position outside the table is ignored without notice. The item's type is
// not checked, so a number put at a text position would overwrite its first four bytes.
void fca_image::put(size_t position, int64_t value)
{
    if (position >= kind_.count || kind_.rows[position].size < 4)
        return;
    const uint32_t v = static_cast<uint32_t>(value);
    std::memcpy(bytes_.data() + fca_item_offset(kind_, position), &v, 4);
}

void fca_image::text(size_t position, const std::string &value, size_t limit)
{
    if (position >= kind_.count)
        return;
    const size_t size = kind_.rows[position].size;
    uint8_t *at = bytes_.data() + fca_item_offset(kind_, position);
    // Clearing the whole item first keeps bytes of an earlier, longer value from surviving behind
    // a shorter one. Leftovers would also make the comparison in fca_update_table report a
    // difference.
    std::memset(at, 0, size);
    // The strlen term stops the copy at a zero byte inside the string. With limit 17, a
    // 20-character value is cut to 17 characters, and "AB" followed by zero bytes yields just two.
    const size_t n = std::min({value.size(), limit, size, std::strlen(value.c_str())});
    std::memcpy(at, value.data(), n);
}

void fca_image::raw(size_t position, const void *bytes, size_t length)
{
    if (position >= kind_.count)
        return;
    const size_t size = kind_.rows[position].size;
    uint8_t *at = bytes_.data() + fca_item_offset(kind_, position);
    std::memset(at, 0, size);
    std::memcpy(at, bytes, std::min(length, size));
}

// Takes a byte offset, not an item position, and drops a word that would not fit. A word stored
// over the mark's place would have no effect, as fca_update_table neither compares nor copies that
// part of an image.
void fca_image::word_at(uint32_t offset, uint32_t value)
{
    if (offset + 4 <= bytes_.size())
        std::memcpy(bytes_.data() + offset, &value, 4);
}

int fca_update_table(const std::string &name, fca_image *image, const fca_lengths &lengths, int change)
{
    const fca_kind *kind = kind_named(name);
    // The kinds are compared by address, so an image must be built on an entry of kKinds, as
    // fca_kind_of returns it. A copy of a kind with equal contents would be refused.
    if (kind == nullptr || (image && &image->kind() != kind))
        return -1;
    obj_rec *obj = agent_obj_find(name);
    bool fresh = false;
    if (obj == nullptr) {
        obj = create(name, *kind);
        if (obj == nullptr) {
            const std::string path = agent_obj_dir() + "/" + name;
            std::fprintf(stderr, "do_fca_init can't create_obj \n  path=%s\n", path.c_str());
            std::fprintf(stderr, "\nCannot create object with path = %s\n", path.c_str());
            return -1;
        }
        // A new object starts unmarked, so one created with change at 0 would be removed by the
        // next sweep unless a marking update reaches it first.
        set_mark(obj, 0);
        fresh = true;
    }
    // Done before the comparison and before the return for a null image. An object whose data has
    // not changed must still be marked, or the sweep would take its hardware for vanished.
    if (change)
        set_mark(obj, mark_of(obj) | FCA_MARK_REFRESHED);
    if (image == nullptr)
        return 0;
    // Stopping short of the mark has two effects: a raised mark does not count as a data change,
    // and the copy below does not erase it with the image's zero. Padding and the hidden poll
    // period lie before the mark, so a new poll period alone causes a write.
    const uint32_t compared = mark_offset(obj);
    // A fresh object skips the comparison because its data could already equal the image, and it
    // would then never get its first file.
    if (!fresh && std::memcmp(obj_data(obj), image->data(), compared) == 0)
        return 0;
    std::memcpy(obj_data(obj), image->data(), compared);
    item_desc *items = obj_items(obj);
    // Lengths are adjusted only when the object is being written, and are capped at the item's
    // size. Positions beyond the object's items are skipped, and items not named in the list keep
    // the length they have.
    for (const auto &[position, length] : lengths)
        if (position < obj->item_count)
            items[position].length = static_cast<uint16_t>(std::min<size_t>(length, items[position].size));
    agent_obj_write(obj);   // a failing write is logged by the runtime; the update goes on
    return 0;
}

// ---- Images -----------------------------------------------------------------

void fca_host_image(fca_image &im, const fca_host_rec &h)
{
    im.put(0, h.index);
    im.put(1, h.slot);
    im.put(2, h.model);
    im.put(3, h.status);
    im.put(4, h.condition);
    im.text(5, h.wwn, 17);
    uint8_t list[72] = {};
    // The item's 72 bytes hold 36 two-byte entries, and further boxes are left out. Three boxes
    // fill 6 bytes, and the walk passes the same 6 as the current length; the cap of 36 must match
    // there.
    const size_t n = std::min<size_t>(h.boxes.size(), 36);
    for (size_t i = 0; i < n; ++i)
        std::memcpy(list + 2 * i, &h.boxes[i], 2);
    im.raw(6, list, 2 * n);
    im.put(7, h.overall);
}

void fca_ctlr_image(fca_image &im, const fca_ctlr_rec &c)
{
    im.put(0, c.box_index);
    im.put(1, c.io_slot);
    im.put(2, c.model);
    im.text(3, c.firmware, 5);
    im.put(4, c.status);
    im.put(5, c.condition);
    im.text(6, c.product_rev, 2);
    im.text(7, c.wwn, 17);
    im.text(8, c.serial, 32);
    im.put(9, c.role);
    im.put(10, c.redundancy_type);
    im.put(11, c.redundancy_error);
}

void fca_accel_image(fca_image &im, const fca_accel_rec &a)
{
    // Array order is item order: these eleven values land in items 0 to 10, leaving 11 for the
    // serial number and 12 for the memory size.
    const int64_t v[] = {a.box_index, a.io_slot,      a.status,      a.bad_data,   a.error_code, a.battery,
                         a.read_errors, a.write_errors, a.condition, a.write_cache, a.read_cache};
    for (size_t i = 0; i < std::size(v); ++i)
        im.put(i, v[i]);
    im.text(11, a.serial, 32);
    im.put(12, a.total_memory);
}

void fca_ldrive_image(fca_image &im, const fca_ldrive_rec &ld)
{
    im.put(0, ld.box_index);
    im.put(1, ld.index);
    im.put(2, ld.fault_tolerance);
    im.put(3, ld.status);
    im.put(4, ld.auto_reliability);
    im.put(5, or_minus(ld.percent_rebuild));
    im.put(6, ld.has_accel);
    // The caps of 1 byte here and 32 bytes for the drive list are repeated in do_update_fca_all,
    // where the current lengths are computed. Change them together, or the published length will
    // not match the bytes filled in.
    im.raw(7, ld.spares_available.data(), std::min<size_t>(ld.spares_available.size(), 1));
    im.put(8, ld.size);
    im.raw(9, ld.drives.data(), std::min<size_t>(ld.drives.size(), 32));
    im.put(10, ld.condition);
    im.put(11, ld.stripe);
}

// Fills the image from the current record first, then puts back parts of the old published data if
// the drive has failed. Passing null for previous publishes the record as it is, even for a failed
// drive.
void fca_pdrive_image(fca_image &im, const fca_pdrive_rec &d, const uint8_t *previous)
{
    const fca_pdrive_stats &s = d.stats;
    im.put(0, d.box_index);
    im.put(1, d.index);
    im.text(2, d.model, 40);
    im.text(3, d.firmware, 8);
    im.put(4, d.bay);
    im.put(5, d.status);
    im.put(6, s.used_reallocs);
    im.put(7, s.ref_hours);
    // v[0] to v[11] fill items 8 to 19 unconverted, from the high word of the reads to the low
    // word of the seek errors. The w counters further down go through wide instead, so a value of
    // 0xFFFF or one never read shows as -1.
    for (size_t i = 0; i < 12; ++i)
        im.put(8 + i, s.v[i]);
    im.put(20, wide(s.spinup));
    for (size_t k = 0; k < 3; ++k)
        im.put(21 + k, or_minus(d.test_percent[k]));
    for (size_t i = 0; i < 4; ++i)
        im.put(24 + i, wide(s.w[i]));
    im.put(28, s.not_ready);
    im.put(29, d.has_monitor);
    im.put(30, d.condition);
    im.put(31, s.hot_plugs);
    im.put(32, wide(s.w[4]));
    im.put(33, s.w[5] < 0 ? 0xFFFF : s.w[5]);   // the hardware errors keep 0xFFFF as 65535
    for (size_t i = 6; i < 9; ++i)
        im.put(34 + (i - 6), wide(s.w[i]));
    im.put(37, d.size);
    im.put(38, s.bus_faults);
    im.put(39, d.hot_plug);
    im.put(40, d.placement);
    im.put(41, d.bus);
    im.text(42, d.serial, 40);
    im.put(43, d.prefail_monitoring);
    im.put(44, d.width);
    im.put(45, d.speed);
    im.put(46, d.failure);
    im.put(FCA_PHY_BLINK_ITEM, d.blink);
    im.put(48, 0);
    // Has to come after the puts above, since it overwrites their results. Status and the
    // remaining counters stay current; only the listed items come from the old object. As each
    // pass copies them from the object again, they persist for as long as the drive keeps status
    // 6.
    if (previous != nullptr && d.status == 6) {
        // A failed drive keeps what was last published of its identity.
        const fca_kind &k = im.kind();
        for (size_t keep : {2, 3, 4, 37, 40, 41, 42, 44, 45, 46, 47})
            std::memcpy(im.data() + fca_item_offset(k, keep), previous + fca_item_offset(k, keep), k.rows[keep].size);
        // The reference hours are not carried over but published as -1, which put stores as
        // 0xFFFFFFFF.
        im.put(7, -1);
    }
}

void fca_threshold_image(fca_image &im, const fca_pdrive_rec &d)
{
    im.put(0, d.box_index);
    im.put(1, d.index);
    im.put(2, d.thr_reallocs);
    im.put(3, wide(d.thr_spinup));
    // Three thresholds go to items 4 to 6, with 255 turned into -1. The five violation values then
    // fill items 7 to 11 as they are.
    for (size_t k = 0; k < 3; ++k)
        im.put(4 + k, or_minus(d.thresholds[k]));
    for (size_t i = 0; i < 5; ++i)
        im.put(7 + i, d.violation[i]);
}

void fca_spare_image(fca_image &im, const fca_spare_rec &s)
{
    im.put(0, s.box_index);
    im.put(1, s.index);
    im.put(2, s.status);
    // The bay, percentage and bus of a replacement read 255 when unknown and are published as -1.
    // The spare's own bus and bay are passed on unchanged.
    im.put(3, or_minus(s.replaced_bay));
    im.put(4, or_minus(s.percent));
    im.put(5, s.condition);
    im.put(6, s.bus);
    im.put(7, s.bay);
    im.put(8, or_minus(s.replaced_bus));
}

void fca_chassis_image(fca_image &im, const fca_box_rec &b)
{
    im.put(0, b.index);
    im.put(1, b.connection);
    im.text(2, b.serial, 32);
    im.text(3, b.name, 32);
    im.text(4, b.system_serial, 24);
    im.text(5, b.system_rev, 8);
    im.text(6, b.power_serial, 24);
    im.text(7, b.power_rev, 8);
    im.text(8, b.scsi_serial, 24);
    im.text(9, b.scsi_rev, 8);
    const int64_t v[] = {b.overall, b.psu_cond, b.fan_cond, b.temp_cond, b.ctlr_cond, b.ld_cond, b.pd_cond,
                         b.time,    b.model};
    // Nine values fill items 10 to 18, the end of the chassis table, right after the eight texts
    // in items 2 to 9.
    for (size_t i = 0; i < std::size(v); ++i)
        im.put(10 + i, v[i]);
}

// ---- The walks ----------------------------------------------------------------

int do_update_fca_all(const fca_lists &lists, int change, uint32_t poll_seconds)
{
    // The first failure ends the walk with -1, leaving later objects neither updated nor marked; a
    // sweep after that could delete objects of hardware that still exists. With no hosts nothing
    // is written or marked, misc included, and the result is 0.
    for (const auto &h : lists.hosts) {
        fca_image host(kKinds[FCA_HOST]);
        fca_host_image(host, *h);
        if (!update(name_of("host", h->index), host, {{6, 2 * std::min<size_t>(h->boxes.size(), 36)}, {8, 0}}, change))
            return -1;
        // Misc is a single object, yet it is refreshed once per host. The values do not depend on
        // the host, so from the second host on the comparison finds no change and no further write
        // follows.
        fca_image misc(kKinds[FCA_MISC]);
        misc.put(0, 1);
        misc.put(1, 9);
        misc.put(2, lists.overall);
        // Offset 12 is the first byte after the three items of misc. No item describes this word,
        // but it belongs to the compared and copied data.
        misc.word_at(12, poll_seconds);
        if (!update("misc", misc, {}, change))
            return -1;
        for (const auto &n : h->nodes) {
            // A node without a box has no array objects to publish and is passed over; this is no
            // failure.
            const fca_box_rec *box = n->box;
            if (box == nullptr)
                continue;
            for (const auto &c : box->ctlr) {
                if (!c)
                    continue;
                fca_image im(kKinds[FCA_ARRAY]);
                fca_ctlr_image(im, *c);
                if (!update(name_of("array", c->box_index, c->io_slot), im, {}, change))
                    return -1;
            }
            // A second pass, so that a box's array objects all come before its accelerator
            // objects. The name uses the controller's box and slot, not the accelerator's own
            // fields, which pairs accel.B.S with array.B.S.
            for (const auto &c : box->ctlr) {
                if (!c)
                    continue;
                fca_image im(kKinds[FCA_ACCEL]);
                fca_accel_image(im, c->accel);
                if (!update(name_of("accel", c->box_index, c->io_slot), im, {}, change))
                    return -1;
            }
            for (const auto &ld : box->ldrives) {
                fca_image im(kKinds[FCA_LOG]);
                fca_ldrive_image(im, *ld);
                const fca_lengths lengths = {{7, std::min<size_t>(ld->spares_available.size(), 1)},
                                             {9, std::min<size_t>(ld->drives.size(), 32)}};
                if (!update(name_of("log", box->index, ld->index), im, lengths, change))
                    return -1;
            }
            for (const auto &d : box->pdrives) {
                const std::string phy = name_of("phy", box->index, d->index);
                // Looked up before the update because the image may need the data published so
                // far. The kept items are copied into the image before update overwrites that same
                // memory. A drive seen for the first time has no object yet and gets null.
                obj_rec *was = agent_obj_find(phy);
                fca_image im(kKinds[FCA_PHY]);
                fca_pdrive_image(im, *d, was ? obj_data(was) : nullptr);
                if (!update(phy, im, {}, change))
                    return -1;
                fca_image thr(kKinds[FCA_THRESHOLD]);
                fca_threshold_image(thr, *d);
                if (!update(name_of("threshold", box->index, d->index), thr, {}, change))
                    return -1;
            }
            for (const auto &s : box->spares) {
                fca_image im(kKinds[FCA_SPARE]);
                fca_spare_image(im, *s);
                if (!update(name_of("spare", box->index, s->index), im, {}, change))
                    return -1;
            }
        }
    }
    return 0;
}

// Publishes a fixed set per box: one chassis, two I/O slots, two power supplies, one fan, three
// temperature sensors and two backplanes. They are written whatever their status, so these objects
// vanish in a sweep only when their box has left the list. As in the array walk, the first failure
// ends it with -1.
int do_update_fca_Ss_all(const std::list<std::unique_ptr<fca_box_rec>> &boxes, int change)
{
    for (const auto &bp : boxes) {
        const fca_box_rec &b = *bp;
        fca_image chassis(kKinds[FCA_CHASSIS]);
        fca_chassis_image(chassis, b);
        if (!update(name_of("chassis", b.index), chassis, {}, change))
            return -1;
        // Names count from 1 while the arrays count from 0, so io[0] of box 2 becomes ioslot.2.1.
        // The index item inside the object comes from the record, independently of the name.
        for (int i = 0; i < 2; ++i) {
            fca_image im(kKinds[FCA_IOSLOT]);
            im.put(0, b.io[i].chassis);
            im.put(1, b.io[i].index);
            im.put(2, b.io[i].type);
            if (!update(name_of("ioslot", b.index, i + 1), im, {}, change))
                return -1;
        }
        for (int i = 0; i < 2; ++i) {
            const fca_psu &p = b.psu[i];
            fca_image im(kKinds[FCA_PWRBAY]);
            const int64_t v[] = {p.chassis, p.index, p.bay, p.status, p.ups, p.condition};
            for (size_t k = 0; k < std::size(v); ++k)
                im.put(k, v[k]);
            im.text(6, p.serial, 24);
            im.text(7, p.revision, 8);
            im.text(8, p.firmware, 8);
            if (!update(name_of("pwrbay", b.index, i + 1), im, {}, change))
                return -1;
        }
        {
            const fca_fan &f = b.fan;
            fca_image im(kKinds[FCA_FAN]);
            const int64_t v[] = {f.chassis, f.index, f.status, f.condition, f.location};
            for (size_t k = 0; k < std::size(v); ++k)
                im.put(k, v[k]);
            im.text(5, f.serial, 24);
            im.text(6, f.revision, 8);
            if (!update(name_of("fan", b.index, 1), im, {}, change))
                return -1;
        }
        for (int i = 0; i < 3; ++i) {
            const fca_temp &t = b.temp[i];
            fca_image im(kKinds[FCA_TEMP]);
            const int64_t v[] = {t.chassis, t.index, t.status, t.condition, t.location, t.value, t.limit, t.hysteresis};
            for (size_t k = 0; k < std::size(v); ++k)
                im.put(k, v[k]);
            if (!update(name_of("temp", b.index, i + 1), im, {}, change))
                return -1;
        }
        for (int i = 0; i < 2; ++i) {
            const fca_backplane &p = b.backplane[i];
            fca_image im(kKinds[FCA_BACKPLANE]);
            im.put(0, p.chassis);
            im.put(1, p.index);
            im.text(2, p.firmware, 8);
            im.put(3, p.bays);
            im.put(4, p.duplex);
            if (!update(name_of("backplane", b.index, i + 1), im, {}, change))
                return -1;
        }
    }
    return 0;
}

void fca_sweep_stale()
{
    // Stale objects are collected first and removed afterwards, because removing a node while
    // queue_walk stands on it would pull the list from under the cursor.
    std::vector<obj_rec *> stale;
    queue_node *cursor = obj_list;
    while (void *data = queue_walk(&obj_list, &cursor, QUEUE_WALK_NEXT)) {
        auto *obj = static_cast<obj_rec *>(data);
        // Too small to hold a mark word, so such an object is neither judged nor removed.
        if (obj->data_size < 4)
            continue;
        const uint32_t m = mark_of(obj);
        // Clearing the mark makes the next pass earn it anew. Without this, an object marked once
        // would outlive its hardware.
        if (m & FCA_MARK_REFRESHED)
            set_mark(obj, m & ~FCA_MARK_REFRESHED);
        else
            stale.push_back(obj);
    }
    for (obj_rec *obj : stale) {
        // The match is by pointer, so exactly this object is unlinked from the list. It has to
        // leave the list before it is freed, and the file must be deleted before free_obj since
        // the path is read from the object.
        queue_remove_match(&obj_list, obj, [](const void *key, const void *data) { return key == data ? 0 : 1; });
        ::unlink(obj->path);
        free_obj(obj);
    }
}

// ---- The blink SET --------------------------------------------------------------

int fca_blink_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || item->id != FCA_PHY_BLINK_ITEM)
        return -1;
    if (value == nullptr || length < 4)
        return -1;   // a shorter value is no 32-bit time
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    // The drive is addressed by the last two instance numbers, box and then bay, so an object with
    // fewer than two cannot name one.
    if (obj->instance_count < 2)
        return -1;
    const uint32_t time = static_cast<uint32_t>(set_value_int32(value));
    const int box = obj->instance[obj->instance_count - 2], bay = obj->instance[obj->instance_count - 1];
    if (blink_drive(box, bay, time) != 0)
        return -1;   // the value is not stored: the SET is answered with an error
    // Stored only after blink_drive has accepted the time. The next walk compares this item with
    // the blink value of the drive's record and publishes that one if they differ, except for a
    // failed drive, whose published value is kept.
    std::memcpy(item_value(item), &time, 4);
    return 0;   // the skeleton writes the object
}
