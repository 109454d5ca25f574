// Security and control settings of the system information object: the
// machine's security features (power-on password, network server mode,
// diskette boot control, quick-lock password, quick blank) and whether the
// built-in serial ports, parallel port, diskette and fixed-disk controllers
// are enabled. Sources, best first: the maker's SMBIOS structures (198 for
// the security features, 194 for the controllers), the CMOS weighed by the
// model's capability mask, and the registers of the I/O controller chip on
// the system board. The same step sets the form factor and publishes the
// USB ports.
//
// Every item starts at 1 (not supported or not found); 2 is off/disabled,
// 3 on/enabled.
//
// The I/O controller's registers are touched only on a system board that
// the controller table names, and only at the ports of the chip the table
// gives it: writing a select or index register of a chip that is not there
// can disturb whatever else decodes that address. A board the table does
// not name is looked at with one read of 0xC94, never a write, and its
// controller settings stay 1.
#include "inventory.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "eisa.h"
#include "hwlib.h"
#include "log.h"
#include "platform.h"
#include "rom.h"
#include "sinfo.h"
#include "smbios.h"
#include "stdeq.h"

namespace {

constexpr int32_t VALUE_OTHER = 1;
constexpr int32_t VALUE_OFF = 2;
constexpr int32_t VALUE_ON = 3;

int32_t on_off(bool on)
{
    return on ? VALUE_ON : VALUE_OFF;
}

// CMOS bytes the step reads.
constexpr uint8_t CMOS_MACHINE_ID = 0x24;
constexpr uint8_t CMOS_SECURITY = 0x13;
constexpr uint8_t CMOS_QUICK_BLANK = 0x2C;     // bit 5
constexpr uint8_t CMOS_FLOPPY_CONTROL = 0x29;  // bit 4

// Capability mask bits.
constexpr uint32_t CAP_POWER_ON_PASSWORD = 0x01;
constexpr uint32_t CAP_NET_SERVER_MODE = 0x02;
constexpr uint32_t CAP_DISKETTE_BOOT = 0x04;
constexpr uint32_t CAP_QUICK_LOCK = 0x08;
constexpr uint32_t CAP_QUICK_BLANK = 0x10;
constexpr uint32_t CAP_UNLISTED = 0x1F;
constexpr uint32_t CAP_ALL = 0xFFFFFFFF;

// Capability mask by CMOS machine id (byte 0x24 as read).
struct machine_caps {
    uint8_t id;
    uint8_t mask;
};
constexpr machine_caps kCapabilities[] = {
    {0x41, 0x0B}, {0x38, 0x0B}, {0x46, 0x0B}, {0x42, 0x0B}, {0x44, 0x0B}, {0x3B, 0x0B}, {0x31, 0x00},
    {0x51, 0x03}, {0x54, 0x0B}, {0x53, 0x0F}, {0x32, 0x00}, {0x36, 0x03}, {0x3A, 0x03}, {0x3C, 0x0F},
    {0x35, 0x00}, {0x39, 0x03}, {0x3D, 0x0F}, {0x37, 0x03}, {0x33, 0x00}, {0x52, 0x01}, {0x55, 0x01},
    {0x62, 0x1B}, {0x61, 0x1B}, {0x65, 0x1B}, {0x68, 0x1B}, {0x67, 0x1B},
};
static_assert(sizeof kCapabilities / sizeof kCapabilities[0] == 26);

// Machines whose early ROMs offer the power-on password alone.
constexpr uint8_t kEarlyPasswordOnly[] = {0x5A, 0x13};

// I/O controller type by system board id (the product bytes of slot 0).
struct board_controller {
    uint16_t board;
    int type;
};
constexpr board_controller kControllers[] = {
    {0x1201, 1}, {0x101, 1}, {0x401, 2}, {0x571, 5}, {0x579, 5}, {0x589, 5}, {0x671, 5}, {0x679, 6},
    {0x688, 6},  {0x689, 6}, {0x691, 6}, {0x709, 6}, {0x808, 6}, {0x809, 6}, {0x687, 6}, {0x686, 6},
};
static_assert(sizeof kControllers / sizeof kControllers[0] == 16);

// Controller registers.
constexpr uint16_t PORT_SELECT = 0xC94;          // types 1-4: bank select
constexpr uint16_t PORT_FLOPPY = 0xC98;
constexpr uint16_t PORT_FIXED_DISK = 0xC99;
constexpr uint16_t PORT_CONTROL_STATUS = 0xC9A;
constexpr uint16_t PORT_BANK_DATA = 0xC9B;
constexpr uint16_t PORT_SECOND_SELECT = 0xDC94;  // types 1 and 2: serial port B
constexpr uint16_t PORT_SECOND_DATA = 0xDC9B;
constexpr uint16_t PORT_SIO_INDEX = 0x15C;       // type 6
constexpr uint16_t PORT_SIO_DATA = 0x15D;
constexpr uint16_t PORT_FER_INDEX = 0x398;       // type 5
constexpr uint16_t PORT_FER_DATA = 0x399;

// The type-text prefix of a system board function that is the fixed-disk
// controller.
constexpr char kDiskControllerType[] = "MSD,DSKCTL;CTL";

void set_item(uint16_t id, int32_t value)
{
    agent_set_int(sinfo_obj(), id, value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Capability mask.

namespace {

// The capability mask of a machine id without a ROM record: the table, its
// entry trimmed for early ROMs; an id not listed offers everything.
uint32_t table_mask(uint8_t machine_id)
{
    const machine_caps *entry = nullptr;
    for (const machine_caps &c : kCapabilities)
        if (c.id == machine_id)
            entry = &c;
    if (!entry)
        return CAP_UNLISTED;
    uint32_t mask = entry->mask;
    char text[64] = "";
    // Dates compare with the century resolved (rom_date_number), so a 2005
    // ROM is not taken for one older than 1990.
    const long date = rom_date_text(text, sizeof text) == 0 ? rom_date_number(text) : -1;
    if (date < 0) {
        agentlog_fprintf(stderr, "security settings: no usable ROM date (\"%.20s\"); capability mask not trimmed\n",
                         text);
        return CAP_ALL;
    }
    if (date < 19900515)
        mask &= ~(CAP_DISKETTE_BOOT | CAP_QUICK_LOCK | CAP_QUICK_BLANK);
    for (uint8_t id : kEarlyPasswordOnly)
        if (machine_id == id && date < 19920803)
            mask = CAP_POWER_ON_PASSWORD;
    return mask;
}

// The ROM's own record (type 5, four bytes little-endian) when it has one.
uint32_t capability_mask(const rom_info_records &rom, uint8_t machine_id)
{
    if (rom.security_len > 0)
        return static_cast<uint32_t>(rom.security[0]) | static_cast<uint32_t>(rom.security[1]) << 8 |
               static_cast<uint32_t>(rom.security[2]) << 16 | static_cast<uint32_t>(rom.security[3]) << 24;
    return table_mask(machine_id);
}

}  // namespace

// ---------------------------------------------------------------------------
// Security features.

namespace {

// A maker structure long enough for the byte the step reads; a shorter one
// counts as missing (logged once per type).
const uint8_t *maker_structure(uint8_t type, size_t byte)
{
    const uint8_t *s = smbios_structure(type, 0);
    if (s && byte >= s[1]) {
        static bool told[2];
        bool &t = told[type == 198 ? 0 : 1];
        if (!t)
            agentlog_fprintf(stderr, "SMBIOS structure %u is %u bytes long, too short for byte %zu; not used\n", type,
                             s[1], byte);
        t = true;
        return nullptr;
    }
    return s;
}

void security_from_smbios(const uint8_t *s)
{
    const uint8_t v = s[offsetof(smbios_security, settings)];
    set_item(SI_POWER_ON_PASSWORD, on_off(v & 0x01));
    set_item(SI_NET_SERVER_MODE, on_off(v & 0x02));
    set_item(SI_DISKETTE_BOOT_CONTROL, on_off(v & 0x04));
    set_item(SI_QUICK_BLANK, on_off(v & 0x08));
    set_item(SI_QUICK_LOCK_PASSWORD, on_off(v & 0x10));
}

// False when CMOS byte 0x13 cannot be read, which ends the step.
bool security_from_cmos(uint32_t mask)
{
    uint8_t v;
    if (read_cmos(CMOS_SECURITY, &v) != 0) {
        agentlog_fprintf(stderr, "Security Settings From Configuration Memory\n");
        return false;
    }
    if (mask & CAP_POWER_ON_PASSWORD)
        set_item(SI_POWER_ON_PASSWORD, on_off(v & 0x01));
    if (mask & CAP_NET_SERVER_MODE)
        set_item(SI_NET_SERVER_MODE, on_off(v & 0x02));
    if (mask & CAP_QUICK_LOCK)
        set_item(SI_QUICK_LOCK_PASSWORD, on_off(v & 0x04));
    // The CMOS bit says the diskette boot is disabled.
    if (mask & CAP_DISKETTE_BOOT)
        set_item(SI_DISKETTE_BOOT_CONTROL, on_off(!(v & 0x08)));
    uint8_t blank;
    if ((mask & CAP_QUICK_BLANK) && read_cmos(CMOS_QUICK_BLANK, &blank) == 0)
        set_item(SI_QUICK_BLANK, on_off(blank & 0x20));
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Port and controller settings.

namespace {

void controllers_from_smbios(const uint8_t *s)
{
    const uint8_t v = s[offsetof(smbios_controllers, enabled)];
    set_item(SI_SERIAL_PORT_A_CONTROL, on_off(v & 0x01));
    set_item(SI_SERIAL_PORT_B_CONTROL, on_off(v & 0x02));
    set_item(SI_PARALLEL_PORT_CONTROL, on_off(v & 0x04));
    set_item(SI_FLOPPY_DISK_CONTROL, on_off(v & 0x08));
    set_item(SI_FIXED_DISK_CONTROL, on_off(v & 0x10));
}

// Port access that stops at the first failure: a failed read or write
// (I/O privilege refused) leaves every item not yet decided at 1 rather
// than deciding it from a byte the hardware never gave.
class controller_io {
public:
    bool in(uint16_t port, uint8_t *value)
    {
        if (ok_ && read_port(port, value) != 0)
            fail(port);
        return ok_;
    }
    bool out(uint16_t port, uint8_t value)
    {
        if (ok_ && write_port(port, value) != 0)
            fail(port);
        return ok_;
    }

private:
    void fail(uint16_t port)
    {
        agentlog_fprintf(stderr, "I/O controller: port 0x%X cannot be reached; its settings are not read\n", port);
        ok_ = false;
    }
    bool ok_ = true;
};

// The system board id on an EISA machine, else 0.
uint16_t system_board_id()
{
    if (g_stdeq.not_eisa != 0)
        return 0;
    return static_cast<uint16_t>(agent_get_int(sinfo_obj(), SI_SYSTEM_ID));
}

// The controller type of a board: from the table; a board it does not name
// gets 0. Such a board is only looked at (one read of the select register)
// so that the log tells a controller answers there; telling its kinds
// apart, and reading its settings, would take writes to a register that may
// belong to something else on that board.
int controller_type(uint16_t board)
{
    for (const board_controller &c : kControllers)
        if (c.board == board)
            return c.type;
    uint8_t v;
    if (read_port(PORT_SELECT, &v) == 0 && v != 0xFF && v != 0xBC)
        agentlog_fprintf(stderr,
                         "I/O controller: system board 0x%X is not in the controller table (port 0x%X reads "
                         "0x%02X); its port and controller settings are not read\n",
                         board, PORT_SELECT, v);
    return 0;
}

// Type 6: logical devices behind an index and a data port.
void read_type6(controller_io &io)
{
    static const struct {
        uint16_t item;
        uint8_t device;
    } devices[] = {{SI_SERIAL_PORT_A_CONTROL, 6}, {SI_SERIAL_PORT_B_CONTROL, 5}, {SI_PARALLEL_PORT_CONTROL, 4}};
    for (const auto &d : devices) {
        uint8_t v;
        if (!io.out(PORT_SIO_INDEX, 0x07) || !io.out(PORT_SIO_DATA, d.device) || !io.out(PORT_SIO_INDEX, 0x30) ||
            !io.in(PORT_SIO_DATA, &v))
            return;
        set_item(d.item, on_off(v & 0x01));
    }
}

// Type 5: the function enable register, chosen by writing the index back
// with its bit 7 kept.
void read_type5(controller_io &io)
{
    static const struct {
        uint16_t item;
        int bit;
    } functions[] = {{SI_SERIAL_PORT_A_CONTROL, 1}, {SI_SERIAL_PORT_B_CONTROL, 2}, {SI_PARALLEL_PORT_CONTROL, 0}};
    for (const auto &f : functions) {
        uint8_t index, v;
        if (!io.in(PORT_FER_INDEX, &index) || !io.out(PORT_FER_INDEX, index & 0x80) || !io.in(PORT_FER_DATA, &v))
            return;
        set_item(f.item, on_off((v >> f.bit) & 0x01));
    }
}

// Fixed-disk control from the system board's configuration: the first of
// slot 0's functions that can be read decides.
void fixed_disk_from_system_board()
{
    eisa_slot_record slot{};
    if (ReadSlotInfo(0, &slot, nullptr) != 0)
        return;
    for (int f = 0; f < slot.dh; ++f) {
        uint8_t record[EISA_FUNC_LEN];
        if (ReadFunctionInfo(0, f, record) != 0)
            continue;
        char type[EISA_TYPE_LEN + 1];
        eisa_type_text(record, type);
        set_item(SI_FIXED_DISK_CONTROL,
                 on_off(std::strncmp(type, kDiskControllerType, sizeof kDiskControllerType - 1) == 0));
        return;
    }
}

// Types 1 to 4: banks chosen through the select register 0xC94. The table
// names boards of types 1 and 2 only; the branches for 3 and 4 serve a
// board entered with one of those kinds.
void read_select_banks(controller_io &io, int type)
{
    uint8_t select, v;
    if (!io.in(PORT_SELECT, &select))
        return;
    const uint8_t base = select & 0xF0;
    const bool first_kinds = type == 1 || type == 2;

    if (!io.out(PORT_SELECT, type == 1 ? base | 1 : base) || !io.in(PORT_BANK_DATA, &v))
        return;
    set_item(SI_SERIAL_PORT_A_CONTROL, on_off(v & 0x01));

    if (first_kinds) {
        // Serial port B sits in a second unit; 0xFF: there is none.
        uint8_t second;
        if (!io.in(PORT_SECOND_SELECT, &second))
            return;
        if (second != 0xFF) {
            if (!io.out(PORT_SECOND_SELECT, type == 1 ? (second & 0xF0) | 1 : second & 0xF0) ||
                !io.in(PORT_SECOND_DATA, &v))
                return;
            set_item(SI_SERIAL_PORT_B_CONTROL, on_off(v & 0x01));
        }
    } else {
        if (!io.out(PORT_SELECT, base | 1) || !io.in(PORT_BANK_DATA, &v))
            return;
        if (v != 0x02)  // 2: the chip has no serial port B
            set_item(SI_SERIAL_PORT_B_CONTROL, on_off(v & 0x01));
    }

    if (!io.out(PORT_SELECT, base | 2) || !io.in(PORT_BANK_DATA, &v))
        return;
    set_item(SI_PARALLEL_PORT_CONTROL, on_off(v & 0x01));

    uint8_t status, floppy = 0;
    if (!io.out(PORT_SELECT, base | 3) || !io.in(PORT_CONTROL_STATUS, &status))
        return;
    const bool floppy_read = !(status & 0x01);
    if (floppy_read) {
        if (!io.in(PORT_FLOPPY, &floppy))
            return;
        set_item(SI_FLOPPY_DISK_CONTROL, on_off(floppy & 0x01));
    }
    if (!(status & 0x02) || first_kinds) {
        if (!io.in(PORT_FIXED_DISK, &v))
            return;
        set_item(SI_FIXED_DISK_CONTROL, on_off(v & 0x01));
    } else {
        set_item(SI_FIXED_DISK_CONTROL, floppy_read ? on_off(floppy & 0x01) : VALUE_ON);
    }
}

void controllers_from_chip()
{
    const int type = controller_type(system_board_id());
    controller_io io;
    switch (type) {
    case 0:
        return;
    case 5:
    case 6: {
        if (type == 6)
            read_type6(io);
        else
            read_type5(io);
        uint8_t v;
        if (read_cmos(CMOS_FLOPPY_CONTROL, &v) == 0)
            set_item(SI_FLOPPY_DISK_CONTROL, on_off(v & 0x10));
        fixed_disk_from_system_board();
        return;
    }
    default:
        read_select_banks(io, type);
        return;
    }
}

}  // namespace

void collect_security()
{
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr) {
        agentlog_fprintf(stderr, "security and control settings: no system information object\n");
        return;
    }
    // Without the machine id the step ends, as it does when the security
    // byte cannot be read: both fail only when the CMOS cannot be reached.
    uint8_t machine_id = 0;
    if (read_cmos(CMOS_MACHINE_ID, &machine_id) != 0) {
        agentlog_fprintf(stderr, "Machine ID From Configuration Memory\n");
        return;
    }
    static const uint16_t items[] = {SI_POWER_ON_PASSWORD,     SI_NET_SERVER_MODE,       SI_QUICK_LOCK_PASSWORD,
                                     SI_QUICK_BLANK,           SI_DISKETTE_BOOT_CONTROL, SI_SERIAL_PORT_A_CONTROL,
                                     SI_SERIAL_PORT_B_CONTROL, SI_PARALLEL_PORT_CONTROL, SI_FLOPPY_DISK_CONTROL,
                                     SI_FIXED_DISK_CONTROL};
    for (uint16_t id : items)
        set_item(id, VALUE_OTHER);

    const rom_info_records &rom = read_rom_info();
    collect_form_factor();
    const uint32_t mask = capability_mask(rom, machine_id);

    if (const uint8_t *s = maker_structure(198, offsetof(smbios_security, settings))) {
        security_from_smbios(s);
    } else if (!security_from_cmos(mask)) {
        agent_obj_write(sinfo);
        return;
    }

    if (const uint8_t *s = maker_structure(194, offsetof(smbios_controllers, enabled)))
        controllers_from_smbios(s);
    else
        controllers_from_chip();

    collect_usb_ports();
    agent_obj_write(sinfo);
}
