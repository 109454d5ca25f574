// The device layer over the vdnfc driver: the /dev/sd nodes that answer it,
// their host adapters and numbering, handles, and the pass-through of array
// commands and SCSI page reads.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "fca.h"
#include "pci_slots.h"
#include "platform.h"

namespace {

// The device table and the addressing of the request in progress, shared by the functions below.
// rows[i] describes entries[i], so the two arrays must keep the same order, and only the first
// count elements are valid.
struct dev_state {
    fca_dev_entry entries[FCA_LETTERS];
    fca_dev_row rows[FCA_LETTERS];
    int count = 0;
    int hosts = 0;
    // One-shot: next_array_controller clears it as soon as it has used it.
    bool rescan = false;
    // The descriptor send_block uses; each sender sets it first.
    int current = -1;
    uint32_t lc = 0, node = 0;
    // log_error_once: the whole key (command, descriptor, lc, node).
    struct key { uint8_t command; int descriptor; uint32_t lc, node; };
    key keys[255];
    int key_count = 0;
    bool scsi_said = false;
    bool pdrive_refused = false;
};
dev_state g;

void say_ioctl_error()
{
    std::fprintf(stderr, "ioctl: %s\n", std::strerror(errno));
}

// Low memory of n bytes, freed at scope end.
struct low_buf {
    // The driver receives buffer addresses through low_addr, so they must come from this
    // allocator. p is null when the allocation fails and callers test it before use. Copying is
    // barred because two owners would free the same memory.
    explicit low_buf(size_t n) : p(static_cast<uint8_t *>(vsx::low_alloc(n))) {}
    ~low_buf() { if (p) vsx::low_free(p); }
    low_buf(const low_buf &) = delete;
    low_buf &operator=(const low_buf &) = delete;
    uint8_t *p;
};

// True means the caller should print. Once 255 keys are stored a new key is no longer remembered,
// so its error is reported on every occurrence, while the stored ones stay silent.
bool log_error_once(uint8_t command, int descriptor, uint32_t lc, uint32_t node)
{
    for (int i = 0; i < g.key_count; ++i) {
        const dev_state::key &k = g.keys[i];
        if (k.command == command && k.descriptor == descriptor && k.lc == lc && k.node == node)
            return false;
    }
    if (g.key_count < 255)
        g.keys[g.key_count++] = {command, descriptor, lc, node};
    return true;
}

// One FCA_PASSTHRU with the block on the current descriptor.
int send_block(fca_cmd_block *block)
{
    // Addressing comes from g.current, g.lc and g.node, which the caller must have set. The ioctl
    // result is returned unchanged, so each caller decides what counts as failure.
    fca_passthru_req req{};
    req.lc = g.lc;
    req.node = g.node;
    req.block = vsx::low_addr(block);
    return vsx::platform().ioctl(g.current, FCA_PASSTHRU, &req);
}

// Where unit_of finds the block's unit number: param6 takes req.param[3] and param3 takes
// req.param[0].
enum class unit_from { none, logical_drive, param6, param3 };
struct command_row {
    uint8_t code;
    uint32_t length;
    unit_from unit;
};
// The reply length listed here is also the number of bytes copied to the caller, so a reply buffer
// must be at least that long. command refuses a code without a row.
constexpr command_row kCommands[] = {
    {ID_LDRIVE, FCA_ID_LDRIVE_LEN, unit_from::none},
    {ID_CTLR, FCA_ID_CTLR_LEN, unit_from::none},
    {SENSE_LDRIVE_STAT, FCA_SENSE_LDRIVE_STAT_LEN, unit_from::logical_drive},
    {ID_PDRIVE, FCA_ID_PDRIVE_LEN, unit_from::param6},
    {SENSE_CONFIG, FCA_SENSE_CONFIG_LEN, unit_from::logical_drive},
    {SENSE_CHASSIS_NAME, FCA_SENSE_CHASSIS_NAME_LEN, unit_from::none},
    {SENSE_BUS_PARM, FCA_SENSE_BUS_PARM_LEN, unit_from::none},
    {SENSE_SUBSYS_INFO, FCA_SENSE_SUBSYS_INFO_LEN, unit_from::none},
    {SENSE_LDRIVE_PARM, FCA_SENSE_LDRIVE_PARM_LEN, unit_from::none},
    {RET_PHYS_STAT, FCA_RET_PHYS_STAT_LEN, unit_from::param3},
    {RET_MP_THRESH, FCA_RET_MP_THRESH_LEN, unit_from::param3},
    {RET_MP_CNTL, FCA_RET_MP_CNTL_LEN, unit_from::param3},
    {RET_POSTED_WRITE_STAT, FCA_RET_POSTED_WRITE_STAT_LEN, unit_from::none},
    {READ_CTLR_EVENT, FCA_READ_CTLR_EVENT_LEN, unit_from::none},
};

const command_row *row_of(uint8_t code)
{
    for (const command_row &r : kCommands)
        if (r.code == code)
            return &r;
    return nullptr;
}

// CDB bytes of the command besides 0, 6, 7 and 8.
void command_cdb(const fca_cmd_req &req, uint8_t *cdb)
{
    // Must run after fill_array_block, which writes cdb[1] itself and would undo the logical drive
    // set here.
    switch (req.command) {
    case ID_LDRIVE: case SENSE_LDRIVE_STAT: case SENSE_CONFIG: case SENSE_LDRIVE_PARM:
        cdb[1] = req.logical_drive;
        break;
    case ID_PDRIVE: case SENSE_BUS_PARM:
        cdb[5] = req.param[3];
        break;
    case RET_PHYS_STAT:
        cdb[2] = req.param[0]; cdb[3] = req.param[1]; cdb[4] = req.param[2];
        break;
    case RET_MP_THRESH:
        cdb[2] = req.param[0];
        break;
    case RET_MP_CNTL:
        // The four parameters land in cdb[2] to cdb[5].
        for (int i = 0; i < 4; ++i)
            cdb[2 + i] = req.param[i];
        break;
    case READ_CTLR_EVENT:
        cdb[5] = 1;
        break;
    default:
        break;
    }
}

uint16_t unit_of(const command_row &row, const fca_cmd_req &req)
{
    switch (row.unit) {
    case unit_from::logical_drive: return req.logical_drive;
    case unit_from::param6: return req.param[3];
    case unit_from::param3: return req.param[0];
    default: return 0;
    }
}

void fill_array_block(fca_cmd_block *b, uint8_t command, uint8_t ld, uint32_t length, uint16_t unit, uint8_t *buffer)
{
    b->cdb[0] = ARRAY_CDB_FROM_CONTROLLER;
    b->cdb[1] = ld;
    b->cdb[6] = command;
    // The length goes in high byte first: 512 (0x0200) gives 2 and then 0. Two bytes hold at most
    // 0xFFFF, the limit FcaPassthrough enforces.
    b->cdb[7] = static_cast<uint8_t>(length >> 8);
    b->cdb[8] = static_cast<uint8_t>(length);
    b->bus = 0;
    b->unit = unit;
    b->length = length;
    b->buffer = vsx::low_addr(buffer);
    b->direction = FCA_DIR_FROM_CONTROLLER;
}

// The SENSE_LDRIVE_STAT pre-check of SENSE_CONFIG, sent as the driver's
// information request for logical drive ld.
int tesk_dispatch(uint8_t ld, uint8_t *status_byte)
{
    low_buf block(sizeof(fca_cmd_block)), data(FCA_SENSE_LDRIVE_STAT_LEN);
    // Returns without touching *status_byte, so the caller may read the status only after a 0
    // result. The addressing in g is the one FcaPassthrough has just set.
    if (!block.p || !data.p)
        return -1;
    auto *b = reinterpret_cast<fca_cmd_block *>(block.p);
    fill_array_block(b, SENSE_LDRIVE_STAT, ld, FCA_SENSE_LDRIVE_STAT_LEN, ld, data.p);
    const int r = send_block(b);
    *status_byte = data.p[0];
    return r;
}

int command(const fca_handle *h, uint8_t code, uint8_t ld, const uint8_t param[4], void *reply)
{
    const command_row *row = row_of(code);
    if (!row)
        return -1;
    fca_cmd_req req{};
    req.command = code;
    req.logical_drive = ld;
    // A null param leaves the four parameter bytes at zero.
    if (param)
        std::memcpy(req.param, param, 4);
    req.length = row->length;
    return FcaPassthrough(h, req, reply);
}

}  // namespace

// Low byte first: 34 12 reads as 0x1234.
uint16_t fca_get16(const uint8_t *p, size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }
uint32_t fca_get32(const uint8_t *p, size_t at)
{
    // Each byte is widened to unsigned before shifting, since a byte of 0x80 or more shifted by 24
    // as an int would run into the sign bit.
    return static_cast<uint32_t>(p[at]) | static_cast<uint32_t>(p[at + 1]) << 8 |
           static_cast<uint32_t>(p[at + 2]) << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
}

// Keeps the nodes that open and answer FCA_REQ_5387; the others are skipped, and closed if they
// had opened. Descriptors of kept nodes stay open in the entries until fca_devices_close, and the
// handles borrow them. number_fca_hosts must follow, as the rows are not filled here.
int scan_fca_devices()
{
    g.count = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        char path[16];
        std::snprintf(path, sizeof path, "/dev/sd%c", letter);
        const int fd = vsx::platform().open(path, O_RDONLY);
        if (fd < 0)
            continue;
        uint8_t reply[FCA_REQ_5387_LEN] = {};
        if (vsx::platform().ioctl(fd, FCA_REQ_5387, reply) != 0) {
            vsx::platform().close(fd);
            continue;
        }
        fca_dev_entry &e = g.entries[g.count++];
        e = {};
        e.descriptor = fd;
        e.letter = letter;
        std::memcpy(e.reply, reply, sizeof reply);
        array_pci_info info{};
        // devfn packs the device above three function bits: 0x29 is device 5, function 1. If the
        // request fails the node is still kept, with the location fields as reset above.
        if (vsx::platform().ioctl(fd, FCA_GETPCIINFO, &info) == 0) {
            e.bus = info.bus;
            e.device = static_cast<uint8_t>(info.devfn >> 3);
            e.function = static_cast<uint8_t>(info.devfn & 7);
        } else {
            say_ioctl_error();
        }
    }
    // Neighbour swaps while any pass swapped: equal keys keep their order.
    auto key = [](const fca_dev_entry &e) { return e.bus * 256 + e.device * 8 + e.function; };
    // Sorting puts nodes of one adapter next to each other, which number_fca_hosts relies on;
    // among equal keys the drive letter order settles the node numbers. Bus 1, device 2, function
    // 0 has key 256 + 16 = 272.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < g.count; ++i)
            if (key(g.entries[i]) > key(g.entries[i + 1])) {
                std::swap(g.entries[i], g.entries[i + 1]);
                swapped = true;
            }
    }
    return g.count;
}

// Compares each entry only with its predecessor, so the entries must already be sorted. Keys 272,
// 272, 280 give host/node 0/0, 0/1 and 1/0, and two hosts. Both numbers are therefore consecutive
// from 0, which the iterators below depend on.
int number_fca_hosts()
{
    g.hosts = 0;
    for (int i = 0; i < g.count; ++i) {
        const fca_dev_entry &e = g.entries[i];
        fca_dev_row &r = g.rows[i];
        r.descriptor = e.descriptor;
        r.letter = e.letter;
        r.slot = static_cast<uint8_t>(PCIBiosSlotOf(e.bus, e.device));
        const fca_dev_entry *prev = i > 0 ? &g.entries[i - 1] : nullptr;
        if (!prev) {
            r.host = 0; r.node = 0; ++g.hosts;
        } else if (prev->bus == e.bus && prev->device == e.device && prev->function == e.function) {
            r.host = g.rows[i - 1].host;
            r.node = static_cast<uint8_t>(g.rows[i - 1].node + 1);
        } else {
            r.host = static_cast<uint8_t>(g.rows[i - 1].host + 1);
            r.node = 0;
            ++g.hosts;
        }
    }
    return 0;
}

bool fca_pdrive_refused() { return g.pdrive_refused; }
int fca_device_count() { return g.count; }
const fca_dev_entry *fca_device_entries() { return g.entries; }
const fca_dev_row *fca_device_rows() { return g.rows; }
int fca_host_count() { return g.hosts; }
void fca_set_rescan() { g.rescan = true; }

void fca_devices_close()
{
    for (int i = 0; i < g.count; ++i)
        vsx::platform().close(g.entries[i].descriptor);
    // The reset also forgets the logged error keys, the once-only message flag and the last
    // ID_PDRIVE outcome. Handles made earlier still hold the closed descriptors and must not be
    // used any more.
    g = dev_state{};
}

// Takes the first row of the host, which is its node 0, and makes that descriptor current. The
// handle does not own the descriptor; destroying it closes nothing.
std::unique_ptr<fca_handle> get_host_handle(int host)
{
    for (int i = 0; i < g.count; ++i)
        if (g.rows[i].host == host) {
            auto h = std::make_unique<fca_handle>();
            h->descriptor = g.rows[i].descriptor;
            h->host = static_cast<uint32_t>(host);
            h->node = g.rows[i].node;
            h->slot = g.rows[i].slot;
            h->bus = g.entries[i].bus;
            h->device = g.entries[i].device;
            h->function = g.entries[i].function;
            g.current = h->descriptor;
            return h;
        }
    return nullptr;
}

// Unlike get_host_handle, this leaves g.current alone and the slot at 0. Null means that no row
// has this host and node.
std::unique_ptr<fca_handle> get_device_handle(int host, int node)
{
    for (int i = 0; i < g.count; ++i)
        if (g.rows[i].host == host && g.rows[i].node == node) {
            auto h = std::make_unique<fca_handle>();
            h->descriptor = g.rows[i].descriptor;
            h->host = static_cast<uint32_t>(host);
            h->node = static_cast<uint32_t>(node);
            h->slot = 0;
            h->bus = g.entries[i].bus;
            h->device = g.entries[i].device;
            h->function = g.entries[i].function;
            return h;
        }
    return nullptr;
}

// Start with null and pass each handle back to get the next; null ends the walk. The previous
// handle is only read, so its owner can release it after the call.
std::unique_ptr<fca_handle> next_host_controller(const fca_handle *previous)
{
    const int next = previous ? static_cast<int>(previous->host) + 1 : 0;
    return next < g.hosts ? get_host_handle(next) : nullptr;
}

std::unique_ptr<fca_handle> next_array_controller(const fca_handle &host, const fca_handle *previous, uint8_t *subsys,
                                                  int *result)
{
    // A requested rescan starts again at node 0 even when previous is given.
    int start = previous && !g.rescan ? static_cast<int>(previous->node) + 1 : 0;
    g.rescan = false;
    // Nodes of a host are numbered without gaps, so counting its rows gives the upper bound.
    int nodes = 0;
    for (int i = 0; i < g.count; ++i)
        nodes += g.rows[i].host == host.host;
    *result = 0;
    for (int node = start; node < nodes; ++node) {
        auto h = get_device_handle(static_cast<int>(host.host), node);
        // An absent node counts as no error and clears *result. When null comes back, *result
        // therefore tells about the last node tried, not about earlier failures.
        if (!h || !fca_device_present(h.get())) {
            *result = 0;
            continue;
        }
        // FcaPassthrough leaves the reply untouched when this command fails, so clearing it keeps
        // bytes of an earlier use out. The caller's buffer must hold FCA_SENSE_SUBSYS_INFO_LEN
        // bytes.
        std::memset(subsys, 0, FCA_SENSE_SUBSYS_INFO_LEN);
        const int r = fca_sense_subsys_info(h.get(), subsys);
        if (r == 0) {
            *result = 0;
            return h;
        }
        *result = r;
    }
    return nullptr;
}

// Repeats the request that admitted the node during the scan; only whether it is answered matters,
// and the reply is dropped.
int fca_device_present(const fca_handle *handle)
{
    if (!handle)
        return 0;
    uint8_t reply[FCA_REQ_5387_LEN] = {};
    return vsx::platform().ioctl(handle->descriptor, FCA_REQ_5387, reply) == 0 ? 1 : 0;
}

void fill_host_info(const fca_handle &host, fca_host_rec &rec)
{
    uint32_t version = 0;
    // The version is packed as major above bit 16, then two bytes: 0x00020103 prints as 2.1.3.
    if (vsx::platform().ioctl(host.descriptor, FCA_GETDRIVVER, &version) == 0)
        std::fprintf(stderr, "Varden FCP-SCSI Driver version = %d.%d.%d\n", static_cast<int>(version >> 16),
                     static_cast<int>(version >> 8 & 0xFF), static_cast<int>(version & 0xFF));
    else
        say_ioctl_error();
    array_pci_info info{};
    // Stays 0 if the request fails, which then takes the default case and gives model 1.
    uint32_t board = 0;
    if (vsx::platform().ioctl(host.descriptor, FCA_GETPCIINFO, &info) == 0)
        board = info.board_id;
    else
        say_ioctl_error();
    switch (board) {
    case 0x588E7200: rec.model = 3; break;
    case 0x588EA0EC: rec.model = 2; break;
    case 0x588EA0FC: rec.model = 4; break;
    default:
        std::fprintf(stderr, "Unknown controller 0x%x\n", board);
        rec.model = 1;
    }
    rec.status = 2;
    rec.wwn = std::string(16, '0');
}

// Returns 0 with the reply filled, FCA_NOT_CONFIGURED when SENSE_CONFIG finds no logical drive, or
// a negative value for other failures. The reply buffer must hold req.length bytes.
int FcaPassthrough(const fca_handle *handle, const fca_cmd_req &req, void *reply)
{
    if (!handle)
        return -1;
    // Set before anything is sent, because the SENSE_CONFIG pre-check below goes out with the same
    // addressing.
    g.current = handle->descriptor;
    g.lc = 0;
    g.node = 0;
    const command_row *row = row_of(req.command);
    const uint32_t length = req.length;
    if (length == 0 || length > 0xFFFF)
        return -1;
    low_buf data(length), block(sizeof(fca_cmd_block));
    if (!data.p || !block.p)
        return -1;
    auto *b = reinterpret_cast<fca_cmd_block *>(block.p);
    fill_array_block(b, req.command, 0, length, row ? unit_of(*row, req) : 0, data.p);
    command_cdb(req, b->cdb);
    // The status is asked for first so that an unconfigured drive gets its own return code instead
    // of a general command error.
    if (req.command == SENSE_CONFIG) {
        uint8_t status = 0;
        if (tesk_dispatch(req.logical_drive, &status) != 0) {
            std::fprintf(stderr, "ioctl: Can't identify logical status");
            return -1;
        }
        if (status == LDRIVE_NOT_CONFIGURED) {
            std::fprintf(stderr, "ioctl: No Logical Drives configured\n");
            return FCA_NOT_CONFIGURED;
        }
    }
    const int r = send_block(b);
    // A refused ID_PDRIVE still copies the buffer and returns 0. The refusal shows only in
    // fca_pdrive_refused, which must be read before the next ID_PDRIVE overwrites it.
    if (req.command == ID_PDRIVE)
        g.pdrive_refused = r != 0;
    if (r == 0 || req.command == ID_PDRIVE) {
        std::memcpy(reply, data.p, length);
        return 0;
    }
    if (log_error_once(req.command, g.current, g.lc, g.node))
        std::fprintf(stderr, "FcaPassthrough: tesk_ioctl error: cmd = x%x fd=%d lc =%d node=%d\n", req.command,
                     g.current, static_cast<int>(g.lc), static_cast<int>(g.node));
    // A positive ioctl result is turned into -1, so callers of this path see it as negative.
    return r < 0 ? r : -1;
}

// The first 16 bytes of cdb go to the driver as the command; the seventeenth is not part of it but
// carries the bus number.
int FcaScsiPassthrough(const fca_handle *handle, const uint8_t cdb[17], uint32_t length, void *reply)
{
    if (!handle)
        return -1;
    if (length == 0 || length > 0xFFFF)
        return -1;
    low_buf data(length), block(sizeof(fca_cmd_block));
    if (!data.p || !block.p)
        return -1;
    auto *b = reinterpret_cast<fca_cmd_block *>(block.p);
    std::memcpy(b->cdb, cdb, 16);
    b->bus = cdb[16];
    b->unit = FCA_SCSI_UNIT;
    b->length = length;
    b->buffer = vsx::low_addr(data.p);
    b->direction = FCA_DIR_FROM_CONTROLLER;
    g.current = handle->descriptor;
    // A refused command is reported once and still returns 0, with whatever the data buffer holds.
    // Callers must therefore judge the content, as the box code does by checking the page code in
    // byte 0.
    if (send_block(b) != 0 && !g.scsi_said) {
        g.scsi_said = true;
        std::fprintf(stderr, "FcaScsiPassthrough: tesk_ioctl call error\n");
    }
    std::memcpy(reply, data.p, length);
    return 0;
}

int read_box_page(const fca_handle *handle, int bus, uint8_t page, uint32_t length, void *reply)
{
    uint8_t cdb[17] = {};
    cdb[0] = FCA_SCSI_READ_PAGE;
    cdb[3] = page;
    cdb[4] = static_cast<uint8_t>(length);
    cdb[15] = FCA_PAGE_CDB_LENGTH;
    cdb[16] = static_cast<uint8_t>(bus);
    return FcaScsiPassthrough(handle, cdb, length, reply);
}

int fca_id_ldrive(const fca_handle *h, int ld, void *r) { return command(h, ID_LDRIVE, static_cast<uint8_t>(ld), nullptr, r); }
int fca_id_ctlr(const fca_handle *h, void *r) { return command(h, ID_CTLR, 0, nullptr, r); }
int fca_sense_ldrive_stat(const fca_handle *h, int ld, void *r)
{
    return command(h, SENSE_LDRIVE_STAT, static_cast<uint8_t>(ld), nullptr, r);
}
int fca_id_pdrive(const fca_handle *h, int drive, void *r)
{
    // The fourth parameter becomes cdb[5] and, for this command, also the block's unit.
    const uint8_t p[4] = {0, 0, 0, static_cast<uint8_t>(drive)};
    return command(h, ID_PDRIVE, 0, p, r);
}
int fca_sense_config(const fca_handle *h, int ld, void *r) { return command(h, SENSE_CONFIG, static_cast<uint8_t>(ld), nullptr, r); }
int fca_sense_chassis_name(const fca_handle *h, void *r) { return command(h, SENSE_CHASSIS_NAME, 0, nullptr, r); }
int fca_sense_bus_parm(const fca_handle *h, int bus, void *r)
{
    // The bus travels in cdb[5] like a drive number does, but the unit stays 0.
    const uint8_t p[4] = {0, 0, 0, static_cast<uint8_t>(bus)};
    return command(h, SENSE_BUS_PARM, 0, p, r);
}
int fca_sense_subsys_info(const fca_handle *h, void *r) { return command(h, SENSE_SUBSYS_INFO, 0, nullptr, r); }
int fca_sense_ldrive_parm(const fca_handle *h, int ld, void *r)
{
    return command(h, SENSE_LDRIVE_PARM, static_cast<uint8_t>(ld), nullptr, r);
}
int fca_ret_phys_stat(const fca_handle *h, int drive, int set, void *r)
{
    // The drive goes to cdb[2] and to the unit, the flag to cdb[3] as exactly 0 or 1, and the
    // constant 2 to cdb[4].
    const uint8_t p[4] = {static_cast<uint8_t>(drive), static_cast<uint8_t>(set ? 1 : 0), 2, 0};
    return command(h, RET_PHYS_STAT, 0, p, r);
}
int fca_ret_mp_thresh(const fca_handle *h, int drive, void *r)
{
    const uint8_t p[4] = {static_cast<uint8_t>(drive), 0, 0, 0};
    return command(h, RET_MP_THRESH, 0, p, r);
}
int fca_ret_mp_cntl(const fca_handle *h, int drive, void *r)
{
    const uint8_t p[4] = {static_cast<uint8_t>(drive), 0, 0, 0};
    return command(h, RET_MP_CNTL, 0, p, r);
}
int fca_ret_posted_write_stat(const fca_handle *h, void *r) { return command(h, RET_POSTED_WRITE_STAT, 0, nullptr, r); }
int fca_read_ctlr_event(const fca_handle *h, void *r) { return command(h, READ_CTLR_EVENT, 0, nullptr, r); }

int fca_blink_bytes(int descriptor, int drive, uint32_t time)
{
    // The drive is used as an offset into the map below, so values outside the bays must be turned
    // away before that write.
    if (drive < 0 || drive >= FCA_BAYS)
        return -1;
    low_buf data(FCA_BLINK_LEN), block(sizeof(fca_cmd_block));
    if (!data.p || !block.p)
        return -1;
    // The time fills the first four bytes in the machine's own byte order.
    std::memcpy(data.p, &time, 4);
    // Map byte 8 + bay: one byte per bay of the addressed controller's box.
    data.p[FCA_BLINK_MAP + static_cast<size_t>(drive)] = 1;
    auto *b = reinterpret_cast<fca_cmd_block *>(block.p);
    // The block is filled by hand because fill_array_block sets up transfers from the controller,
    // and this one sends data to it.
    b->cdb[0] = ARRAY_CDB_TO_CONTROLLER;
    b->cdb[6] = BLINK_PDRIVE;
    b->cdb[7] = FCA_BLINK_LEN >> 8;
    b->cdb[8] = FCA_BLINK_LEN & 0xFF;
    b->cdb[12] = 1;
    b->cdb[15] = FCA_BLINK_CDB_LENGTH;
    b->length = FCA_BLINK_LEN;
    b->buffer = vsx::low_addr(data.p);
    b->direction = FCA_DIR_TO_CONTROLLER;
    g.current = descriptor;
    g.lc = 0;
    g.node = 0;
    const int r = send_block(b);
    // Only the low byte decides: -1 has 0xFF there and fails, while 0x100 passes. The sense bytes
    // are read from the block itself, which must therefore outlive the call.
    if ((r & 0xFF) != 0) {
        std::printf("SenseKey = 0x%X, ASC = 0x%X, ASCQ = 0x%X\n", static_cast<int8_t>(block.p[FCA_SENSE_KEY]),
                    static_cast<int8_t>(block.p[FCA_SENSE_ASC]), static_cast<int8_t>(block.p[FCA_SENSE_ASCQ]));
        std::fflush(stdout);
        return -1;
    }
    return 0;
}
