// The pass over the array controllers: discovery in the first pass, the
// identification of every controller in every pass, and from the second pass
// on the object steps in their fixed order with their stage bytes.
#include "arrayd.h"

#include <sys/vrqif.h>
#include <sys/xra.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "array_common.h"
#include "array_pass.h"
#include "pci_slots.h"
#include "platform.h"

namespace {

// Makes the passes over the opened controllers and holds the state that other code reads through
// array(). do_xra sets current for one device at a time, identify_controller reads its replies
// into shared buffers, and object_steps calls the step table while those buffers still describe
// that controller. The first pass finds slots and pairs; drive buffers, maps and objects follow
// from the second. What is kept in slots lasts from pass to pass, whereas current, the maps and
// the reply buffers are taken over by the next controller.
std::unique_ptr<array_state> g_state = std::make_unique<array_state>();

// With these defaults a pass succeeds and publishes nothing; array_steps() hands out the table in
// which the real steps are entered.
int no_step(int) { return 0; }
int no_box_step(int, int, const bus_parm_reply &) { return 0; }
array_object_steps g_steps = {no_step, no_step, no_step, no_step, no_box_step, no_step, no_step, no_step};

// Once-per-process messages and bounds.
bool g_xra_version_told = false;
bool g_vrqif_version_told = false;
bool g_xra_pci_failure_told = false;
bool g_bounds_told = false;
// Indexed by the row in devices, not by slot, because these controllers have no slot within the
// table.
bool g_left_out_told[ARRAY_DEVICES] = {};

// Keys have the form board_key_of returns. A board that is not listed has none of the three
// abilities.
struct board_row {
    uint32_t key;
    bool bus_aware, perf_capable, serials;
};
// 0x4030588E is 0x588E4030 with its halves exchanged, so that board is recognised in either order.
// In the rows here serials comes with perf_capable, and perf_capable with bus_aware.
constexpr board_row kBoards[] = {
    {0x588E4020, true, false, false}, {0x588E4030, true, true, false}, {0x4030588E, true, true, false},
    {0x588EAE10, true, true, false},  {0x588E4031, true, true, false}, {0x588E4032, true, true, true},
    {0x588E4033, true, true, true},   {0x588E4034, true, true, false}, {0x588EE001, true, false, false},
    {0x588E4040, true, true, true},   {0x588E4048, true, true, true},  {0x588E4050, true, true, true},
    {0x588E4051, true, true, true},   {0x588E4058, true, true, true},  {0x588E4060, true, false, false},
    {0x588E4070, true, true, true},   {0x588E4080, true, true, true},  {0x588E4082, true, true, true},
    {0x588E4083, true, false, false}, {0x10110046, true, false, false},
};

const board_row *board_of(uint32_t key)
{
    for (const board_row &row : kBoards)
        if (row.key == key)
            return &row;
    return nullptr;
}

array_controller &cur() { return g_state->current; }

// Goes to the current controller's descriptor. Callers take a negative result as failure; unit
// carries a logical drive number, block a drive address or a bus number.
int pass_command(uint8_t command, void *buffer, uint32_t length, uint8_t unit = 0, uint32_t block = 0)
{
    return ArrayPassthrough(cur().descriptor, command, buffer, length, unit, block);
}

// fmt has to take a string and then an int, in that order.
void say(FILE *stream, const char *fmt, const char *name, int slot)
{
    std::fprintf(stream, fmt, name, slot);
    std::fflush(stream);
}

// The slot of the next controller without PCI information.
int next_sequential_slot() { return ++g_state->sequential_slot; }

// The controller's slot from its PCI information, and the driver version
// once per process; false when the PCI information request failed.
bool pci_identity(array_device &entry)
{
    array_pci_info info{};
    const bool vrqif = cur().driver_type == ARRAY_DRIVER_VRQIF;
    vsx::Platform &pf = vsx::platform();
    const int result = pf.ioctl(cur().descriptor, vrqif ? static_cast<unsigned long>(VRQIF_GETPCIINFO) : static_cast<unsigned long>(XRAGETPCIINFO), &info);
    if (result != 0) {
        if (vrqif) {
            std::printf("Status = %d\n", result);
            std::fflush(stdout);
        } else if (!g_xra_pci_failure_told) {
            g_xra_pci_failure_told = true;
            std::printf("XRAGETPCIINFO ioctl return code = %d\n", result);
            std::fflush(stdout);
        }
        return false;
    }
    cur().board_key = board_key_of(info.board_id);
    // The high five bits of devfn are the device number: 0x5A is device 11, function 2. The lookup
    // needs the table that PCIBiosLoadSlotTable loads in the first pass. Without a matching row
    // the slot is PCI_SLOT_NONE, which is left to the range check in identify_controller.
    cur().slot = PCIBiosSlotOf(info.bus, info.devfn >> 3);
    // Kept for the next pass, in which do_xra starts the controller with this slot until it is
    // found again.
    entry.slot = static_cast<uint8_t>(cur().slot);
    // There is one flag for each driver. It is set before the request, so a failed version request
    // is told once too, and it does not change the result of this function.
    bool &told = vrqif ? g_vrqif_version_told : g_xra_version_told;
    if (!told) {
        told = true;
        uint32_t version = 0;
        const int r = pf.ioctl(cur().descriptor, vrqif ? static_cast<unsigned long>(VRQIF_GETDRIVVER) : static_cast<unsigned long>(XRADRIVERVERSION), &version);
        // The parts are the high half and the two low bytes: 0x00020103 prints as 2.1.3.
        if (r == 0)
            std::fprintf(stderr, vrqif ? "Varden RQIF Driver version %d.%d.%d\n" : "Varden TRIAX2 Driver  version %d.%d.%d\n",
                         static_cast<int>(version >> 16), static_cast<int>((version >> 8) & 0xFF),
                         static_cast<int>(version & 0xFF));
        else
            std::fprintf(stderr, vrqif ? "VRQIF_GETDRIVVER ioctl return code = %d\n" : "XRADRIVERVERSION ioctl return code = %d\n", r);
    }
    return true;
}

// The geometry of the current controller, bounded by what the tables hold.
void set_geometry()
{
    array_controller &c = cur();
    const id_ctlr_reply &id = c.identify;
    unsigned buses = id.buses, per_bus = id.drives_per_bus;
    // Cuts the reported sizes before they become loop bounds and indexes into the per-bus tables.
    // The message comes once per process, whichever controller causes it.
    if (buses > ARRAY_MAX_BUSES || per_bus > ARRAY_MAX_DRIVES_PER_BUS) {
        if (!g_bounds_told) {
            g_bounds_told = true;
            std::fprintf(stderr, "vsxarrayd: %s reports %u buses of %u drives; read up to %u buses of %u drives\n",
                         c.name.c_str(), buses, per_bus, ARRAY_MAX_BUSES, ARRAY_MAX_DRIVES_PER_BUS);
        }
        buses = std::min(buses, ARRAY_MAX_BUSES);
        per_bus = std::min(per_bus, ARRAY_MAX_DRIVES_PER_BUS);
    }
    c.bus_count = buses;
    // With the extended map, drive numbers run bus by bus and their count is capped once more. The
    // older layout has fixed counts, whatever the controller reports.
    if (extended_map()) {
        c.drives_per_bus = per_bus;
        c.drive_count = std::min(buses * per_bus, ARRAY_MAX_DRIVES);
    } else {
        c.drives_per_bus = ARRAY_LEGACY_DRIVES_PER_BUS;
        c.drive_count = ARRAY_LEGACY_DRIVES;
    }
}

// T is a whole reply struct, so its size is the transfer length. The unit stays 0, and the drive
// is named by the block alone.
template <typename T>
bool read_drive(uint8_t command, T &buffer, uint32_t block)
{
    return pass_command(command, &buffer, sizeof buffer, 0, block) >= 0;
}

// The per-drive reads of a controller that is not a standby.
void read_drives(array_slot_state &s)
{
    const array_controller &c = cur();
    const bool ext = extended_map() != 0;
    for (unsigned d = 0; d < c.drive_count; ++d) {
        if (!drive_present(d))
            continue;
        // Stays set after the drive has gone, which is how physical_drives_step tells a vanished
        // drive from a place that was empty from the start.
        s.drive_seen[d] = true;
        // The pointer is set, because identify_controller allocates a buffer for every present
        // drive before this call.
        array_drive_data &drive = *s.drive[d];
        const uint32_t address = array_drive_address(d, ext);
        // A failed read is reported and the remaining reads and drives still get their turn.
        if (c.perf_capable && !read_drive(ID_PDRIVE, drive.identity, address))
            std::fprintf(stderr, "ID_PDRIVE passthru failed: slot %d, drive %d\n", c.slot, static_cast<int>(d));
        // The page is chosen by a flag or-ed into the drive address, so both pages are read with
        // the same command.
        if (!read_drive(RET_PHYS_STAT, drive.page_a, address | RET_PHYS_STAT_PAGE_A)) {
            std::printf(" slot %d drive %d RET_PHYS_STAT passthru failed\n", c.slot, static_cast<int>(d));
            std::fflush(stdout);
        }
        if (!read_drive(RET_PHYS_STAT, drive.page_b, address | RET_PHYS_STAT_PAGE_B))
            std::fprintf(stderr, " slot %d drive %d RET_PHYS_STAT passthru failed\n", c.slot, static_cast<int>(d));
        if (!read_drive(RET_MP_THRESH, drive.thresholds, address))
            std::fprintf(stderr, "\nslot %d drive %d  return M & P thresholds failed!\n", c.slot, static_cast<int>(d));
        if (!read_drive(RET_MP_CNTL, drive.controls, address))
            std::fprintf(stderr, "\nslot %d drive %d  return M & P controls failed!\n", c.slot, static_cast<int>(d));
    }
}

// Stores in each drive's record the value that monitoring_of reads back. It is taken from the
// identity reply and therefore has to follow read_drives.
void set_monitoring(array_slot_state &s)
{
    const array_controller &c = cur();
    if (!c.perf_capable) {
        // Marks the drives of all slots, not just this controller's. A perf_capable controller
        // writes its own present drives again in its turn, before its object steps read them.
        for (array_slot_state &other : g_state->slots)
            for (unsigned d = 0; d < ARRAY_LEGACY_DRIVES; ++d)
                if (other.drive[d]) {
                    const uint32_t none = MONITORING_NONE;
                    std::memcpy(other.drive[d]->record + DRIVE_RECORD_MONITORING, &none, sizeof none);
                }
        return;
    }
    for (unsigned d = 0; d < c.drive_count; ++d) {
        if (!drive_present(d))
            continue;
        if (!s.drive[d])
            s.drive[d] = std::make_unique<array_drive_data>();
        const uint32_t value = (s.drive[d]->identity.monitoring & PDRIVE_MONITORING) ? MONITORING_YES : MONITORING_NO;
        std::memcpy(s.drive[d]->record + DRIVE_RECORD_MONITORING, &value, sizeof value);
    }
}

// The drive maps of logical drive n, added for the buses of present drives.
void add_drive_maps(array_slot_state &s, unsigned n)
{
    array_state &st = *g_state;
    const array_controller &c = cur();
    const sense_config_reply &cfg = st.config[n];
    // The older layout keeps all drives in word 0, and nothing is added unless a drive is present.
    // Spares count as configured with low byte 0x10 or a bus-aware board, but they enter the spare
    // maps on any board.
    if (!extended_map()) {
        bool any = false;
        for (unsigned d = 0; d < c.drive_count && !any; ++d)
            any = drive_present(d);
        if (!any)
            return;
        st.configured_map[0] |= cfg.drive_map;
        if (c.low_byte() == 0x10 || c.bus_aware)
            st.configured_map[0] |= cfg.spare_map;
        st.failed_map[0] |= st.ldrive_status.failed_map;
        s.spare_map[0] |= cfg.spare_map;
        s.ld_spare_map[n] = cfg.spare_map;
        return;
    }
    for (unsigned bus = 0; bus < c.bus_count; ++bus) {
        bool any = false;
        for (unsigned t = 0; t < c.drives_per_bus && !any; ++t)
            any = drive_present(bus * c.drives_per_bus + t);
        if (!any)
            continue;
        // The maps of the logical drives are or-ed together, since several of them may use the
        // same bus.
        st.configured_map[bus] |= static_cast<uint32_t>(cfg.bus_drive_map[bus]) | cfg.bus_spare_map[bus];
        st.failed_map[bus] |= st.ldrive_status.bus_failed_map[bus];
        const uint16_t spares = cfg.bus_spare_map[bus];
        // One present spare is enough to keep the whole spare word of the bus: with spares 0x0030
        // and just target 4 present, 0x0030 is stored. ld_spare_map ends up with the word of the
        // last such bus, while bus_ld_spare_map keeps the buses apart.
        for (unsigned t = 0; t < c.drives_per_bus; ++t) {
            if (!drive_present(bus * c.drives_per_bus + t) || !(spares & (1u << t)))
                continue;
            s.spare_map[bus] |= spares;
            s.ld_spare_map[n] = spares;
            s.bus_ld_spare_map[bus][n] = spares;
        }
    }
}

// Goes through the logical drive numbers and rebuilds the maps and sizes. A failed status or
// configuration command gives -1, which ends the whole pass through identify_controller and
// do_xra; a failed ID_LDRIVE is reported and the loop goes on.
int logical_drives(array_slot_state &s)
{
    array_state &st = *g_state;
    array_controller &c = cur();
    c.logical_drive_map = 0;
    // add_drive_maps does not remove anything, so without this clearing a spare that was taken
    // away would stay in the maps.
    std::memset(s.spare_map, 0, sizeof s.spare_map);
    std::memset(s.ld_spare_map, 0, sizeof s.ld_spare_map);
    std::memset(s.bus_ld_spare_map, 0, sizeof s.bus_ld_spare_map);
    unsigned configured = 0;
    for (unsigned n = 0; n < ARRAY_MAX_LOGICAL_DRIVES; ++n) {
        if (pass_command(SENSE_LDRIVE_STAT, &st.ldrive_status, sizeof st.ldrive_status, static_cast<uint8_t>(n)) < 0) {
            say(stderr, "\nCan't identify logical drive status, device: %s, slot: %d\n", c.name.c_str(), c.slot);
            return -1;
        }
        if (st.ldrive_status.status != LDRIVE_NOT_CONFIGURED) {
            c.logical_drive_map |= 1u << n;
            // With two logical drives reported, a third configured number ends the loop before its
            // configuration is read.
            if (++configured > c.identify.logical_drives)
                break;
        }
        if (pass_command(SENSE_CONFIG, &st.config[n], sizeof st.config[n], static_cast<uint8_t>(n)) < 0) {
            say(stderr, "\nSense configuration cmd failed, device: %s, slot: %d\n", c.name.c_str(), c.slot);
            return -1;
        }
        add_drive_maps(s, n);
        id_ldrive_reply idl{};
        const int r = pass_command(ID_LDRIVE, &idl, sizeof idl, static_cast<uint8_t>(n));
        if (r < 0) {
            std::fprintf(stderr, "\n Identify Logical Drive firmware cmd failed, device:");
            std::fprintf(stderr, "%s, slot num: %d", c.name.c_str(), c.slot);
            std::fprintf(stderr, " log drive %d \n", static_cast<int>(n));
        } else if (r != 99) {
            // The product is taken in 64 bits: 128 blocks of 512 bytes give 64 KB. After a result
            // of 99 or a failure these three keep their earlier values.
            s.stripe_kb[n] = static_cast<uint32_t>(static_cast<uint64_t>(st.config[n].blocks_per_stripe) * idl.block_size / 1024);
            s.config_blocks[n] = st.config[n].blocks;
            s.id_blocks[n] = idl.blocks;
        }
    }
    return 0;
}

void open_devices()
{
    array_state &st = *g_state;
    // -1 marks an unused row, because 0 is a valid descriptor; do_xra skips rows below 0.
    for (array_device &e : st.devices) {
        e = array_device{};
        e.descriptor = -1;
    }
    st.device_count = 0;
    vsx::Platform &pf = vsx::platform();
    for (int type : {ARRAY_DRIVER_XRA, ARRAY_DRIVER_VRQIF}) {
        // Nodes that do not open are passed over, so the rows fill without gaps, the nodes of
        // ARRAY_DRIVER_XRA first. devices needs room for ARRAY_NODES_PER_DRIVER rows of each
        // driver, and the descriptors stay open for the later passes.
        for (int n = 0; n < ARRAY_NODES_PER_DRIVER; ++n) {
            char name[80];
            std::snprintf(name, sizeof name, type == ARRAY_DRIVER_XRA ? XRA_NODE_FORMAT : VRQIF_NODE_FORMAT, n);
            const int fd = pf.open(name, O_RDONLY);
            if (fd < 0)
                continue;
            array_device &e = st.devices[st.device_count++];
            std::memcpy(e.name, name, sizeof name);
            e.descriptor = fd;
            e.driver_type = type;
            e.used = 1;
        }
    }
}

// Clearing drive_seen means that drive_gone can act just on drives read from now on. The pair rows
// are cleared here and not in later passes, because pair_update relies on finding the slots of the
// previous pass in them.
void first_pass_reset()
{
    array_state &st = *g_state;
    for (array_slot_state &s : st.slots) {
        s.serial.reset();
        s.board_serial.reset();
        s.perf_read_reported = false;
        std::memset(s.previous_box_state, 2, sizeof s.previous_box_state);
        std::memset(s.box_condition, 255, sizeof s.box_condition);
        std::memset(s.previous_fan, 2, sizeof s.previous_fan);
        std::memset(s.previous_temperature, 2, sizeof s.previous_temperature);
        std::memset(s.previous_panel, 2, sizeof s.previous_panel);
        std::memset(s.previous_power, 2, sizeof s.previous_power);
        std::memset(s.drive_seen, 0, sizeof s.drive_seen);
    }
    std::memset(st.pairs, 0, sizeof st.pairs);
}

// The non-NUL characters of n bytes into an 80-byte text allocated once.
void keep_text(std::unique_ptr<char[]> &text, const uint8_t *bytes, size_t n)
{
    if (!text)
        text = std::make_unique<char[]>(80);
    size_t out = 0;
    for (size_t i = 0; i < n && out < 79; ++i)
        if (bytes[i] != 0)
            text[out++] = static_cast<char>(bytes[i]);
    text[out] = '\0';
}

// Called in pass 2 for a perf_capable controller. Failures are reported and the next command still
// runs, but it takes a successful start to set monitoring, without which do_xra does not ask for
// RET_PERF_INFO.
void start_performance(array_slot_state &s)
{
    array_state &st = *g_state;
    const array_controller &c = cur();
    if (board_reads_serials(c.board_key)) {
        uint8_t info[SENSE_SUBSYS_INFO_LEN] = {};
        if (pass_command(SENSE_SUBSYS_INFO, info, sizeof info) < 0) {
            say(stderr, "\nCan't get xra sense subsys info, device: %s, slot: %d\n", c.name.c_str(), c.slot);
        } else {
            keep_text(s.serial, info + offsetof(subsys_info_reply, controller_serial), SUBSYS_SERIAL_BYTES);
            keep_text(s.board_serial, info + offsetof(subsys_info_reply, board_serial), SUBSYS_SERIAL_BYTES);
        }
    }
    if (pass_command(STOP_PERF_MON, st.perf, sizeof st.perf) < 0)
        say(stderr, "\nCan't stop controller performance monitoring, device: %s, slot: %d\n", c.name.c_str(), c.slot);
    if (pass_command(START_PERF_MON, st.perf, sizeof st.perf) < 0)
        say(stderr, "\nCan't start controller performance monitoring, device: %s, slot: %d\n", c.name.c_str(), c.slot);
    else
        s.monitoring = true;
}

// The object steps of one identified controller, in their order.
void object_steps(array_slot_state &s)
{
    array_state &st = *g_state;
    const array_controller &c = cur();
    const char *name = c.name.c_str();
    // The drives and boxes of a pair are left to the controller that is not the standby, so they
    // are not published twice. The controller-level steps below run for both.
    if (!is_standby(c.slot)) {
        // Comes before the thresholds because physical_drives_step sets threshold_skip, which the
        // next step tests. A step that fails is reported and does not hold back the ones after it.
        if (g_steps.physical_drives(st.stage[STAGE_PHYS]) != 0)
            say(stderr, "\nPhysical drive initialization failed, device: %s, slot: %d\n", name, c.slot);
        if (!s.threshold_skip && g_steps.thresholds(st.stage[STAGE_THRESH]) != 0)
            say(stderr, "\nCan't get physical drive threshold info., device: %s, slot: %d\n", name, c.slot);
        if (g_steps.logical_drives(st.stage[STAGE_LOG]) != 0)
            say(stderr, "\nCan't get logical drive info., device: %s, slot: %d\n", name, c.slot);
        if ((c.low_byte() == 0x10 || c.bus_aware) && g_steps.spares(st.stage[STAGE_SPARE]) != 0)
            say(stderr, "\nCan't get spare drive info., device: %s, slot: %d\n", name, c.slot);
        // The bus parameters were read earlier in the same pass; a bus without a present box gets
        // no step. The step receives the bus number counted from 1.
        if (c.bus_aware)
            for (unsigned b = 0; b < c.bus_count; ++b)
                if (st.bus_parm[b].box_present == 1 &&
                    g_steps.storage_box(st.stage[STAGE_BOX], static_cast<int>(b) + 1, st.bus_parm[b]) != 0)
                    std::fprintf(stderr, "Can't get storage subsystem info., device: %s, slot: %d, bus number: %d\n",
                                 name, c.slot, static_cast<int>(b));
    }
    if (g_steps.controller(st.stage[STAGE_CTLR]) != 0)
        say(stderr, "\nCan't get controller info., device: %s, slot: %d\n", name, c.slot);
    if ((c.low_byte() == 2 || c.bus_aware) && !s.accel_unavailable && g_steps.accelerator(st.stage[STAGE_ACCEL]) != 0)
        say(stderr, "\nCan't get accel status, device: %s, slot: %d\n", name, c.slot);
    // Shares STAGE_CTLR with the controller step, so the two see the same stage in a pass.
    if (c.perf_capable && g_steps.controller_performance(st.stage[STAGE_CTLR]) != 0)
        say(stderr, "\nCan't get controller performance info., device: %s, slot: %d\n", name, c.slot);
}

}  // namespace

// The reference holds until array_reset_state puts a new object in place.
array_state &array() { return *g_state; }

// Returns to the state before the first pass, with the once-only messages armed again. The
// installed steps stay, but references taken from array() before the call are no longer valid.
void array_reset_state()
{
    g_state = std::make_unique<array_state>();
    g_xra_version_told = g_vrqif_version_told = g_xra_pci_failure_told = g_bounds_told = false;
    std::memset(g_left_out_told, 0, sizeof g_left_out_told);
}

array_object_steps &array_steps() { return g_steps; }

// Exchanges the 16-bit halves: 0x4030588E becomes 0x588E4030.
uint32_t board_key_of(uint32_t board_id) { return board_id << 16 | board_id >> 16; }
bool board_bus_aware(uint32_t key) { const board_row *r = board_of(key); return r && r->bus_aware; }
bool board_perf_capable(uint32_t key) { const board_row *r = board_of(key); return r && r->perf_capable; }
bool board_reads_serials(uint32_t key) { const board_row *r = board_of(key); return r && r->serials; }

// Chooses between the two layouts of the drive maps: one word for all drives, or one word per bus.
int extended_map() { return (cur().identify.map_flags & ID_CTLR_EXTENDED_MAP) ? 1 : 0; }

// Reads the map in the identify reply. With the extended map and 16 drives per bus, drive 18 is
// bit 2 of bus 1. That case needs set_geometry to have run for this controller, and with zero
// drives per bus no drive is present.
int drive_present(unsigned drive)
{
    const array_controller &c = cur();
    if (!extended_map())
        return drive < ARRAY_LEGACY_DRIVES && drive < 32 && (c.identify.drive_map >> drive & 1u) ? 1 : 0;
    if (c.drives_per_bus == 0 || drive >= c.drive_count)
        return 0;
    const unsigned bus = drive / c.drives_per_bus, target = drive % c.drives_per_bus;
    return bus < c.bus_count && (c.identify.bus_map[bus] >> target & 1u) ? 1 : 0;
}

// In the older layout a bus-aware board has drives 0 to 6 on bus 0 and the others on bus 1.
unsigned drive_bus(unsigned drive)
{
    const array_controller &c = cur();
    if (extended_map())
        return c.drives_per_bus ? drive / c.drives_per_bus : 0;
    return drive > 6 && c.bus_aware ? 1 : 0;
}

// Columns 0 and 3 of a pair row hold the active and the standby slot, columns 6 and 7 the two
// slots reported for the pair. The search covers counted rows, so a pair with one known half is
// not found yet.
int pair_row_of(int slot)
{
    const array_state &st = *g_state;
    for (int i = 0; i < st.pair_count && i < ARRAY_PAIR_ROWS; ++i)
        if (st.pairs[i][0] == slot || st.pairs[i][3] == slot)
            return i;
    return -1;
}

int is_standby(int slot)
{
    const array_state &st = *g_state;
    for (int i = 0; i < st.pair_count && i < ARRAY_PAIR_ROWS; ++i)
        if (st.pairs[i][3] == slot)
            return 1;
    return 0;
}

// 0 stands for no pair here, so a caller that must tell the cases apart has to ask pair_row_of
// first.
int partner_slot(int slot)
{
    const int row = pair_row_of(slot);
    if (row < 0)
        return 0;
    const uint8_t *r = g_state->pairs[row];
    return r[0] == slot ? r[3] : r[0];
}

// The lower slot of a pair stands for both: slots 5 and 3 give 3 for either. It does not change
// when active and standby trade places, so object names built on it stay the same. With a 0 in
// either column the pair is not usable and the slot stands for itself.
int owner_slot(int slot)
{
    const int row = pair_row_of(slot);
    if (row < 0)
        return slot;
    const uint8_t *r = g_state->pairs[row];
    if (r[0] == 0 || r[3] == 0)
        return slot;
    return std::min(r[0], r[3]);
}

// Enters one controller of the pair a and b in the pair table and returns its slot, corrected
// where the row allows it. A slot that is neither a nor b, such as a sequential one, is worked out
// from the other half: with a 3 and b 5, an active controller that finds 3 in the standby column
// becomes 5. If the row does not help, the slot comes back unchanged.
int pair_update(int slot, uint8_t a, uint8_t b, bool active)
{
    array_state &st = *g_state;
    int row = -1;
    for (int i = 0; i < st.pair_count && i < ARRAY_PAIR_ROWS; ++i)
        if (st.pairs[i][6] == a)
            row = i;
    if (row < 0) {
        if (st.pair_count >= ARRAY_PAIR_ROWS)
            return slot;  // an eighth pair has no row
        // The next uncounted row may still hold the slots of the previous pass. In the first pass
        // a pair is counted once both controllers have entered their halves; in later passes the
        // first of them finds both halves there and counts the row at once, so is_standby already
        // knows the pair.
        row = st.pair_count;
        if (slot == a)
            st.pairs[row][6] = a;
        else if (slot == b)
            st.pairs[row][7] = b;
        if (st.pairs[row][6] != 0 && st.pairs[row][7] != 0)
            ++st.pair_count;
    }
    uint8_t *r = st.pairs[row];
    const uint8_t me = static_cast<uint8_t>(slot);
    if (active) {
        if (me == a || me == b) {
            // An active controller settles both columns, since its partner must be the standby.
            // The standby branch below writes just column 3.
            r[0] = me;
            r[3] = me == a ? b : a;
        } else if (r[3] == a) {
            r[0] = b;
            slot = b;
        } else if (r[3] == b) {
            r[0] = a;
            slot = a;
        }
    } else {
        if (me == a || me == b) {
            r[3] = me;
        } else if (r[0] == a) {
            r[3] = b;
            slot = b;
        } else if (r[0] == b) {
            r[3] = a;
            slot = a;
        }
    }
    return slot;
}

// Returns 0 for a usable controller, 1 when its slot lies outside the table and it is to be left
// out, and -1 when a command it cannot do without has failed. The steps are in the order of their
// needs: slot, pair, geometry, buffers, drive reads, then the maps built on them.
int identify_controller()
{
    array_state &st = *g_state;
    array_controller &c = cur();
    // add_drive_maps ors bits into these maps, so those of the previous controller have to go
    // first.
    std::memset(st.configured_map, 0, sizeof st.configured_map);
    std::memset(st.failed_map, 0, sizeof st.failed_map);

    if (pass_command(ID_CTLR, &c.identify, sizeof c.identify) < 0) {
        say(stderr, "\nCan't identify controller, device: %s, slot: %d\n", c.name.c_str(), c.slot);
        return -1;
    }
    // Serves a controller whose PCI request fails; pci_identity replaces the key when the request
    // works.
    c.board_key = board_key_of(c.identify.board_id);

    array_device *entry = nullptr;
    for (array_device &e : st.devices)
        if (e.used && e.descriptor == c.descriptor)
            entry = &e;
    // Without PCI information slots are handed out in device order, starting at 1. The device
    // entry takes the slot as well, so that the next pass begins with it.
    if (entry == nullptr || !pci_identity(*entry)) {
        c.slot = next_sequential_slot();
        if (entry != nullptr)
            entry->slot = static_cast<uint8_t>(c.slot);
    }
    if (c.slot < 0 || c.slot >= ARRAY_SLOTS)
        return 1;

    c.redundancy_mode = c.redundancy_error = -1;
    if (c.identify.redundancy & 0x03) {
        c.redundancy_mode = c.identify.redundancy_mode;
        c.redundancy_error = c.identify.redundancy_error;
        if (pass_command(SENSE_RED_CNTL_PARM, &st.redundancy, sizeof st.redundancy) < 0)
            std::fprintf(stderr, "SENSE_RED_CNTL_PARM failed \n");
        c.slot = pair_update(c.slot, st.redundancy.slot_a, st.redundancy.slot_b,
                             (c.identify.redundancy_role & ID_CTLR_ACTIVE) != 0);
        // pair_update may have returned a different slot, so the range is tested again before the
        // slot is used as an index.
        if (c.slot < 0 || c.slot >= ARRAY_SLOTS)
            return 1;
        if (entry != nullptr)
            entry->slot = static_cast<uint8_t>(c.slot);
    } else {
        c.redundancy_mode = 0;
    }
    // The first pass stops here, which fills the pair rows before a later pass asks is_standby.
    if (st.pass == 1)
        return 0;

    c.bus_aware = board_bus_aware(c.board_key);
    c.perf_capable = board_perf_capable(c.board_key);
    array_slot_state &s = st.slots[c.slot];
    // Cleared in each pass, so the posted write status is asked for again after a failure.
    s.accel_unavailable = false;

    if (s.reset_drives) {
        for (auto &d : s.drive)
            d.reset();
        s.reset_drives = false;
    }
    // Needs the identify reply and comes before the first use of drive_present, which relies on
    // the counts set here.
    set_geometry();
    for (unsigned d = 0; d < c.drive_count; ++d)
        if (drive_present(d) && !s.drive[d])
            s.drive[d] = std::make_unique<array_drive_data>();
    const bool standby = is_standby(c.slot) != 0;
    if (!standby) {
        read_drives(s);
        array_blink_countdown();
    }
    set_monitoring(s);

    if (logical_drives(s) != 0)
        return -1;

    if (c.low_byte() == 2 || c.bus_aware) {
        if (pass_command(RET_POSTED_WRITE_STAT, st.posted_write, sizeof st.posted_write) < 0) {
            say(stderr,
                "\nCan't return posted write status for device: %s, slot: %d\nThe Accel attributes for this device "
                "will not be monitored.\n",
                c.name.c_str(), c.slot);
            s.accel_unavailable = true;
        }
    }
    // The bus number travels as the block. update_phys takes the box text and box_present from
    // these replies; a bus that fails is reported and the others are still read.
    if (c.bus_aware)
        for (unsigned b = 0; b < c.bus_count; ++b)
            if (pass_command(SENSE_BUS_PARM, &st.bus_parm[b], sizeof st.bus_parm[b], 0, b) < 0)
                std::fprintf(stderr, "\nCan't sense bus parameter for device: %s, slot: %d, bus number: %d\n",
                             c.name.c_str(), c.slot, static_cast<int>(b));
    // Cleared for every controller, so a standby, for which the command is not sent, does not show
    // the bits of the controller before it.
    std::memset(&st.threshold_violations, 0, sizeof st.threshold_violations);
    if (!s.threshold_skip && !standby &&
        pass_command(RET_THRESH_VIOL, &st.threshold_violations, sizeof st.threshold_violations) < 0) {
        say(stderr,
            "\nCan't return threshold violation status, device: %s, slot: %d\nRun VARDEN Diagnostic Utility to stamp "
            "the drives.\n",
            c.name.c_str(), c.slot);
        s.threshold_skip = true;
    }
    return 0;
}

// Makes one pass. A controller that fails to identify ends it with -1: the controllers after it
// are not handled, and neither pass nor the stages move on.
int do_xra()
{
    array_state &st = *g_state;
    st.blink_countdown = true;
    // First pass: the process ends after clean-up when neither driver is loaded. The slot table
    // has to be loaded before the device loop, where pci_identity looks slots up in it.
    if (st.pass == 1) {
        if (!driver_loaded("vdnarray") && !driver_loaded("vrqif")) {
            std::fprintf(stderr, "both TRIAX2 ARRAY and VRQIF drivers are not loaded\n");
            array_cleanup_agent(xra_dir(), stsys_dir());
            std::exit(1);
        }
        first_pass_reset();
        PCIBiosLoadSlotTable();
        open_devices();
    }
    // Numbering and pair counting start over in each pass, so the same devices get the same
    // numbers; the pair rows keep their contents.
    st.sequential_slot = 0;
    st.pair_count = 0;

    for (int i = 0; i < ARRAY_DEVICES; ++i) {
        array_device &e = st.devices[i];
        if (e.descriptor < 0)
            continue;
        array_controller &c = cur();
        c.descriptor = e.descriptor;
        c.driver_type = e.driver_type;
        c.name = e.name;
        c.slot = e.slot;
        array_set_driver_type(e.driver_type);
        const int r = identify_controller();
        if (r < 0) {
            say(stderr, "\nController initialization failed, device: %s, slot: %d\n", c.name.c_str(), c.slot);
            return -1;
        }
        if (r > 0) {
            if (!g_left_out_told[i]) {
                g_left_out_told[i] = true;
                std::fprintf(stderr, "vsxarrayd: %s is in slot %d, outside slots 0 to %d; it is left out\n",
                             c.name.c_str(), c.slot, ARRAY_SLOTS - 1);
            }
            continue;
        }
        if (st.pass == 1)
            continue;
        array_slot_state &s = st.slots[c.slot];
        if (st.pass == 2 && c.perf_capable)
            start_performance(s);
        // The command is part of the condition and is sent in every pass while monitoring is on.
        // The flag tested after it holds back the repeated message, not the command.
        if (s.monitoring && c.perf_capable &&
            pass_command(RET_PERF_INFO, st.perf, sizeof st.perf, 0, RET_PERF_INFO_BLOCK) < 0 && !s.perf_read_reported) {
            s.perf_read_reported = true;
            say(stderr, "\nCan't read controller performance, device: %s, slot: %d\n", c.name.c_str(), c.slot);
        }
        object_steps(s);
    }

    // pass stops at 9. The increment gives 2 just after the first pass, which therefore leaves the
    // stages alone, and the object steps of the second pass see the starting values.
    if (st.pass < 9 && ++st.pass == 2)
        return 0;
    for (int b = 0; b < ARRAY_STAGES; ++b) {
        // These three stages are held at 0, while the others go up by one in each completed pass
        // and stay at 9.
        if (b == 4 || b == 5 || b == 6)
            st.stage[b] = 0;
        else if (st.stage[b] < 9)
            ++st.stage[b];
    }
    return 0;
}
