// The SCSI agent vsxscsimond's work: start-up and discovery, the disk and
// tape records and their objects, and the poll with its condition roll-up.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent_obj.h"
#include "pci_slots.h"
#include "platform.h"
#include "scsi.h"
#include "scsi_cmd.h"
#include "storage_agent.h"

namespace {

constexpr uint8_t N = ITEM_UNSIGNED;
constexpr uint8_t S = ITEM_STRING;

// The position of a row is its item number, and the fill functions address items by bare numbers,
// so inserting or moving a row means renumbering them. The lengths are added up to item offsets in
// build_obj; the size and count passed to make have to follow any change here. These three rows of
// 4 bytes make the 12 of the mib object.
const item_row kMibRows[] = {
    {"vdnScsiMibRevMajor", 4, N}, {"vdnScsiMibRevMinor", 4, N}, {"vdnScsiMibCondition", 4, N}};
const item_row kHaRows[] = {
    {"vdnScsiCntlrIndex", 4, N}, {"vdnScsiCntlrBusIndex", 4, N}, {"vdnScsiCntlrModel", 4, N},
    {"vdnScsiCntlrSlot", 4, N}, {"vdnScsiCntlrStatus", 4, N}, {"vdnScsiCntlrHardResets", 4, N},
    {"vdnScsiCntlrSoftResets", 4, N}, {"vdnScsiCntlrTimeouts", 4, N}, {"vdnScsiCntlrBaseIOAddr", 4, N},
    {"vdnScsiCntlrCondition", 4, N}, {"vdnScsiCntlrBusWidth", 4, N}, {"vdnScsiCntlrFWVers", 6, S},
    {"vdnScsiCntlrSWVers", 6, S}, {"vdnScsiCntlrSerialNum", 17, S}, {"vdnScsiCntlrModelExtended", 17, S},
    {"vdnScsiCdDrvCntlrIndex", 4, N}, {"vdnScsiCdDrvBusIndex", 4, N}, {"vdnScsiCdDrvScsiIdIndex", 4, N}};
const item_row kHdRows[] = {
    {"vdnScsiPhyDrvCntlrIndex", 4, N}, {"vdnScsiPhyDrvBusIndex", 4, N}, {"vdnScsiPhyDrvIndex", 4, N},
    {"vdnScsiPhyDrvModel", 18, S}, {"vdnScsiPhyDrvFWRev", 9, S}, {"vdnScsiPhyDrvVendor", 10, S},
    {"vdnScsiPhyDrvSize", 4, N}, {"vdnScsiPhyDrvScsiID", 4, N}, {"vdnScsiPhyDrvStatus", 4, N},
    {"vdnScsiPhyDrvServiceHours", 4, N}, {"vdnScsiPhyDrvHighReadSectors", 4, N},
    {"vdnScsiPhyDrvLowReadSectors", 4, N}, {"vdnScsiPhyDrvHighWriteSectors", 4, N},
    {"vdnScsiPhyDrvLowWriteSectors", 4, N}, {"vdnScsiPhyDrvHardReadErrs", 4, N},
    {"vdnScsiPhyDrvHardWriteErrs", 4, N}, {"vdnScsiPhyDrvEccCorrReads", 4, N},
    {"vdnScsiPhyDrvRecvReadErrs", 4, N}, {"vdnScsiPhyDrvRecvWriteErrs", 4, N}, {"vdnScsiPhyDrvSeekErrs", 4, N},
    {"vdnScsiPhyDrvSpinupTime", 4, N}, {"vdnScsiPhyDrvUsedReallocs", 4, N}, {"vdnScsiPhyDrvTimeouts", 4, N},
    {"vdnScsiPhyDrvPostErrs", 4, N}, {"vdnScsiPhyDrvPostErrCode", 4, N}, {"vdnScsiPhyDrvCondition", 4, N},
    {"vdnScsiPhyDrvFuncTest1", 4, N}, {"vdnScsiPhyDrvFuncTest2", 4, N}, {"vdnScsiPhyDrvStatsPreserved", 4, N},
    {"vdnScsiPhyDrvSerialNum", 14, S}, {"vdnScsiPhyDrvLocation", 4, N}, {"vdnScsiPhyDrvParent", 4, N},
    {"vdnScsiPhyDrvSectorSize", 4, N}, {"vdnScsiPhyDrvHotPlug", 4, N}, {"vdnScsiPhyDrvPlacement", 4, N},
    {"vdnScsiPhyDrvPreFailMonitoring", 4, N}};
const item_row kIdRows[] = {
    {"vdnScsiTargetCntlrIndex", 4, N}, {"vdnScsiTargetBusIndex", 4, N}, {"vdnScsiTargetScsiIdIndex", 4, N},
    {"vdnScsiTargetType", 4, N}, {"vdnScsiTargetParityErrs", 4, N}, {"vdnScsiTargetPhaseErrs", 4, N},
    {"vdnScsiTargetSelectTimeouts", 4, N}, {"vdnScsiTargetMsgRejects", 4, N}, {"vdnScsiTargetLocation", 4, N},
    {"vdnScsiTargetNegSpeed", 4, N}, {"vdnScsiTargetPhysWidth", 4, N}, {"vdnScsiTargetNegWidth", 4, N},
    {"vdnScsiTargetTypeExtended", 4, N}, {"vdnScsiTargetModel", 18, S}, {"vdnScsiTargetFWRev", 9, S},
    {"vdnScsiTargetVendor", 10, S}};
const item_row kTapeRows[] = {
    {"vdnTapePhyDrvCntlrIndex", 4, N}, {"vdnTapePhyDrvBusIndex", 4, N}, {"vdnTapePhyDrvScsiIdIndex", 4, N},
    {"vdnTapePhyDrvLunIndex", 4, N}, {"vdnTapePhyDrvType", 4, N}, {"vdnTapePhyDrvCondition", 4, N},
    {"vdnTapePhyDrvMagSize", 4, N}, {"vdnTapePhyDrvSerialNumber", 64, S}, {"vdnTapePhyDrvCleanReq", 4, N},
    {"vdnTapePhyDrvCleanTapeRepl", 4, N}, {"vdnTapePhyDrvFwSubtype", 4, N}, {"vdnTapePhyDrvName", 128, S},
    {"vdnTapePhyDrvCleanTapeCount", 4, N}, {"vdnTapePhyDrvFwRev", 8, S}, {"vdnTapePhyDrvStatus", 4, N},
    {"vdnTapePhyDrvHotPlug", 4, N}, {"vdnTapePhyDrvPlacement", 4, N}};
const item_row kTapeCounterRows[] = {
    {"vdnTapeCountersCntlrIndex", 4, N}, {"vdnTapeCountersBusIndex", 4, N},
    {"vdnTapeCountersScsiIdIndex", 4, N}, {"vdnTapeCountersLunIndex", 4, N},
    {"vdnTapeCountersReWrites", 4, N}, {"vdnTapeCountersReReads", 4, N},
    {"vdnTapeCountersTotalErrors", 4, N}, {"vdnTapeCountersTotalUncorrectable", 4, N},
    {"vdnTapeCountersTotalBytes", 4, N}};

// The adapters with their disks, tapes and object pointers. scsi_start fills the list; afterwards
// the poll only changes the records in it, so the set of devices is fixed at start-up.
std::vector<scsi_ctlr> g_ctlrs;
std::vector<scsi_node> g_nodes;
std::time_t g_start = 0;
// One counter serves all disks, so they report the same service hours, counted from g_start.
service_hours g_hours;
// 1 for each node that could be opened at start-up, even if no record came of it. The poll opens
// only marked nodes.
uint8_t g_disk_marks[SCSI_DISK_NODES] = {};
uint8_t g_tape_marks[SCSI_TAPE_NODES] = {};
obj_rec *g_mib = nullptr;

// Must spell the name as parse_proc_scsi does, because node_of finds the listing entry by
// comparing the two strings.
std::string disk_node(int i)
{
    return std::string("/dev/sd") + static_cast<char>('a' + i);
}
// Used only for the lookup in the listing, which names tapes /dev/stN; the drive itself is opened
// as /dev/nstN.
std::string tape_node(int i)
{
    return "/dev/st" + std::to_string(i);
}
// Tapes are opened through their no-rewind node without waiting for a
// medium: a poll must not rewind a tape under a backup, and an empty drive
// still answers.
int open_tape(int i)
{
    return vsx::platform().open(("/dev/nst" + std::to_string(i)).c_str(), O_RDONLY | O_NONBLOCK);
}

const scsi_node *node_of(const std::string &device)
{
    for (const scsi_node &n : g_nodes)
        if (n.device == device)
            return &n;
    return nullptr;
}

// Gives the first adapter with this host name, or null when name_hosts gave the name to none. The
// pointer leads into g_ctlrs and holds only as long as that vector is not resized.
scsi_ctlr *ctlr_of(const std::string &host)
{
    for (scsi_ctlr &c : g_ctlrs)
        if (c.host == host)
            return &c;
    return nullptr;
}

// The lines of a command's output.
std::vector<std::string> command_lines(const std::string &command)
{
    // Characters beyond the 127th of a line are dropped, not carried into a further line as
    // parse_lspci does. Blank lines are kept as empty strings, so callers that count or read
    // entries skip them.
    std::vector<std::string> out;
    const std::string text = agent_command_output(command);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, std::min<size_t>(end - at, 127)));
        at = end + 1;
    }
    return out;
}

// "scsi" and the host number a driver listing line starts with.
std::string host_name(const std::string &line)
{
    size_t n = 0;
    while (n < line.size() && n < 6 && line[n] >= '0' && line[n] <= '9')
        ++n;
    // "10" gives "scsi10", the form of the Host lines in /proc/scsi/scsi, which ctlr_of relies on.
    // A line without a leading digit gives "scsi" and its first character.
    return "scsi" + (n > 0 ? line.substr(0, n) : line.substr(0, 1));
}

// Finds out which host number the kernel gave to each adapter and stores it in the table row. For
// the ncr53c8xx and sym53c8xx drivers the link is the I/O base address; for aic7xxx it is the PCI
// location printed in the driver's own host file.
void name_hosts(std::vector<scsi_pci_entry> &table)
{
    std::string driver;
    for (const std::string &line : command_lines("ls /proc/scsi")) {
        driver.clear();
        for (const char *d : {"ncr53c8xx", "sym53c8xx", "aic7xxx"})
            if (line.find(d) != std::string::npos) {
                driver = d;
                break;
            }
        if (driver.empty())
            continue;
        if (driver != "aic7xxx") {
            std::vector<uint32_t> ports;
            for (const std::string &p : command_lines("cat /proc/ioports")) {
                if (p.find(driver) == std::string::npos || ports.size() >= SCSI_MAX_PORTS)
                    continue;
                unsigned a = 0;
                if (std::sscanf(p.c_str(), " %x-", &a) == 1)
                    ports.push_back(a);
            }
            // The k-th host listed is paired with the k-th port range of the driver. With ranges
            // at 0xE400 and 0xE800 and hosts 0 and 1, the adapter whose io_base is 0xE800 becomes
            // scsi1. k also advances when no adapter matches, which keeps the later pairs aligned.
            size_t k = 0;
            for (const std::string &l : command_lines("ls /proc/scsi/" + driver)) {
                if (l.empty())
                    continue;
                if (k < ports.size())
                    for (scsi_pci_entry &e : table)
                        if (e.io_base == ports[k]) {
                            e.host = host_name(l);
                            break;
                        }
                ++k;
            }
        } else {
            for (const std::string &l : command_lines("ls /proc/scsi/aic7xxx")) {
                if (l.empty())
                    continue;
                const std::string host = host_name(l);
                // 15 stands for "location not found": parse_lspci masks the function to 0 to 7, so
                // 15/15/15 matches no row and the fallback below takes over.
                unsigned b = 15, d = 15, f = 15;
                for (const std::string &t : command_lines("cat /proc/scsi/aic7xxx/" + host.substr(4))) {
                    const size_t at = t.find("PCI");
                    if (at == std::string::npos)
                        continue;
                    // A partial match may already have overwritten b or d, so all three are set
                    // back. Only the first line holding "PCI" is considered, whether it parses or
                    // not.
                    if (std::sscanf(t.c_str() + at, "PCI %x/%x/%x", &b, &d, &f) != 3)
                        b = d = f = 15;
                    break;
                }
                scsi_pci_entry *row = nullptr;
                for (scsi_pci_entry &e : table)
                    if (e.bus == b && e.device == d && e.function == f) {
                        row = &e;
                        break;
                    }
                // Without a row at that location, the host goes to the first adapter that has no
                // host name yet.
                if (row == nullptr)
                    for (scsi_pci_entry &e : table)
                        if (e.host.find("scsi") == std::string::npos) {
                            row = &e;
                            break;
                        }
                if (row != nullptr)
                    row->host = host;
            }
        }
    }
}

// Tries every disk node, going on past those that do not open, and adds a record to the adapter
// the disk hangs on. A disk is recorded only if it returns a serial number, stands in the kernel's
// listing and its host belongs to a known adapter.
void scan_disks()
{
    std::memset(g_disk_marks, 0, sizeof g_disk_marks);
    for (int i = 0; i < SCSI_DISK_NODES; ++i) {
        const std::string node = disk_node(i);
        const int fd = vsx::platform().open(node.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        g_disk_marks[i] = 1;
        // The command functions take no descriptor, so scsi_fd has to be set before the first of
        // them and reset once the node is closed.
        scsi_fd = fd;
        char serial[17] = {};
        const scsi_node *rec = read_serial(serial) == 0 ? node_of(node) : nullptr;
        if (rec != nullptr) {
            scsi_identity ident{};
            do_inquiry(ident);
            // The serial number is the key by which the poll recognises the disk. If this second
            // read fails, the disk is still recorded, with an empty serial.
            if (read_serial(serial) != 0) {
                std::fprintf(stderr, " read serial number failed for %s\n", node.c_str());
                serial[0] = '\0';
            }
            scsi_disk d;
            read_capacity(d.size);
            read_prefail(d.prefail);
            // The SCSI id is not set here; give_ids supplies it from the listing once all disks
            // are known.
            if (scsi_ctlr *c = ctlr_of(rec->host)) {
                d.model = ident.product;
                d.rev = ident.rev;
                d.vendor = ident.vendor;
                d.serial = serial;
                c->disks.push_back(d);
            }
        }
        vsx::platform().close(fd);
        scsi_fd = -1;
    }
}

// Works like scan_disks, but ends at the first node that does not open, so higher numbers are
// neither tried nor marked. Type, condition and counters are read here once, while the drive is
// open.
void scan_tapes()
{
    std::memset(g_tape_marks, 0, sizeof g_tape_marks);
    for (int i = 0; i < SCSI_TAPE_NODES; ++i) {
        const int fd = open_tape(i);
        if (fd < 0)
            break;
        g_tape_marks[i] = 1;
        scsi_fd = fd;
        char serial[17] = {};
        const scsi_node *rec = read_serial(serial) == 0 ? node_of(tape_node(i)) : nullptr;
        if (rec != nullptr) {
            scsi_identity ident{};
            do_inquiry(ident);
            if (scsi_ctlr *c = ctlr_of(rec->host)) {
                scsi_tape t;
                t.serial = std::string(serial).substr(0, 16);
                t.fw_rev = ident.rev;
                t.vendor = ident.vendor;
                std::memcpy(t.name, ident.name, 24);
                t.type = scsi_tape_type(ident.product, t.name);
                // A tape takes its id and LUN straight from the listing entry of its node, so
                // give_ids has nothing to do for tapes.
                t.scsi_id = rec->id;
                t.lun = rec->lun;
                read_tape_condition(t.condition, t.clean_repl, t.clean_req);
                // Status starts out equal to the condition the drive reports; the poll later moves
                // both together.
                t.status = t.condition;
                tape_counters k;
                read_tape_counters(k);
                t.rewrites = k.rewrites;
                t.rereads = k.rereads;
                t.total_errors = k.total_errors;
                t.total_uncorrectable = k.total_uncorrectable;
                t.total_bytes = k.total_bytes;
                c->tapes.push_back(t);
            }
        }
        vsx::platform().close(fd);
        scsi_fd = -1;
    }
}

// Each listing entry gives its id to at most one disk: the first that has none yet and agrees in
// model, vendor and revision. Two identical disks listed with ids 0 and 1 therefore get 0 and 1 in
// scan order, since the first is no longer free when the second entry comes.
void give_ids()
{
    for (const scsi_node &n : g_nodes) {
        bool done = false;
        for (scsi_ctlr &c : g_ctlrs) {
            for (scsi_disk &d : c.disks)
                if (d.scsi_id == SCSI_NO_ID && d.model == n.model && d.vendor == n.vendor && d.rev == n.rev) {
                    d.scsi_id = n.id;
                    done = true;
                    break;
                }
            if (done)
                break;
        }
    }
}

// Sets the items of kHdRows by number. At creation it writes starting values, such as status and
// condition 2 and service hours -1; later calls write the state kept in the record. Items not set
// here, such as the sector and error counts 10 to 19, stay as the object was created.
void fill_disk(obj_rec *o, const scsi_disk &d, bool creation)
{
    agent_set_int(o, 0, d.ctlr_index);
    agent_set_int(o, 1, d.bus_index);
    agent_set_int(o, 2, d.scsi_id);
    agent_set_text(o, 3, d.model.c_str());
    agent_set_text(o, 4, d.rev.c_str());
    agent_set_text(o, 5, d.vendor.c_str());
    agent_set_int(o, 6, d.size);
    agent_set_int(o, 7, d.scsi_id);
    agent_set_int(o, 8, creation ? 2 : d.status);
    // A poll may come here twice for one disk; within the same hour next returns the same number
    // again.
    agent_set_int(o, 9, creation ? -1 : g_hours.next(g_start, vsx::platform().time()));
    agent_set_int(o, 20, -1);
    agent_set_int(o, 23, creation ? -1 : 0);
    agent_set_int(o, 24, creation ? -1 : 0);
    agent_set_int(o, 25, creation ? 2 : d.condition);
    agent_set_int(o, 26, -1);
    agent_set_int(o, 27, -1);
    agent_set_int(o, 28, 7);
    agent_set_text(o, 29, d.serial.c_str());
    agent_set_int(o, 31, -1);
    agent_set_int(o, 32, 512);
    agent_set_int(o, 33, 1);
    // Written once at creation; updates leave the item alone.
    if (creation)
        agent_set_int(o, 34, 1);
    agent_set_int(o, 35, creation ? 3 : d.prefail);
}

// Serves disks and tapes alike, as both share kIdRows. disk decides only item 3 (2 for a disk, 3
// for a tape) and item 12 (3 or 1); the other fixed numbers are the same for both.
void fill_target(obj_rec *o, int32_t ctlr, int32_t bus, int32_t id, bool disk, const char *model,
                 const std::string &rev, const std::string &vendor)
{
    const int32_t values[] = {ctlr, bus, id, disk ? 2 : 3, -1, -1, -1, -1, 2, -1, 3, 16, disk ? 3 : 1};
    // The array fills items 0 to 12 in row order and its length ends the loop, so the three texts
    // have to follow at 13 to 15.
    for (uint16_t i = 0; i < std::size(values); ++i)
        agent_set_int(o, i, values[i]);
    agent_set_text(o, 13, model);
    agent_set_text(o, 14, rev.c_str());
    agent_set_text(o, 15, vendor.c_str());
}

// Fills both objects of a tape, which begin with the same four index values. Both pointers must be
// valid; update_tape_obj checks them before it calls this.
void fill_tape(obj_rec *phy, obj_rec *counter, const scsi_tape &t)
{
    const int32_t head[] = {t.ctlr_index, t.bus_index, t.scsi_id, t.lun, t.type, t.condition, 1};
    for (uint16_t i = 0; i < std::size(head); ++i)
        agent_set_int(phy, i, head[i]);
    agent_set_text(phy, 7, t.serial.c_str());
    agent_set_int(phy, 8, t.clean_req);
    agent_set_int(phy, 9, t.clean_repl);
    agent_set_int(phy, 10, 0);
    agent_set_text(phy, 11, t.name);
    agent_set_int(phy, 12, -1);
    agent_set_text(phy, 13, t.fw_rev.c_str());
    agent_set_int(phy, 14, t.status);
    agent_set_int(phy, 15, 1);
    agent_set_int(phy, 16, 1);
    const int32_t counts[] = {t.ctlr_index, t.bus_index, t.scsi_id, t.lun, t.rewrites, t.rereads,
                              t.total_errors, t.total_uncorrectable, t.total_bytes};
    for (uint16_t i = 0; i < std::size(counts); ++i)
        agent_set_int(counter, i, counts[i]);
}

// size has to be the sum of the first count row lengths, as build_obj lays the items end to end.
// instances is passed on, but build_obj takes the instance numbers from the name instead.
obj_rec *make(uint32_t size, uint32_t count, uint32_t instances, const std::string &name, const item_row *rows)
{
    return build_obj(size, count, instances, name.c_str(), rows);
}

// Creates and writes the objects in the order mib, then per adapter its ha object, its disks and
// its tapes. Ids must have been given before, because they are part of the object names. The
// pointers are kept in the records for the poll.
void build_objects()
{
    g_mib = make(12, 3, 0, "mib", kMibRows);
    agent_set_int(g_mib, 0, 1);
    agent_set_int(g_mib, 1, 19);
    agent_set_int(g_mib, 2, 2);
    agent_obj_write(g_mib);
    for (scsi_ctlr &c : g_ctlrs) {
        // The first 15 rows of kHaRows are used: 11 numbers of 4 bytes and texts of 6, 6, 17 and
        // 17 bytes, 90 in all.
        c.ha = make(90, 15, 2, agent_obj_name("ha", c.index, c.bus_index), kHaRows);
        const int32_t values[] = {c.index, c.bus_index, c.model, c.slot, 2, 0, 0, 0,
                                  static_cast<int32_t>(c.io_base), 2, 3};
        for (uint16_t i = 0; c.ha && i < std::size(values); ++i)
            agent_set_int(c.ha, i, values[i]);
        agent_obj_write(c.ha);
        for (scsi_disk &d : c.disks) {
            // 32 numbers of 4 bytes and texts of 18, 9, 10 and 14 bytes give the 179.
            d.hd = make(179, 36, 3, agent_obj_name("hd", d.ctlr_index, d.bus_index, d.scsi_id), kHdRows);
            if (d.hd) {
                fill_disk(d.hd, d, true);
                agent_obj_write(d.hd);
            }
            d.id = make(89, 16, 3, agent_obj_name("id", d.ctlr_index, d.bus_index, d.scsi_id), kIdRows);
            if (d.id) {
                fill_target(d.id, d.ctlr_index, d.bus_index, d.scsi_id, true, d.model.c_str(), d.rev, d.vendor);
                agent_obj_write(d.id);
            }
        }
        for (scsi_tape &t : c.tapes) {
            t.phy = make(256, 17, 4, agent_obj_name("tapephy", t.ctlr_index, t.bus_index, t.scsi_id, t.lun), kTapeRows);
            t.counter = make(36, 9, 4, agent_obj_name("tapecounter", t.ctlr_index, t.bus_index, t.scsi_id, t.lun),
                             kTapeCounterRows);
            fill_tape(t.phy, t.counter, t);
            agent_obj_write(t.phy);
            agent_obj_write(t.counter);
            t.id = make(89, 16, 3, agent_obj_name("id", t.ctlr_index, t.bus_index, t.scsi_id), kIdRows);
            if (t.id) {
                // The item holds 18 bytes, so at most 17 characters of the 24 in the name are
                // taken and the zeroed last byte ends the text.
                char model[18] = {};
                std::memcpy(model, t.name, 17);
                fill_target(t.id, t.ctlr_index, t.bus_index, t.scsi_id, false, model, t.fw_rev, t.vendor);
                agent_obj_write(t.id);
            }
        }
    }
}

void missing(const std::string &kind)
{
    // Prints only the last part of the sub-directory path: for /a/b/scsi and an object x the
    // message names scsi/x.
    std::fprintf(stderr, "can't find obj, path = %s/%s\n", agent_sub_dir().substr(agent_sub_dir().rfind('/') + 1).c_str(),
                 kind.c_str());
}

// Writes the record's current state to its object. Returns -1 after a message if the object was
// not created at start-up; the poll ignores the result and goes on with the next disk.
int update_disk_obj(scsi_disk &d)
{
    if (d.hd == nullptr) {
        missing(agent_obj_name("hd", d.ctlr_index, d.bus_index, d.scsi_id));
        return -1;
    }
    fill_disk(d.hd, d, false);
    agent_obj_write(d.hd);
    return 0;
}

// Needs both objects; if one is missing, neither is written. The poll calls it only when a tape's
// status has changed, whereas a disk object is rewritten at every poll.
int update_tape_obj(scsi_tape &t)
{
    if (t.phy == nullptr) {
        missing(agent_obj_name("tapephy", t.ctlr_index, t.bus_index, t.scsi_id, t.lun));
        return -1;
    }
    if (t.counter == nullptr) {
        missing(agent_obj_name("tapecounter", t.ctlr_index, t.bus_index, t.scsi_id, t.lun));
        return -1;
    }
    fill_tape(t.phy, t.counter, t);
    agent_obj_write(t.phy);
    agent_obj_write(t.counter);
    return 0;
}

// Reads the serial number of every node marked at start-up (open_node
// opens node i) and hands each one read to seen.
template <typename Open, typename Seen>
void read_marked_serials(const uint8_t *marks, int count, Open open_node, Seen seen)
{
    // A node that does not open or returns no serial is passed over silently. seen is then not
    // called for it, and the caller reads the missing call as a device that is gone.
    for (int i = 0; i < count; ++i) {
        if (!marks[i])
            continue;
        const int fd = open_node(i);
        if (fd < 0)
            continue;
        scsi_fd = fd;
        char serial[17] = {};
        if (read_serial(serial) == 0)
            seen(std::string(serial));
        vsx::platform().close(fd);
        scsi_fd = -1;
    }
}

}  // namespace

// Hands out the live list, not a copy, so a change made through the reference shows in the next
// poll.
std::vector<scsi_ctlr> &scsi_ctlrs()
{
    return g_ctlrs;
}

// Builds everything the poll works on, and the order matters: adapters first, then their host
// names, then the kernel's device listing, and only then the scans, which look up both. If no
// adapter is found, the process ends here with exit code 0.
int scsi_start()
{
    g_start = vsx::platform().time();
    vsx::platform().sleep(15);
    // Has to come before parse_lspci, which calls PCIBiosSlotOf for each adapter.
    PCIBiosLoadSlotTable();
    std::vector<scsi_pci_entry> table = parse_lspci(agent_command_output("lspci -x"), PCIBiosSlotOf);
    name_hosts(table);
    g_nodes = parse_proc_scsi(agent_command_output("cat /proc/scsi/scsi"));
    g_ctlrs.clear();
    for (const scsi_pci_entry &e : table) {
        scsi_ctlr c;
        c.index = e.slot;
        // Bus numbers start at 1: functions 0 and 1 of a two-channel adapter become buses 1 and 2
        // of the same slot.
        c.bus_index = e.function + 1;
        c.model = e.model;
        c.slot = e.slot;
        c.io_base = e.io_base;
        for (const scsi_pci_entry &o : table)
            if (o.io_base == e.io_base) {
                c.host = o.host;
                break;
            }
        g_ctlrs.push_back(c);
    }
    if (g_ctlrs.empty()) {
        std::fprintf(stderr, "No SCSI controller found\n");
        std::exit(0);
    }
    scan_disks();
    scan_tapes();
    // Copies the adapter's numbers into its devices, because object names and log lines are made
    // from the device record alone.
    for (scsi_ctlr &c : g_ctlrs) {
        for (scsi_disk &d : c.disks) {
            d.ctlr_index = c.index;
            d.bus_index = c.bus_index;
        }
        for (scsi_tape &t : c.tapes) {
            t.ctlr_index = c.index;
            t.bus_index = c.bus_index;
        }
    }
    give_ids();
    build_objects();
    return 0;
}

// Decides for each device whether it still answers, publishes changes, and then rolls the
// conditions up from devices to adapters to the mib object. Every device starts as missing (-1)
// and is set to 0 when its serial number is read. Returns 0 even when devices have failed.
int scsi_poll()
{
    // Disks: seen when any node marked at start-up answers with the serial.
    for (scsi_ctlr &c : g_ctlrs)
        for (scsi_disk &d : c.disks)
            d.mark = -1;
    read_marked_serials(
        g_disk_marks, SCSI_DISK_NODES, [](int i) { return vsx::platform().open(disk_node(i).c_str(), O_RDONLY); },
        [](const std::string &serial) {
            for (scsi_ctlr &c : g_ctlrs)
                for (scsi_disk &d : c.disks)
                    if (d.serial == serial)
                        d.mark = 0;
        });
    for (scsi_ctlr &c : g_ctlrs)
        for (scsi_disk &d : c.disks) {
            // Refreshes the object at every poll, which keeps the service hours current and
            // replaces the starting values from creation. A status change found below is written
            // by a second call in the same poll.
            update_disk_obj(d);
            const char *change = nullptr;
            // Only a change of state acts, so a disk that stays missing is logged once. Status and
            // condition differ for a failed disk: status goes from 2 to 3, condition from 2 to 4,
            // and it is the condition that the roll-up reads.
            if (d.mark == 0 && d.status == 3) {
                d.status = d.condition = 2;
                change = "OK";
            } else if (d.mark == -1 && d.status == 2) {
                d.status = 3;
                d.condition = 4;
                change = "failed";
            }
            if (change) {
                std::fprintf(stderr, "disk status change to %s, slot %d port %d id %d\n", change, d.ctlr_index,
                             d.bus_index, d.scsi_id);
                update_disk_obj(d);
            }
        }

    // Tapes.
    for (scsi_ctlr &c : g_ctlrs)
        for (scsi_tape &t : c.tapes)
            t.mark = -1;
    read_marked_serials(g_tape_marks, SCSI_TAPE_NODES, open_tape, [](const std::string &serial) {
        for (scsi_ctlr &c : g_ctlrs)
            for (scsi_tape &t : c.tapes)
                if (t.serial == serial)
                    t.mark = 0;
    });
    for (scsi_ctlr &c : g_ctlrs)
        for (scsi_tape &t : c.tapes) {
            const char *change = nullptr;
            // For tapes, status and condition carry the same value, 2 or 4. A tape that started
            // with some other value is left as it is, whether it answers or not.
            if (t.mark == 0 && t.status == 4) {
                t.status = t.condition = 2;
                change = "OK";
            } else if (t.mark == -1 && t.status == 2) {
                t.status = t.condition = 4;
                change = "failed";
            }
            if (change) {
                std::fprintf(stderr, "tape status change to %s, slot %d port %d id %d\n", change, t.ctlr_index,
                             t.bus_index, t.scsi_id);
                update_tape_obj(t);
            }
        }

    // Roll-up.
    std::vector<int32_t> all;
    for (scsi_ctlr &c : g_ctlrs) {
        // An adapter without devices keeps its condition and still counts in the overall roll-up.
        if (!c.disks.empty() || !c.tapes.empty()) {
            std::vector<int32_t> members;
            for (const scsi_disk &d : c.disks)
                members.push_back(d.condition);
            for (const scsi_tape &t : c.tapes)
                members.push_back(t.condition);
            // Conditions {2, 4} make the adapter 4, and through the second roll-up the mib object
            // becomes 4 as well.
            c.condition = scsi_rollup(members);
            if (c.ha == nullptr) {
                missing(agent_obj_name("ha", c.index, c.bus_index));
            } else {
                agent_set_int(c.ha, 9, c.condition);
                agent_obj_write(c.ha);
            }
        }
        all.push_back(c.condition);
    }
    // Comes last, because it needs the conditions of all adapters from this same poll.
    agent_set_int(g_mib, 2, scsi_rollup(all));
    agent_obj_write(g_mib);
    return 0;
}
