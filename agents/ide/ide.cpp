// vsxidemond, the IDE agent: its IDE controllers from "lspci -x", the
// disks and CD drives on hda to hdh, and on the integrated RAID controller
// the logical drives the IDE RAID driver (/dev/mr0) reports. The inventory
// is taken on the first poll; later polls compare the driver's logical
// drive and member states with the previous poll's and send traps 14004
// (a member disk's state) and 14005 (a logical drive's status).
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent.h"
#include "agent_obj.h"
#include "ide.h"
#include "pci_slots.h"
#include "platform.h"
#include "storage_agent.h"

namespace {

// These one-letter names keep the tables below readable. In each table a row's position is the
// item number passed to agent_set_int, agent_set_text and agent_set_raw, so moving or inserting a
// row renumbers every later item.
constexpr uint8_t N = ITEM_UNSIGNED;
constexpr uint8_t I = ITEM_SIGNED;
constexpr uint8_t S = ITEM_STRING;

const item_row kMibRows[] = {
    {"vdnIdeMibRevMajor", 4, N}, {"vdnIdeMibRevMinor", 4, N}, {"vdnIdeMibCondition", 4, N}};
// build_obj gets the sum of a table's lengths and its row count as literals, so a changed row
// means changing that call too. Here 4 + 4 + 50 + 8 + 4 gives the 70, with 5 rows, in
// make_controller.
const item_row kCntrlRows[] = {
    {"vdnIdeControllerIndex", 4, N}, {"vdnIdeControllerOverallCondition", 4, N}, {"vdnIdeControllerModel", 50, S},
    {"vdnIdeControllerFwRev", 8, S}, {"vdnIdeControllerSlot", 4, N}};
const item_row kDiskRows[] = {
    {"vdnIdeAtaDiskControllerIndex", 4, N}, {"vdnIdeAtaDiskIndex", 4, N}, {"vdnIdeAtaDiskModel", 18, S},
    {"vdnIdeAtaDiskFwRev", 9, S}, {"vdnIdeAtaDiskSerialNumber", 14, S}, {"vdnIdeAtaDiskStatus", 4, N},
    {"vdnIdeAtaDiskCondition", 4, N}, {"vdnIdeAtaDiskCapacity", 4, N}, {"vdnIdeAtaDiskSmartEnabled", 4, N},
    {"vdnIdeAtaDiskTransferMode", 4, N}, {"vdnIdeAtaDiskChannel", 4, N}, {"vdnIdeAtaDiskNumber", 4, N},
    {"vdnIdeAtaDiskLogicalDriveMember", 4, N}, {"vdnIdeAtaDiskIsSpare", 4, N}};
const item_row kLogdrvRows[] = {
    {"vdnIdeLogicalDriveControllerIndex", 4, N}, {"vdnIdeLogicalDriveIndex", 4, N},
    {"vdnIdeLogicalDriveRaidLevel", 4, N}, {"vdnIdeLogicalDriveCapacity", 4, N},
    {"vdnIdeLogicalDriveStatus", 4, N}, {"vdnIdeLogicalDriveCondition", 4, N},
    {"vdnIdeLogicalDriveDiskIds", 256, S}, {"vdnIdeLogicalDriveStripeSize", 4, N},
    {"vdnIdeLogicalDriveSpareIds", 256, S}, {"vdnIdeLogicalDriveRebuildingDisk", 4, N}};
const item_row kCdRows[] = {
    {"vdnIdeAtapiDeviceControllerIndex", 4, N}, {"vdnIdeAtapiDeviceIndex", 4, N},
    {"vdnIdeAtapiDeviceModel", 18, S}, {"vdnIdeAtapiDeviceFwRev", 9, S}, {"vdnIdeAtapiDeviceType", 4, N},
    {"vdnIdeAtapiDeviceTypeExtended", 4, N}, {"vdnIdeAtapiDeviceChannel", 4, N}, {"vdnIdeAtapiDeviceNumber", 4, N}};
const item_row kIdRows[] = {
    {"vdnIdeIdentIndex", 4, N}, {"vdnIdeIdentModel", 42, S}, {"vdnIdeIdentSerNum", 22, S},
    {"vdnIdeIdentFWVers", 10, S}, {"vdnIdeIdentCondition", 4, N}, {"vdnIdeIdentErrorNumber", 33, S},
    {"vdnIdeIdentType", 4, N}, {"vdnIdeIdentTypeExtended", 4, N}, {"vdnIdeIdentCondition2", 4, N},
    {"vdnIdeIdentStatus", 4, N}, {"vdnIdeIdentUltraAtaAvailability", 4, N}};
// The record sent with trap 14005. It has its own layout, mixing controller and logical drive
// items, so logdrv_trap builds a separate object for it and copies the values over.
const item_row kTrapRows[] = {
    {"vdnIdeControllerModel", 256, S}, {"vdnIdeControllerSlot", 4, I}, {"vdnIdeLogicalDriveControllerIndex", 4, I},
    {"vdnIdeLogicalDriveIndex", 4, I}, {"vdnIdeLogicalDriveStatus", 4, I}};

// The RAID controller as the driver describes it.
struct raid_controller {
    int32_t index = 0;
    std::string model = "AMI Controller";
    std::string firmware;
    int32_t slot = 0;
};

// Links a serial number to the numbers in a disk object's name. The RAID driver reports members by
// serial, and detect_changes uses these rows to find the disk object to update.
struct serial_row {
    int controller, index;
    std::string serial;
};

// Replaced on every poll by ide_read_controllers; controller number n is element n - 1.
std::vector<ide_ctlr_row> g_ctlrs;
bool g_raid_flag = false;   // /dev/mr0 opened last time
// Set by make_controller when it meets the RAID subsystem id and not cleared afterwards, so it is
// meaningful for a disk only once that disk's controller object has been made.
bool g_raid_mode = false;   // an integrated RAID controller holds a device
bool g_first_poll = true;
raid_controller g_raid;
// The driver's latest answers beside those of the previous poll. agent_poll copies latest to
// previous only after detect_changes has compared them.
mr_raid_info g_raid_info{}, g_prev_raid{};
mr_spare_pool g_spares{}, g_prev_spares{};
std::vector<serial_row> g_serials;
// Indexed by logical drive number minus 1; 0 means no object has been made for that drive.
int g_logdrv_ctlr[MR_MAX_LOGICAL] = {};  // the controller each logdrv object was made under
// Numbers the trap14005 records from 0; being 16 bits wide, it returns to 0 after 65535.
uint16_t g_trap_counter = 0;
int g_id_counter = 0;

// Gives a descriptor the caller must close, or a negative value when the device cannot be opened.
int open_mr0()
{
    return vsx::platform().open("/dev/mr0", O_RDONLY);
}

// One request into a scratch copy: the block changes only when it succeeds.
template <typename Block>
bool mr_request(int fd, unsigned long request, Block &block, const char *name)
{
    // The scratch starts as a copy, not as zeros, so fields the caller filled in beforehand, such
    // as the count in raid_inventory, reach the driver.
    Block scratch = block;
    if (vsx::platform().ioctl(fd, request, &scratch) < 0) {
        std::fprintf(stderr, "IOCTL %s error\n", name);
        return false;
    }
    block = scratch;
    return true;
}

// The slot of a function missing from the slot table, from the health
// driver's /proc/vdnpci: the table is refilled from it (the firmware's
// rows are gone for good), 0 when the file or the row is missing.
int vdnpci_load()
{
    // The table is emptied before the file is read, so after a failed read vdnpci_slot finds no
    // row and answers 0.
    pci_slot_clear();
    std::string text;
    if (!vsx::platform().read_file("/proc/vdnpci", text)) {
        std::fprintf(stderr, "vsxidemond: Varden health driver not properly installed.\n");
        return -1;
    }
    std::string notes;
    for (const ide_vdnpci_row &r : ide_parse_vdnpci(text, notes))
        if (!pci_slot_append({r.bus, r.device, r.function, r.slot}))
            break;  // the table holds 32 rows
    std::fputs(notes.c_str(), stderr);
    return 0;
}

int vdnpci_slot(int bus, int device)
{
    const pci_slot_row *rows = pci_slot_rows();
    // The function number is not compared: the first row with the same bus and device gives the
    // slot for all functions of that device.
    for (int i = 0; i < pci_slot_count(); ++i)
        if (rows[i].bus == bus && rows[i].device == device)
            return rows[i].slot;
    return 0;
}

// Passed to ide_parse_lspci as its slot lookup. The slot table as it stands is asked first; only a
// miss pays for the reload, whose result can be ignored because the second lookup answers 0 on an
// empty table.
int slot_of(int bus, int device)
{
    const int slot = PCIBiosSlotOf(bus, device);
    if (slot != PCI_SLOT_NONE)
        return slot;
    vdnpci_load();
    return vdnpci_slot(bus, device);
}

int ide_read_controllers()
{
    // agent_poll calls this before /dev/mr0 is opened again, so the flag handed to the parser is
    // the one from the previous poll, and false on the first.
    g_ctlrs = ide_parse_lspci(agent_command_output("lspci -x"), g_raid_flag, slot_of);
    return static_cast<int>(g_ctlrs.size());
}

// Refreshes the RAID blocks on polls after the first. If the device does not open or a request
// fails, the affected block keeps its last values, so detect_changes sees no difference there and
// sends no trap for it.
void ide_read_raid()
{
    const int fd = open_mr0();
    g_raid_flag = fd >= 0;
    if (fd < 0)
        return;
    if (mr_request(fd, IOC_GET_RAID_INFO, g_raid_info, "IOC_GET_RAID_INFO"))
        mr_request(fd, IOC_GET_SPAREPOOL, g_spares, "IOC_GET_SPAREPOOL");
    vsx::platform().close(fd);
}

// Every member entry of the logical drives in order, then the spares.
template <typename Fn>
const mr_drive_entry *first_entry(Fn match)
{
    // Members are searched before spares, so a member entry wins when both match. The pointer
    // returned points into the global blocks, which a later poll overwrites, so use it at once and
    // do not keep it.
    for (int i = 0; i < ide_count(g_raid_info.count); ++i) {
        const mr_logical_drive &ld = g_raid_info.drive[i];
        for (int j = 0; j < ide_count(ld.members); ++j)
            if (match(ld.member[j]))
                return &ld.member[j];
    }
    for (int i = 0; i < ide_count(g_spares.count); ++i)
        if (match(g_spares.spare[i]))
            return &g_spares.spare[i];
    return nullptr;
}

bool smart_set(int index)
{
    const mr_drive_entry *e = first_entry([&](const mr_drive_entry &d) { return ide_drive_number(d.position) == index; });
    // A drive the RAID driver does not list counts as not set, which the callers publish as 3.
    return e != nullptr && e->smart != 0;
}

bool is_spare(int index)
{
    for (int i = 0; i < ide_count(g_spares.count); ++i)
        if (ide_drive_number(g_spares.spare[i].position) == index)
            return true;
    return false;
}

// A file that cannot be read gives an empty string, so the callers hand the parsers empty text and
// need no error path of their own.
std::string proc_ide(char letter, const char *file)
{
    std::string text;
    const std::string path = std::string("/proc/ide/hd") + letter + "/" + file;
    if (!vsx::platform().read_file(path.c_str(), text))
        return "";
    return text;
}

// A failed identity request ends the agent, its objects removed and the
// peer told, with the request's result as exit status.
[[noreturn]] void identity_failed(int result)
{
    // Objects are removed before the agent unregisters, and nothing after std::exit runs. A result
    // of -1 is seen by the parent process as exit status 255, since only the low 8 bits are kept.
    std::fprintf(stderr, "HDIO_GET_IDENTITY failed: status = %d\n", result);
    cleanup_agent();
    unregister_agent();
    std::exit(result);
}

// Fills the identity, status and transfer mode items from one of two sources: the kernel's
// identity request on the disk's own node, or, in RAID mode, the driver's entry for the disk. It
// sets items only; make_disk writes the object.
void disk_identity(obj_rec *o, char letter, int ctlr, int index)
{
    if (!g_raid_mode) {
        const std::string node = std::string("/dev/hd") + letter;
        // Status and condition are set before the open, so a disk whose node cannot be opened
        // still publishes both as 2.
        agent_set_int(o, 5, 2);
        agent_set_int(o, 6, 2);
        const int fd = vsx::platform().open(node.c_str(), O_RDONLY);
        if (fd < 0)
            return;
        uint8_t id[IDE_IDENTITY_BYTES] = {};
        const int r = vsx::platform().ioctl(fd, HDIO_GET_IDENTITY, id);
        // Closed before the result is tested, so the descriptor is released on the failure path
        // too.
        vsx::platform().close(fd);
        if (r < 0)
            identity_failed(r);
        // Offsets are bytes into the ATA identity block, whose fields are counted in 16-bit words:
        // the serial number at word 10 is byte 20, the firmware at word 23 is byte 46, the model
        // at word 27 is byte 54.
        const struct {
            uint16_t item;
            size_t from, n;
            const char *null_message;
        } texts[] = {{4, 20, 20, "drive serial number is null\n"},
                     {3, 46, 8, "drive firmware rev is null\n"},
                     {2, 54, 40, "drive model is null\n"}};
        for (const auto &t : texts) {
            const std::string v = ide_text(reinterpret_cast<const char *>(id) + t.from, t.n);
            if (v.empty())
                std::fputs(t.null_message, stderr);
            else
                agent_set_text(o, t.item, v.c_str());
        }
        uint16_t words[256];
        // Each word is put together low byte first, whatever the host's byte order: bytes 0x34
        // 0x12 give 0x1234. The last word reads byte 511, so the identity buffer must hold at
        // least 512 bytes.
        for (int w = 0; w < 256; ++w)
            words[w] = static_cast<uint16_t>(id[2 * w] | id[2 * w + 1] << 8);
        agent_set_int(o, 9, ide_transfer_mode(words));
        return;
    }
    const mr_drive_entry *e = first_entry([&](const mr_drive_entry &d) {
        // The driver counts controllers from 0 and the objects from 1, so the driver's controller
        // 0 is matched with ctlr 1.
        return d.controller + 1 == ctlr && ide_drive_number(d.position) == index;
    });
    if (e == nullptr)
        return;
    agent_set_text(o, 2, ide_text(e->model, sizeof e->model).c_str());
    agent_set_text(o, 3, ide_text(e->firmware, sizeof e->firmware).c_str());
    agent_set_text(o, 4, ide_text(e->serial, sizeof e->serial).c_str());
    // The driver's mode is published two higher, so 0 becomes 2; widening it first keeps the
    // addition from overflowing.
    agent_set_int(o, 9, static_cast<int64_t>(e->transfer_mode) + 2);
    const int32_t status = ide_disk_status(e->state);
    agent_set_int(o, 5, status);
    agent_set_int(o, 6, ide_disk_condition(status));
}

// Called for every disk and CD drive, but builds only once per controller: hda and hdb both ask
// for controller 1 and the second call returns at the lookup. A controller without a device gets
// no object.
void make_controller(int ctlr)
{
    const std::string name = agent_obj_name("cntrl", ctlr);
    if (agent_obj_find(name) != nullptr)
        return;
    obj_rec *o = build_obj(70, 5, 1, name.c_str(), kCntrlRows);
    if (o == nullptr)
        return;
    // With fewer controllers parsed than the drive letters imply, a default row is used instead of
    // reading past the vector. With one row and ctlr 2, the test 1 < 1 fails.
    const ide_ctlr_row row = ctlr - 1 < static_cast<int>(g_ctlrs.size()) ? g_ctlrs[ctlr - 1] : ide_ctlr_row{};
    const char *model = "Standard IDE Controller";
    std::string firmware;
    switch (row.subsystem) {
    case 0x588E0045:
        model = "Varden ATA/100 IDE Controller";
        firmware = "v 02";
        break;
    case 0x588E005D:
        model = "Integrated Ultra ATA/100 IDE Controller";
        break;
    case IDE_RAID_SUBSYSTEM:
        model = "Integrated Ultra ATA/100 IDE Controller";
        g_raid_mode = true;
        // The firmware text was stored by raid_inventory, which therefore has to run before the
        // first disk is handled.
        if (g_raid_flag)
            firmware = g_raid.firmware;
        break;
    default:
        break;
    }
    agent_set_int(o, 0, ctlr);
    agent_set_int(o, 1, 2);
    agent_set_text(o, 2, model);
    agent_set_text(o, 3, firmware.c_str());
    agent_set_int(o, 4, row.slot);
    agent_obj_write(o);
}

// Runs after each disk in RAID mode, so existing objects are skipped. The spare list is the same
// for every logical drive and is built once, ahead of the loop.
void make_logical_drives(int ctlr)
{
    std::string spares;
    // Each drive number becomes one raw byte, not a digit: spares 3 and 4 give the bytes 0x03
    // 0x04. That is why the lists are stored with agent_set_raw and an explicit length.
    for (int i = 0; i < ide_count(g_spares.count); ++i)
        spares += static_cast<char>(ide_drive_number(g_spares.spare[i].position));
    for (int l = 1; l <= ide_count(g_raid_info.count); ++l) {
        const std::string name = agent_obj_name("logdrv", ctlr, l);
        if (agent_obj_find(name) != nullptr)
            continue;
        obj_rec *o = build_obj(544, 10, 2, name.c_str(), kLogdrvRows);
        if (o == nullptr)
            continue;
        // Only the first controller is recorded, and logdrv_trap later looks the object up under
        // that number.
        if (g_logdrv_ctlr[l - 1] == 0)
            g_logdrv_ctlr[l - 1] = ctlr;
        const mr_logical_drive &ld = g_raid_info.drive[l - 1];
        std::string ids;
        for (int j = 0; j < ide_count(ld.members); ++j)
            ids += static_cast<char>(ide_drive_number(ld.member[j].position));
        agent_set_int(o, 0, ctlr);
        agent_set_int(o, 1, l);
        // Published one higher than the driver's level, so level 0 becomes 1.
        agent_set_int(o, 2, static_cast<int64_t>(ld.level) + 1);
        agent_set_int(o, 3, ld.capacity >> 1);
        // A new object has no earlier status or condition, so 0 is passed for both; logdrv_trap
        // passes the published values instead.
        const int32_t status = ide_logdrv_status(ld.status, 0);
        agent_set_int(o, 4, status);
        agent_set_int(o, 5, ide_logdrv_condition(status, 0));
        agent_set_raw(o, 6, ids.data(), ids.size());
        agent_set_int(o, 7, ld.stripe >> 1);
        agent_set_raw(o, 8, spares.data(), spares.size());
        agent_set_int(o, 9, -1);
        agent_obj_write(o);
    }
}

void make_disk(char letter, int ctlr, int index, int channel, int number)
{
    const std::string serial = ide_identify_serial(proc_ide(letter, "identify"));
    // Must come before the tests of g_raid_mode below, because making the controller object is
    // what sets that flag.
    make_controller(ctlr);
    obj_rec *o = build_obj(85, 14, 2, agent_obj_name("disk", ctlr, index).c_str(), kDiskRows);
    if (o != nullptr) {
        agent_set_int(o, 0, ctlr);
        agent_set_int(o, 1, index);
        agent_set_int(o, 7, ide_capacity_mb(proc_ide(letter, "capacity")));
        // With a RAID controller whose driver did not open, there is no source for these items,
        // and the object carries only its two numbers and the capacity.
        if (!g_raid_mode || g_raid_flag) {
            disk_identity(o, letter, ctlr, index);
            agent_set_int(o, 8, smart_set(index) ? 2 : 3);
            agent_set_int(o, 10, channel);
            agent_set_int(o, 11, number);
            // Items 12 and 13 are opposites, with 2 for yes and 3 for no: a spare gets 3 and 2,
            // any other disk 2 and 3.
            agent_set_int(o, 12, is_spare(index) ? 3 : 2);
            agent_set_int(o, 13, is_spare(index) ? 2 : 3);
        }
        agent_obj_write(o);
    }
    // The serial is kept even when the object could not be built. Once the list is full, further
    // disks still get objects, but detect_changes cannot match them.
    if (g_serials.size() < IDE_MAX_SERIALS)
        g_serials.push_back({ctlr, index, serial});
    if (g_raid_mode)
        make_logical_drives(ctlr);
}

void make_cd(char letter, int ctlr, int index, int channel, int number)
{
    std::string firmware, model;
    ide_cd_identity(proc_ide(letter, "identify"), firmware, model);
    make_controller(ctlr);
    if (obj_rec *o = build_obj(51, 8, 2, agent_obj_name("cd", ctlr, index).c_str(), kCdRows)) {
        // Listed by item number so the loop index serves as the item. Places 2 and 3 only hold the
        // position of the two texts, which are set separately below.
        const int32_t values[] = {ctlr, index, 0, 0, 7, 1, channel, number};
        for (uint16_t i = 0; i < std::size(values); ++i)
            if (i != 2 && i != 3)
                agent_set_int(o, i, values[i]);
        agent_set_text(o, 2, model.c_str());
        agent_set_text(o, 3, firmware.c_str());
        agent_obj_write(o);
    }
    // Each CD drive also gets an identity object, numbered from 1 across both controllers. The
    // counter moves on even when the build fails, so numbers may have gaps.
    if (obj_rec *o = build_obj(135, 11, 1, agent_obj_name("id", ++g_id_counter).c_str(), kIdRows)) {
        const int32_t values[] = {index, 0, 0, 0, 2, 0, 7, 1, 2, 2, 1};
        // The type test passes over the text rows 1, 2, 3 and 5, so their zeros in the list are
        // never stored. Rows 1 and 3 are set below; 2 and 5 stay as build_obj left them.
        for (uint16_t i = 0; i < std::size(values); ++i)
            if (kIdRows[i].type == N)
                agent_set_int(o, i, values[i]);
        agent_set_text(o, 1, model.c_str());
        agent_set_text(o, 3, firmware.c_str());
        agent_obj_write(o);
    }
}

void print_raid()
{
    for (int i = 0; i < ide_count(g_raid_info.count); ++i) {
        const mr_logical_drive &ld = g_raid_info.drive[i];
        std::fprintf(stderr, "Log Drive Status = %d\n", static_cast<int>(ld.status));
        std::fprintf(stderr, "Drive count  = %d\n", static_cast<int>(ld.members));
        std::fprintf(stderr, "array ID  = %d\n", static_cast<int>(ld.array_id));
        for (int j = 0; j < ide_count(ld.members); ++j)
            std::fprintf(stderr, "controller id %d channel id %d\n", ld.member[j].controller, ld.member[j].position);
    }
}

// The RAID driver's part of the inventory; false ends the inventory.
bool raid_inventory(int fd)
{
    mr_controller_info info{};
    info.count = 4;
    if (!mr_request(fd, IOC_GET_CONTROLLER_INFO, info, "IOC_GET_CONTROLLER_INFO"))
        return false;
    // Records are read up to the first one not present. There is a single g_raid, so with several
    // present the last one's number and firmware remain.
    for (const mr_controller_record &r : info.ctlr) {
        if (r.present == 0)
            break;
        g_raid.index = r.number + 1;
        g_raid.firmware = ide_firmware_text(r.firmware);
        g_raid.slot = 0;
    }
    if (!mr_request(fd, IOC_GET_RAID_INFO, g_raid_info, "IOC_GET_RAID_INFO"))
        return false;
    print_raid();
    if (!mr_request(fd, IOC_GET_SPAREPOOL, g_spares, "IOC_GET_SPAREPOOL"))
        return false;
    for (int i = 0; i < ide_count(g_spares.count); ++i)
        std::fprintf(stderr, "psare controller id %d channel id %d\n", g_spares.spare[i].controller,
                     g_spares.spare[i].position);
    return true;
}

// Runs on the first poll only. The RAID blocks are read before the drive letters are walked,
// because the disk, controller and logical drive objects all take values from them.
void inventory()
{
    const int fd = open_mr0();
    g_raid_flag = fd >= 0;
    if (fd >= 0) {
        const bool done = raid_inventory(fd);
        vsx::platform().close(fd);
        // A failed RAID request ends the inventory before any drive letter is looked at, so no
        // controller, disk or CD object is made.
        if (!done)
            return;
        // Sets the baseline, so the second poll compares against the states published here rather
        // than against zeros.
        g_prev_raid = g_raid_info;
        g_prev_spares = g_spares;
    }
    for (int k = 0; k < 8; ++k) {
        const char letter = static_cast<char>('a' + k);
        std::string media;
        if (!vsx::platform().read_file((std::string("/proc/ide/hd") + letter + "/media").c_str(), media))
            continue;
        media = media.substr(0, 511);
        // Numbers follow from the letter alone, so a missing drive leaves a gap. For hdf, k is 5:
        // controller 2, index 2, channel 2, number 3. For hdc, k is 2: controller 1, index 3,
        // channel 3, number 2.
        const int ctlr = k < 4 ? 1 : 2, index = k % 4 + 1;
        const int channel = index <= 2 ? 2 : 3, number = index % 2 == 1 ? 2 : 3;
        if (media.find("disk") != std::string::npos)
            make_disk(letter, ctlr, index, channel, number);
        else if (media.find("cdrom") != std::string::npos)
            make_cd(letter, ctlr, index, channel, number);
    }
}

void missing(const std::string &name)
{
    std::fprintf(stderr, "can't find obj, path = ide/%s\n", name.c_str());
}

// Updates and writes the disk object first, then sends the trap, so the items sent carry the new
// status. smart_set already sees this poll's data, because ide_read_raid ran before.
void disk_trap(int ctlr, int index, uint32_t state)
{
    const std::string name = agent_obj_name("disk", ctlr, index);
    obj_rec *o = agent_obj_find(name);
    if (o == nullptr) {
        missing(name);
        return;
    }
    const int32_t status = ide_disk_status(state);
    agent_set_int(o, 5, status);
    agent_set_int(o, 6, ide_disk_condition(status));
    agent_set_int(o, 8, smart_set(index) ? 2 : 3);
    agent_obj_write(o);
    // Item numbers from kDiskRows: the identifying items, the status, and the channel and number.
    // The count passed to send_trap must match this list.
    static const int32_t items[] = {0, 1, 2, 3, 4, 5, 10, 11};
    send_trap(o, items, 8, "ATA Disk Status Changes\n", 14004);
}

void logdrv_trap(int number, uint32_t status)
{
    // A drive with no recorded controller is looked up under controller 1.
    const int ctlr = g_logdrv_ctlr[number - 1] != 0 ? g_logdrv_ctlr[number - 1] : 1;
    const std::string name = agent_obj_name("logdrv", ctlr, number);
    obj_rec *o = agent_obj_find(name);
    if (o == nullptr) {
        missing(name);
        return;
    }
    // The old status is read from item 4 as an input before the next line overwrites it; the
    // condition on item 5 is worked out the same way.
    const int32_t s = ide_logdrv_status(status, agent_get_int(o, 4));
    agent_set_int(o, 4, s);
    agent_set_int(o, 5, ide_logdrv_condition(s, agent_get_int(o, 5)));
    agent_obj_write(o);
    const std::string record = agent_obj_name("trap14005", g_trap_counter++);
    obj_rec *t = build_unlisted_obj(272, 5, record.c_str(), kTrapRows);
    // By now the logical drive object already holds the new status, so a failure here loses only
    // the trap; agent_poll then moves the baseline on and the change is not reported again.
    if (t == nullptr) {
        std::printf("can't create trap obj  path=%s/%s\n", agent_sub_dir().c_str(), record.c_str());
        std::fflush(stdout);
        return;
    }
    agent_set_text(t, 0, g_raid.model.c_str());
    agent_set_int(t, 1, g_raid.slot);
    agent_set_int(t, 2, agent_get_int(o, 0));
    agent_set_int(t, 3, agent_get_int(o, 1));
    agent_set_int(t, 4, agent_get_int(o, 4));
    agent_obj_write(t);
    static const int32_t items[] = {0, 1, 2, 3, 4};
    send_trap(t, items, 5, "IDE Logical Drive Status Changes\n", 14005);
    // The record is needed only for this trap and is released once sent.
    free_obj(t);
}

void detect_changes()
{
    for (int i = 0; i < ide_count(g_raid_info.count); ++i) {
        // Drives and members are compared by position, so entry i, j is taken to be the same slot
        // in both polls.
        const mr_logical_drive &now = g_raid_info.drive[i], &before = g_prev_raid.drive[i];
        if (now.status != before.status)
            logdrv_trap(i + 1, now.status);
        for (int j = 0; j < ide_count(now.members); ++j) {
            const mr_drive_entry &m = now.member[j];
            if (m.state == before.member[j].state)
                continue;
            const std::string key = ide_serial_key(m.serial, sizeof m.serial);
            // An empty key would equal the row of a disk whose serial number could not be read,
            // and the trap would name the wrong disk.
            if (key.empty())
                continue;
            // There is no break: every disk recorded with this serial gets its own update and
            // trap.
            for (const serial_row &r : g_serials)
                if (r.serial == key)
                    disk_trap(r.controller, r.index, m.state);
        }
    }
}

}  // namespace

int agent_start()
{
    vsx::platform().sleep(15);
    // Has to be loaded before the first poll, since slot_of consults this table while the
    // controllers are parsed.
    PCIBiosLoadSlotTable();
    obj_rec *mib = build_obj(12, 3, 0, "mib", kMibRows);
    agent_set_int(mib, 0, 1);
    agent_set_int(mib, 1, 4);
    agent_set_int(mib, 2, 1);
    agent_obj_write(mib);
    return 0;
}

// Controllers are read on every poll, before the RAID data. The first poll builds the objects;
// later ones refresh, compare and then move the baseline, in that order, so each change is
// reported on one poll only.
int agent_poll()
{
    ide_read_controllers();
    if (g_first_poll) {
        inventory();
    } else {
        ide_read_raid();
        detect_changes();
        g_prev_raid = g_raid_info;
        g_prev_spares = g_spares;
    }
    g_first_poll = false;
    return 0;
}
