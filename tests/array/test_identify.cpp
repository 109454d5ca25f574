// The pair table of redundant controllers, the bounds of a controller's
// geometry in identify_controller over a capturing platform, and
// driver_loaded over a table of platform files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "array_common.h"
#include "array_pass.h"
#include "arrayd.h"
#include "capture_platform.h"

namespace {

// Checks how the array agent recognises its controllers and drivers. The pair tests feed
// pair_update with slots and look the rows up again through owner_slot, partner_slot, pair_row_of
// and is_standby. The identify tests prepare the current controller in the shared state behind
// array(), run identify_controller against canned replies, and then read both that state and the
// captured requests. As the state is global, these tests call array_reset_state before they use
// it. The last test runs driver_loaded over an in-memory table of files.
struct Seen {
    int slot;
    bool active;
};

// Two slots of one pair seen in either order, and either one active: one
// row with both slots, the standby known, the owner the lower slot.
TEST(ArrayPairs, OnePairInEitherOrder)
{
    // Activity and ownership are separate: in the last two cases slot 5 is active, yet slot 3, the
    // lower one, stays the owner.
    const struct {
        const char *name;
        Seen first, second;
        int active_slot, standby_slot;
    } cases[] = {
        {"A active first", {3, true}, {5, false}, 3, 5},
        {"B standby first", {5, false}, {3, true}, 3, 5},
        {"B active first", {5, true}, {3, false}, 5, 3},
        {"A standby first", {3, false}, {5, true}, 5, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        array_reset_state();
        for (int pass = 0; pass < 2; ++pass) {  // rows rebuilt in every pass
            // Only the count goes back to zero; the row keeps its old contents, so the second pass
            // shows that pair_update rebuilds it without depending on a full reset.
            array().pair_count = 0;
            EXPECT_EQ(pair_update(c.first.slot, 3, 5, c.first.active), c.first.slot);
            EXPECT_EQ(pair_update(c.second.slot, 3, 5, c.second.active), c.second.slot);
            EXPECT_EQ(array().pair_count, 1);
            // Columns 0 and 3 hold the active and the standby slot and change with the case;
            // columns 6 and 7 hold the pair's two slots in fixed order.
            EXPECT_EQ(array().pairs[0][0], c.active_slot);
            EXPECT_EQ(array().pairs[0][3], c.standby_slot);
            EXPECT_EQ(array().pairs[0][6], 3);
            EXPECT_EQ(array().pairs[0][7], 5);
            EXPECT_TRUE(is_standby(c.standby_slot));
            EXPECT_FALSE(is_standby(c.active_slot));
            EXPECT_EQ(partner_slot(3), 5);
            EXPECT_EQ(partner_slot(5), 3);
            EXPECT_EQ(owner_slot(5), 3);
            EXPECT_EQ(owner_slot(3), 3);
            EXPECT_EQ(pair_row_of(5), 0);
        }
        // Slot 7 is in no pair: it owns itself, its partner is 0 and its row is -1.
        EXPECT_EQ(owner_slot(7), 7);
        EXPECT_EQ(partner_slot(7), 0);
        EXPECT_EQ(pair_row_of(7), -1);
    }
}

// Seven pairs fill the table; an eighth gets no row and nothing is written
// past it.
TEST(ArrayPairs, EighthPairHasNoRow)
{
    array_reset_state();
    for (int p = 0; p < 8; ++p) {
        // Pairs are 1 and 2, 3 and 4, up to 15 and 16 for p = 7, the one that no longer fits.
        const uint8_t a = static_cast<uint8_t>(2 * p + 1), b = static_cast<uint8_t>(2 * p + 2);
        pair_update(a, a, b, true);
        pair_update(b, a, b, false);
    }
    EXPECT_EQ(array().pair_count, ARRAY_PAIR_ROWS);
    EXPECT_EQ(pair_row_of(15), -1);
    // Without a row slot 16 counts as its own owner; with one the answer would have been 15.
    EXPECT_EQ(owner_slot(16), 16);
    // The seventh pair, p = 6, must still be intact in the last row after the eighth was refused.
    EXPECT_EQ(array().pairs[6][0], 13);
    EXPECT_EQ(array().pairs[6][3], 14);
}

// The platform copies this many data bytes out of each xra block and back into it, so the values
// have to match the buffers identify_controller passes. Codes not listed, ID_CTLR among them, use
// 512.
uint32_t length_of(uint8_t code)
{
    switch (code) {
    case SENSE_LDRIVE_STAT: return SENSE_LDRIVE_STAT_LEN;
    case ID_PDRIVE: return ID_PDRIVE_LEN;
    case SENSE_BUS_PARM: return SENSE_BUS_PARM_LEN;
    case RET_PHYS_STAT: return RET_PHYS_STAT_LEN;
    case RET_MP_THRESH: return RET_MP_THRESH_LEN;
    case RET_THRESH_VIOL: return RET_THRESH_VIOL_LEN;
    case RET_MP_CNTL: return RET_MP_CNTL_LEN;
    case START_PERF_MON: case RET_PERF_INFO: case STOP_PERF_MON: return PERF_LEN;
    default: return 512;
    }
}

// A controller that claims more buses and drives than the tables hold is
// read up to 8 buses of 16 drives, 128 in all, and says so once.
TEST(ArrayIdentify, GeometryIsBounded)
{
    CapturePlatform pf;
    PlatformScope scope(&pf);
    pf.xra_length = length_of;
    id_ctlr_reply id{};
    id.board_id = 0x4070588E;  // bus-aware and performance-capable
    id.map_flags = ID_CTLR_EXTENDED_MAP;
    // The claim is 200 * 200 = 40000 drives, against a limit of 8 * 16 = 128.
    id.buses = 200;
    id.drives_per_bus = 200;
    // Sets all 16 bits for each bus, so no drive within the limits is skipped as absent and the
    // request counts below come out exact.
    for (unsigned b = 0; b < ARRAY_MAX_BUSES; ++b)
        id.bus_map[b] = 0xFFFF;
    pf.replies[ID_CTLR].assign(reinterpret_cast<const char *>(&id), sizeof id);
    std::string status(SENSE_LDRIVE_STAT_LEN, '\0');
    status[0] = LDRIVE_NOT_CONFIGURED;
    // Replies are keyed by command code alone, so this one answers for whichever logical drive is
    // asked about.
    pf.replies[SENSE_LDRIVE_STAT] = status;

    array_reset_state();
    array_state &st = array();
    std::strcpy(st.devices[0].name, "/dev/xra/c0d0");
    st.devices[0].descriptor = 3;
    st.devices[0].used = 1;
    st.current.descriptor = 3;
    st.current.name = "/dev/xra/c0d0";
    array_set_driver_type(ARRAY_DRIVER_XRA);
    st.pass = 2;

    // The state is not reset between the passes, so what the first one remembers, including that
    // the warning was given, carries into the second.
    for (int pass = 0; pass < 2; ++pass) {
        pf.requests.clear();
        // Put back to 0 so that both passes arrive at slot 1; otherwise the second would count on
        // to the next slot.
        st.sequential_slot = 0;
        testing::internal::CaptureStderr();
        ASSERT_EQ(identify_controller(), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("reports 200 buses of 200 drives") != std::string::npos, pass == 0) << err;
        EXPECT_EQ(st.current.slot, 1) << "no PCI information: the first sequential slot";
        EXPECT_EQ(st.current.bus_count, 8u);
        EXPECT_EQ(st.current.drives_per_bus, 16u);
        EXPECT_EQ(st.current.drive_count, 128u);
        EXPECT_EQ(pf.count_of(ID_PDRIVE), 128u);
        // Two requests for each of the 128 drives.
        EXPECT_EQ(pf.count_of(RET_PHYS_STAT), 256u);
        EXPECT_EQ(pf.count_of(SENSE_BUS_PARM), 8u);
        uint32_t highest = 0;
        for (const CapturedRequest &r : pf.requests)
            if (CapturePlatform::command_of(r) == ID_PDRIVE) {
                // Copied out with memcpy because the head is a byte string with no alignment
                // promised for a 32-bit read.
                uint32_t block;
                std::memcpy(&block, r.head.data() + 4, 4);
                highest = std::max(highest, block);
            }
        // The drive's index sits in the top byte with bit 7 set, so the last drive, 127, gives
        // 0xFF000000. An index past the limit would not fit in the seven bits left.
        EXPECT_EQ(highest, (127u | 0x80u) << 24);
    }
    EXPECT_TRUE(st.slots[1].drive[127] != nullptr);
}

// A slot outside the per-slot tables leaves the controller out.
TEST(ArrayIdentify, SlotOutsideTheTablesIsLeftOut)
{
    CapturePlatform pf;
    PlatformScope scope(&pf);
    pf.xra_length = length_of;
    array_reset_state();
    array_state &st = array();
    st.devices[0].descriptor = 3;
    st.devices[0].used = 1;
    st.current.descriptor = 3;
    // PCI requests fail on this platform, so the slot comes from this counter: the next one is 14,
    // which is beyond the tables.
    st.sequential_slot = 13;
    array_set_driver_type(ARRAY_DRIVER_XRA);
    EXPECT_EQ(identify_controller(), 1);
    // The rejected number stays in current.slot; the return value of 1 is what tells that the
    // controller was left out.
    EXPECT_EQ(st.current.slot, 14);
    EXPECT_EQ(pf.count_of(SENSE_RED_CNTL_PARM), 0u);
}

}  // namespace

namespace {

// /proc/devices and /proc/scsi/vdnfcTS from a table.
class FilesPlatform : public CapturePlatform {
public:
    // Presence and content are separate: a path mapped to an empty string can be read, while a
    // path not in the map fails with ENOENT and leaves out untouched.
    std::map<std::string, std::string> files;
    bool read_file(const char *path, std::string &out) override
    {
        auto it = files.find(path);
        if (it == files.end()) {
            errno = ENOENT;
            return false;
        }
        out = it->second;
        return true;
    }
};

TEST(ArrayDrivers, DriverLoaded)
{
    // The first 127 characters are all spaces; the second piece holds the last three spaces and
    // the whole name, so it is found.
    const std::string long_line = std::string(130, ' ') + "xra\n";
    const std::string split = std::string(125, ' ') + "xra\n";  // "xr" ends the first 127-character piece
    const struct {
        const char *name;
        const char *devices;  // null: no /proc/devices
        bool fibre_file;
        // The name asked for is not always the one in the file: vdnarray is found through an xra
        // line, vdnfc through its /proc/scsi file, and asking for xra itself gives 0.
        const char *driver;
        int loaded;
    } cases[] = {
        {"xra listed", "Character devices:\n254 xra\n", false, "vdnarray", 1},
        {"vrqif listed", "Character devices:\n253 vrqif\n", false, "vrqif", 1},
        {"vrqif alone is no vdnarray", "253 vrqif\n", false, "vdnarray", 0},
        {"nothing listed", "Character devices:\n  1 mem\n", false, "vrqif", 0},
        {"no /proc/devices", nullptr, false, "vdnarray", 0},
        {"a long line read in pieces", long_line.c_str(), false, "vdnarray", 1},
        {"a name across two pieces", split.c_str(), false, "vdnarray", 0},
        {"fibre channel file", nullptr, true, "vdnfc", 1},
        {"no fibre channel file", "254 xra\n", false, "vdnfc", 0},
        {"an unknown name", "254 xra\n", true, "xra", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new platform for each case, so no file is carried over from the case before.
        FilesPlatform pf;
        if (c.devices)
            pf.files["/proc/devices"] = c.devices;
        if (c.fibre_file)
            pf.files["/proc/scsi/vdnfcTS"] = "";
        PlatformScope scope(&pf);
        EXPECT_EQ(driver_loaded(c.driver), c.loaded);
    }
}

}  // namespace
