// System information collection: the machine's identity and its fixed
// equipment, read from the CMOS, the BIOS data area, the system ROM, the ROM
// information table, SMBIOS, NVRAM variables and ROM calls. The values go to
// the sinfo object, the misc object and the port and disk tables
// (stdeq/serial.N, parallel.N, usb.N, floppyDisk.N, fixedDisk.N).
//
// Every step stands alone: what fails is logged or skipped and the next step
// runs. Lengths, counts and offsets that come from the firmware are bounded
// before use; a record that does not fit is missing (logged once).
#include "inventory.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "boardid.h"
#include "hwlib.h"
#include "log.h"
#include "misc.h"
#include "rom.h"
#include "sinfo.h"
#include "smbios.h"
#include "stdeq.h"

namespace {

// ---------------------------------------------------------------------------
// Firmware layouts.

constexpr uint64_t BDA_ADDR = 0x400;
constexpr uint64_t BDA_KEYBOARD_ADDR = 0x496;   // bit 4: 101-key keyboard
constexpr uint8_t BDA_KEYBOARD_ENHANCED = 0x10;
constexpr uint64_t ROM_ID_ADDR = 0xFFFE4;       // family, type, maker, date
constexpr uint64_t ROM_MAKER_ADDR = 0xFFFEA;
constexpr uint64_t ROM_DATE_ADDR = 0xFFFF5;     // "MM/DD/YY"
// The entry for disk type t starts 16 * t bytes further on, so type 1 is at 0xFE401 and type 2 at
// 0xFE411.
constexpr uint64_t DISK_TABLE_ADDR = 0xFE3F1;   // 16 bytes per disk type
// The first address past the 1 MB real-mode space; a disk table entry has to end at or below it to
// be read.
constexpr uint64_t PHYS_LIMIT = 0x100000;

#pragma pack(push, 1)
// The first words of the BIOS data area.
struct bda_ports {
    uint16_t com[4];     // 0x400
    uint16_t lpt[3];     // 0x408
};
// These structs are filled by raw byte copies from physical memory, so a field that moved would
// silently read its neighbour's bytes. The asserts turn such a change into a build error.
static_assert(sizeof(bda_ports) == 14);
static_assert(offsetof(bda_ports, lpt) == 8);

// The 27 bytes at the top of the system ROM from 0xFFFE4.
struct rom_id_bytes {
    char family;              // 0xFFFE4: family letter
    uint8_t reserved1[2];
    uint8_t family_number;    // 0xFFFE7
    char type[2];             // 0xFFFE8
    char maker[6];            // 0xFFFEA
    uint8_t reset_vector[5];  // 0xFFFF0
    char date[8];             // 0xFFFF5
    uint8_t reserved2[2];
};
static_assert(sizeof(rom_id_bytes) == 27);
static_assert(offsetof(rom_id_bytes, family_number) == 3);
static_assert(offsetof(rom_id_bytes, type) == 4);
// 0xFFFEA - 0xFFFE4 = 6 and 0xFFFF5 - 0xFFFE4 = 17. The maker and the date are also read on their
// own by address, and these two checks keep both routes on the same bytes.
static_assert(offsetof(rom_id_bytes, maker) == ROM_MAKER_ADDR - ROM_ID_ADDR);
static_assert(offsetof(rom_id_bytes, date) == ROM_DATE_ADDR - ROM_ID_ADDR);

// One entry of the ROM's fixed disk parameter table.
struct disk_parameters {
    uint16_t cylinders;
    uint8_t heads;
    uint8_t other[11];
    uint8_t sectors;          // per track
    uint8_t reserved;
};
static_assert(sizeof(disk_parameters) == 16);
static_assert(offsetof(disk_parameters, heads) == 2);
static_assert(offsetof(disk_parameters, sectors) == 14);

// ROM information record 128: the ROM date.
struct rom_date_record {
    uint8_t month;
    uint8_t day;
    uint16_t year;
};
static_assert(sizeof(rom_date_record) == 4);
#pragma pack(pop)

// The maker's id in the ROM and in SMBIOS.
constexpr char MAKER_NAME[] = "VARDEN";
// Leaves out the terminating zero, because the ROM's six maker bytes have none.
constexpr size_t MAKER_LEN = sizeof MAKER_NAME - 1;
constexpr char DEFAULT_PRODUCT[] = "Varden Personal Computer";
// With this id, collect_identity looks the product name up by board id, provided that an EISA
// board id was read.
constexpr uint8_t MACHINE_ID_NONE = 0x7F;
constexpr uint8_t CMOS_MACHINE_ID = 0x24;
constexpr uint8_t CMOS_DISKETTES = 0x10;
constexpr uint8_t CMOS_DISKS = 0x12;
constexpr uint8_t CMOS_DISK1_EXT = 0x19;
constexpr uint8_t CMOS_DISK2_EXT = 0x1A;
constexpr uint8_t CMOS_CTL2_DISK1 = 0x1B;
constexpr uint8_t CMOS_CTL2_DISK2 = 0x1C;
// A CMOS nibble holds at most 15, so 15 means that the real type is in the disk's own extension
// byte.
constexpr uint8_t DISK_TYPE_EXTENDED = 15;
constexpr size_t CMOS_RAW_BYTES = 64;
constexpr size_t CMOS_RAW_FIRST_MASKED = 55;
// ROMs dated after this have the serial-number ROM call.
constexpr long SERIAL_CALL_ROM_DATE = 19920626;
constexpr uint8_t SMBIOS_PORT_USB = 0x10;
constexpr uint8_t SMBIOS_BIOS_USB_LEGACY = 0x02;   // byte 0x12
constexpr uint8_t SMBIOS_BIOS_FLASH = 0x08;        // byte 0x0B
constexpr uint8_t ROM_FEATURE_FLASH = 0x04;        // record 7 byte 0
constexpr uint16_t PORT_SYSTEM_ID_HIGH = 0xC82;
constexpr uint16_t PORT_SYSTEM_ID_LOW = 0xC83;
constexpr uint8_t SMBIOS_SERVER_ID = 195;
constexpr uint8_t SMBIOS_REDUNDANT_ROM = 193;
constexpr size_t SERVER_ID_TEXT_MAX = 20;

// Each kind of damaged firmware data is logged once per process.
void log_once(bool &done, const char *text)
{
    // The flag belongs to the caller, which keeps it as a static local. Each message therefore
    // needs a flag of its own: two messages sharing one would suppress each other.
    if (done)
        return;
    done = true;
    agentlog_fprintf(stderr, "%s\n", text);
}

// The sinfo object's file follows every step that changed it.
void write_sinfo()
{
    agent_obj_write(sinfo_obj());
}

// ---------------------------------------------------------------------------
// Dates.

struct calendar_date {
    int year;
    int month;
    int day;
};

// n decimal digits at p, or -1.
int digits(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        // Signs and blanks are refused too, so " 1" gives -1 and not 1. The cast is needed because
        // isdigit is undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(p[i])))
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// "MM/DD/YY" or "MM/DD/YYYY", blanks after it allowed: the fields; the year
// as written (two or four digits). False for any other text.
bool split_date(const char *text, calendar_date *d, int *year_digits)
{
    if (text == nullptr)
        return false;
    // At most 64 characters are looked at, so a long or unterminated firmware string ends up with
    // a length that the test below refuses.
    size_t len = strnlen(text, 64);
    while (len > 0 && std::isspace(static_cast<unsigned char>(text[len - 1])))
        --len;
    // The length is checked first: only with 8 or 10 characters left are the fixed positions 2 and
    // 5, and the year from position 6, known to be inside the text.
    if ((len != 8 && len != 10) || text[2] != '/' || text[5] != '/')
        return false;
    d->month = digits(text, 2);
    d->day = digits(text + 3, 2);
    *year_digits = static_cast<int>(len) - 6;
    d->year = digits(text + 6, *year_digits);
    // digits reports a bad field as -1, so one sign test per field is enough. On false the output
    // fields may already be partly filled and must not be used.
    return d->month >= 0 && d->day >= 0 && d->year >= 0;
}

// The small structures of the BIOS data area at 0x400, read in one piece.
bool read_bda(void *buffer, size_t length)
{
    return ReadPhysMem(BDA_ADDR, length, buffer) == 1;
}

// ---------------------------------------------------------------------------
// The port and disk tables. Each kind has one builder with a create flag:
// create "<dir>/<kind>.<n>", or find the object by its name; then the values
// are set and the file is written.

constexpr agent_item SERIAL_ITEMS[] = {
    {0, "vdnSeSerialPortIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeSerialPortAddr", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSeSerialPortDesc", ITEM_STRING, ACCESS_RD, 256, 8, nullptr},
};
constexpr agent_item PARALLEL_ITEMS[] = {
    {0, "vdnSeParallelPortIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeParallelPortAddr", ITEM_UNSIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSeParallelPortDesc", ITEM_STRING, ACCESS_RD, 256, 8, nullptr},
};
// Two 4-byte integers and a 256-byte text: 4 + 4 + 256 = 264. It has to follow the sizes and
// offsets in the two port tables above.
constexpr uint32_t PORT_DATA_SIZE = 264;
constexpr agent_item USB_ITEMS[] = {
    {0, "vdnSeUSBPortIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeUSBPortType", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
};
constexpr uint32_t USB_DATA_SIZE = 8;
constexpr int32_t USB_PORT_TYPE = 2;
constexpr agent_item FLOPPY_ITEMS[] = {
    {0, "vdnSeFloppyDiskIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeFloppyDiskType", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
};
constexpr uint32_t FLOPPY_DATA_SIZE = 8;
constexpr agent_item FIXED_DISK_ITEMS[] = {
    {0, "vdnSeFixedDiskIndex", ITEM_SIGNED, ACCESS_RD, 4, 0, nullptr},
    {1, "vdnSeFixedDiskType", ITEM_SIGNED, ACCESS_RD, 4, 4, nullptr},
    {2, "vdnSeFixedDiskCyls", ITEM_SIGNED, ACCESS_RD, 4, 8, nullptr},
    {3, "vdnSeFixedDiskHeads", ITEM_SIGNED, ACCESS_RD, 4, 12, nullptr},
    {4, "vdnSeFixedDiskSectors", ITEM_SIGNED, ACCESS_RD, 4, 16, nullptr},
    {5, "vdnSeFixedDiskCapacity", ITEM_SIGNED, ACCESS_RD, 4, 20, nullptr},
};
// Six 4-byte integers, the last one at offset 20. The first column of each table is the item
// number that the builders below pass to the setters.
constexpr uint32_t FIXED_DISK_DATA_SIZE = 24;

// Taking the item table by reference to array keeps its length N in the type, so no separate count
// can get out of step with the table.
template <size_t N>
obj_rec *table_object(const char *kind, int n, bool create, uint32_t data_size, const agent_item (&items)[N])
{
    return agent_obj(create, agent_obj_name(kind, n), data_size, items);
}

// Serial ("serial") or parallel ("parallel") port n with its address and text.
int build_port(const char *kind, bool create, int n, uint32_t address, const char *desc)
{
    // Both kinds share one layout, index, address and text as items 0 to 2, so only the item table
    // differs and the setters below serve either one.
    const bool serial = std::strcmp(kind, "serial") == 0;
    obj_rec *obj = serial ? table_object(kind, n, create, PORT_DATA_SIZE, SERIAL_ITEMS)
                          : table_object(kind, n, create, PORT_DATA_SIZE, PARALLEL_ITEMS);
    // Null here means that the object could not be created or found. The collectors treat every
    // nonzero result as a reason to stop adding objects of that kind.
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, 0, n);
    agent_set_int(obj, 1, address);
    agent_set_text(obj, 2, desc);
    return agent_obj_write(obj);
}

// Works like build_port but with fixed-size integers only. The number n is both part of the
// object's name and its index item, so the two agree.
int build_usb(bool create, int n, int32_t type)
{
    obj_rec *obj = table_object("usb", n, create, USB_DATA_SIZE, USB_ITEMS);
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, 0, n);
    agent_set_int(obj, 1, type);
    return agent_obj_write(obj);
}

int build_floppy(bool create, int n, int32_t type)
{
    obj_rec *obj = table_object("floppyDisk", n, create, FLOPPY_DATA_SIZE, FLOPPY_ITEMS);
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, 0, n);
    agent_set_int(obj, 1, type);
    return agent_obj_write(obj);
}

// The values of one fixedDisk object apart from its index. The capacity is worked out by
// collect_fixed_disks and only stored here.
struct fixed_disk {
    int32_t type, cylinders, heads, sectors, capacity_mb;
};

int build_fixed_disk(bool create, int n, const fixed_disk &d)
{
    obj_rec *obj = table_object("fixedDisk", n, create, FIXED_DISK_DATA_SIZE, FIXED_DISK_ITEMS);
    if (obj == nullptr)
        return -1;
    agent_set_int(obj, 0, n);
    agent_set_int(obj, 1, d.type);
    agent_set_int(obj, 2, d.cylinders);
    agent_set_int(obj, 3, d.heads);
    agent_set_int(obj, 4, d.sectors);
    agent_set_int(obj, 5, d.capacity_mb);
    return agent_obj_write(obj);
}

// The SMBIOS BIOS structure (type 0), or null.
const uint8_t *smbios_bios_structure()
{
    return smbios_present() ? smbios_structure(0, 0) : nullptr;
}

// At most max characters of a firmware string into out (cap bytes).
void copy_bounded(char *out, size_t cap, const char *text, size_t max)
{
    out[0] = '\0';
    if (text == nullptr || cap == 0)
        return;
    // strnlen stops at max, so the source needs no terminator within its first max characters. The
    // shorter of max and cap - 1 wins: with cap 16 and max 7, at most 7 characters are copied.
    size_t n = strnlen(text, max);
    if (n > cap - 1)
        n = cap - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// The ROM version text of a date and the ROM's id bytes, at most 255
// characters (a longer date is cut).
void rom_version_text(char (&out)[256], const char *date, const rom_id_bytes &rom)
{
    // The date takes at most 255 characters and the rest about 25, so 320 bytes hold the whole
    // text before it is cut to 255. For example, date "03/07/98", family 'A', number 5 and type
    // "B1" give "03/07/98, Family 386A5, Type B1".
    char text[320];
    std::snprintf(text, sizeof text, "%.255s, Family 386%c%d, Type %c%c", date, rom.family, rom.family_number,
                  rom.type[0], rom.type[1]);
    copy_bounded(out, sizeof out, text, sizeof text);
}

}  // namespace

// ---------------------------------------------------------------------------

long rom_date_number(const char *text)
{
    // Packs the date so that a later date is a larger number: "06/26/1992" becomes 1992 * 10000 +
    // 6 * 100 + 26 = 19920626. Text that is no date gives -1, which is below every real date, so a
    // "newer than" test fails for it without a separate check.
    calendar_date d;
    int year_digits = 0;
    if (!split_date(text, &d, &year_digits))
        return -1;
    if (year_digits == 2)
        d.year += d.year >= ROM_DATE_CENTURY_PIVOT ? 1900 : 2000;
    return static_cast<long>(d.year) * 10000 + d.month * 100 + d.day;
}

// Tries the SMBIOS vendor string first, ignoring case and accepting text after the name. A missing
// or different vendor does not settle the matter: the ROM's six maker bytes are then compared, and
// these have to match exactly.
bool detect_maker_machine()
{
    if (const uint8_t *bios = smbios_bios_structure()) {
        const char *vendor = smbios_string_at(bios, offsetof(smbios_bios, vendor));
        if (vendor != nullptr && strncasecmp(vendor, MAKER_NAME, MAKER_LEN) == 0)
            return true;
    }
    char maker[MAKER_LEN] = {};
    return ReadPhysMem(ROM_MAKER_ADDR, sizeof maker, maker) == 1 && std::memcmp(maker, MAKER_NAME, MAKER_LEN) == 0;
}

// Publishes the NVRAM variable as text. A failed read is published as an empty text, so the item
// does not keep an older value.
void collect_service_number()
{
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr)
        return;
    char buffer[256] = {};
    // One byte less than the buffer, which leaves room for the terminator. The length is clamped
    // again after the call because ev_read can change it and it is used as an index.
    uint32_t length = 255;
    if (ev_read("VXHSRV", buffer, &length) != 0)
        length = 0;
    if (length > 255)
        length = 255;
    buffer[length] = '\0';
    agent_set_text(sinfo, SI_SYS_SERVICE_NUM, buffer);
    write_sinfo();
}

// Fills the name, ids, serial number and asset tag of the sinfo object. It uses not_eisa,
// board_id_result and the board id in g_stdeq, so these have to be set before it runs. If the
// machine id cannot be read from the CMOS, it returns before changing any item.
void collect_identity()
{
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr)
        return;
    uint8_t cmos = 0;
    if (read_cmos(CMOS_MACHINE_ID, &cmos) != 0) {
        agentlog_fprintf(stderr, "Machine ID From Configuration Memory\n");
        return;
    }
    // The id is the low seven bits; the top bit of the CMOS byte is dropped, so 0xFF and 0x7F both
    // count as MACHINE_ID_NONE.
    const uint8_t machine_id = cmos & 0x7F;
    const bool eisa_board = g_stdeq.not_eisa == 0 && g_stdeq.board_id_result == 0;

    // Product name. This build carries no product-name table by machine id:
    // the name comes from the board-id database, SMBIOS or the default.
    char product[256] = "";
    // Of the three sources the board-id database comes first, but only for MACHINE_ID_NONE on an
    // EISA board. In that branch SMBIOS is not consulted: a missing name, or one that begins with
    // "VDN", gives the default name.
    if (machine_id == MACHINE_ID_NONE && eisa_board) {
        char id[sizeof g_stdeq.board_id_text];
        std::memcpy(id, g_stdeq.board_id_text, sizeof id);
        id[sizeof id - 1] = '\0';
        int found = 0;
        const char *name = boardid_board_name("BOARD", id, &found);
        copy_bounded(product, sizeof product, name != nullptr && std::strncmp(name, "VDN", 3) != 0 ? name
                                                                                                     : DEFAULT_PRODUCT,
                     255);
    } else if (const uint8_t *system = smbios_present() ? smbios_structure(1, 0) : nullptr;
               system != nullptr && smbios_string_at(system, offsetof(smbios_system, product)) != nullptr) {
        const char *name = smbios_string_at(system, offsetof(smbios_system, product));
        const char *version = smbios_string_at(system, offsetof(smbios_system, version));
        // Room for both strings at 255 characters each, the blank and the terminator: 255 + 1 +
        // 255 + 1 = 512. The result is then cut to 255 characters.
        char joined[2 * 256];
        if (version != nullptr && version[0] != '\0')
            std::snprintf(joined, sizeof joined, "%.255s %.255s", name, version);
        else
            std::snprintf(joined, sizeof joined, "%.255s", name);
        copy_bounded(product, sizeof product, joined, 255);
    } else {
        copy_bounded(product, sizeof product, DEFAULT_PRODUCT, 255);
    }
    agent_set_text(sinfo, SI_PRODUCT_NAME, product);

    // The two product bytes with the first one high: 0x12 and 0x34 give 0x1234. Without an EISA
    // board id the item is set to 0.
    agent_set_int(sinfo, SI_SYSTEM_ID, eisa_board ? (g_stdeq.board_id[3] << 8) | g_stdeq.board_id[4] : 0);
    agent_set_int(sinfo, SI_PRODUCT_ID, machine_id);

    // Serial number and asset tag: the SMBIOS chassis, else (EISA machines
    // with a ROM new enough) the ROM's serial-number call.
    char serial[256], asset_tag[256];
    // Both texts are stored whatever the result, so the call has to leave terminated strings in
    // the buffers even when it finds no chassis. A ROM serial number found below then replaces the
    // one stored here.
    const int from_chassis = smbios_chassis_strings(serial, asset_tag);
    agent_set_text(sinfo, SI_SYS_SERIAL_NUM, serial);
    agent_set_text(sinfo, SI_ASSET_TAG, asset_tag);
    if (!from_chassis && g_stdeq.not_eisa == 0) {
        char date[sizeof(rom_id_bytes::date) + 1] = {};
        // The ROM date guards the ROM call. An unreadable date, or text that is no date (-1),
        // skips the call, and so does a ROM dated exactly 19920626.
        if (ReadPhysMem(ROM_DATE_ADDR, sizeof date - 1, date) == 1 &&
            rom_date_number(date) > SERIAL_CALL_ROM_DATE) {
            char rom_serial[32];
            if (read_system_serial(rom_serial, sizeof rom_serial) == 0 && rom_serial[0] != '\0')
                agent_set_text(sinfo, SI_SYS_SERIAL_NUM, rom_serial);
        }
    }
    write_sinfo();
}

// Gives the ROM date as text from the first source that has one: the SMBIOS release date, ROM
// information record 128, or the eight characters in the ROM itself. The year may thus have two or
// four digits, which callers have to handle. Returns 0 with text in out, or -1 with an empty text.
int rom_date_text(char *out, size_t size)
{
    if (out == nullptr || size == 0)
        return -1;
    out[0] = '\0';
    if (const uint8_t *bios = smbios_bios_structure()) {
        if (const char *date = smbios_string_at(bios, offsetof(smbios_bios, release_date))) {
            copy_bounded(out, size, date, 255);
            return 0;
        }
    }
    rom_date_record rec{};
    uint32_t length = sizeof rec;
    if (get_rom_info(ROM_INFO_DATE, &rec, &length) == 0) {
        static bool logged = false;
        // A shorter record would leave some fields at their initial zero, so it is passed over for
        // the ROM's own text. A full one with month 3, day 7 and year 1998 gives "03/07/1998".
        if (length >= sizeof rec) {
            std::snprintf(out, size, "%02d/%02d/%4d", rec.month, rec.day, rec.year);
            return 0;
        }
        log_once(logged, "ROM date record is too short; the ROM's date text is used");
    }
    char date[sizeof(rom_id_bytes::date) + 1] = {};
    // The buffer is one byte longer than the ROM's date and starts zeroed, which supplies the
    // terminator that the ROM text lacks.
    if (ReadPhysMem(ROM_DATE_ADDR, sizeof date - 1, date) != 1)
        return -1;
    copy_bounded(out, size, date, sizeof date - 1);
    return 0;
}

void collect_keyboard()
{
    uint8_t flags = 0;
    if (ReadPhysMem(BDA_KEYBOARD_ADDR, 1, &flags) != 1) {
        agentlog_fprintf(stderr, "keyboard: the BIOS data area cannot be read\n");
        return;
    }
    misc_set_keyboard((flags & BDA_KEYBOARD_ENHANCED) ? "101-Key Enhanced Keyboard" : "AT-Compatible Keyboard");
}

// Hands misc_set_rom_texts three texts: the ROM version, the redundant ROM's version and the start
// of the BIOS data area. When the date or the id bytes are missing, both versions are empty but
// the data area text is still passed on.
void collect_rom_versions()
{
    // The BIOS data area as text up to its first zero byte.
    char bda[257] = {};
    read_bda(bda, 256);
    bda[255] = '\0';

    char date[256];
    rom_id_bytes rom{};
    if (rom_date_text(date, sizeof date) != 0 || ReadPhysMem(ROM_ID_ADDR, sizeof rom, &rom) != 1) {
        misc_set_rom_texts("", "", bda);
        return;
    }
    char version[256];
    rom_version_text(version, date, rom);

    char redundant[256] = "";
    if (smbios_present()) {
        const uint8_t *s = smbios_structure(SMBIOS_REDUNDANT_ROM, 0);
        const char *rdate = smbios_string_at(s, offsetof(smbios_redundant_rom, date));
        // The redundant ROM supplies only its date; the family and type in its text come from the
        // id bytes of the system ROM read above.
        if (smbios_u8(s, offsetof(smbios_redundant_rom, present)) != 0 && rdate != nullptr)
            rom_version_text(redundant, rdate, rom);
    }
    misc_set_rom_texts(version, redundant, bda);
}

// Publishes the quick-test date as seven bytes: the year with its high byte first, month, day and
// three zeros. 7 March 1998 becomes 07 CE 03 07 00 00 00. When no date is found the bytes are all
// zero, and collect_flash_rom_support takes a zero year as "no date", so this has to run before
// it.
void collect_quick_test_date()
{
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr)
        return;
    uint8_t vxhcsm[256] = {};
    uint32_t length = sizeof vxhcsm;
    calendar_date d{0, 0, 0};
    const bool read = read_vxhcsm(vxhcsm, &length) == 0 && length != 0;
    if (read && length < 4) {
        static bool logged = false;
        // Bytes 1 to 3 hold month, day and year, so fewer than four bytes cannot carry a date.
        // Three 0xFF bytes also mean none, and a zero month refers to the ROM's own date.
        log_once(logged, "VXHCSM is too short for the quick-test date; none published");
    } else if (read && !(vxhcsm[1] == 0xFF && vxhcsm[2] == 0xFF && vxhcsm[3] == 0xFF)) {
        if (vxhcsm[1] == 0) {
            // The ROM's own date.
            char text[256];
            calendar_date t;
            int year_digits = 0;
            if (rom_date_text(text, sizeof text) == 0 && split_date(text, &t, &year_digits)) {
                d = t;
                // Only a two-digit year gets a century: 95 becomes 1995 and 5 becomes 2005. A
                // four-digit year is kept as it is.
                if (year_digits == 2)
                    d.year += d.year > 92 ? 1900 : 2000;
            }
        } else {
            d.month = vxhcsm[1];
            d.day = vxhcsm[2];
            const int year = static_cast<int8_t>(vxhcsm[3]);
            d.year = year + (year > 92 ? 1900 : 2000);
        }
    }
    const uint8_t bytes[7] = {static_cast<uint8_t>(d.year >> 8), static_cast<uint8_t>(d.year),
                              static_cast<uint8_t>(d.month), static_cast<uint8_t>(d.day), 0, 0, 0};
    agent_set_raw(sinfo, SI_QUICK_TEST_ROM_DATE, bytes, sizeof bytes);
    write_sinfo();
}

// Sets the item to 3 when the flash bit is found and to 2 when SMBIOS has no such bit or there is
// no quick-test date. Without SMBIOS it reads back the date stored by collect_quick_test_date, so
// the order of the two matters. With a date but no flash bit in the ROM's feature record, the item
// keeps its former value.
void collect_flash_rom_support()
{
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr)
        return;
    if (const uint8_t *bios = smbios_bios_structure()) {
        agent_set_int(sinfo, SI_FLASH_ROM_SUPPORT, (smbios_u8(bios, 0x0B) & SMBIOS_BIOS_FLASH) ? 3 : 2);
    } else {
        item_desc *date = agent_item_of(sinfo, SI_QUICK_TEST_ROM_DATE);
        const uint8_t *q = date != nullptr ? item_value(date) : nullptr;
        const rom_info_records &rom = read_rom_info();
        // The first two bytes are the year, so both zero means that no quick-test date was stored.
        if (q == nullptr || (q[0] == 0 && q[1] == 0))
            agent_set_int(sinfo, SI_FLASH_ROM_SUPPORT, 2);
        else if (rom_info_present() && rom.features_len >= 1 && (rom.features[0] & ROM_FEATURE_FLASH))
            agent_set_int(sinfo, SI_FLASH_ROM_SUPPORT, 3);
    }
    write_sinfo();
}

// Publishes the bytes only as a complete set: the first one that cannot be read ends the step, and
// misc_set_cmos is not called.
void collect_isa_cmos()
{
    uint8_t bytes[CMOS_RAW_BYTES] = {};
    for (size_t i = 0; i < CMOS_RAW_BYTES; ++i) {
        if (read_cmos(static_cast<uint8_t>(i), &bytes[i]) != 0) {
            agentlog_fprintf(stderr, "ISA CMOS: byte %zu cannot be read\n", i);
            return;
        }
    }
    // Bytes 55 to 63 are read like the others but published as 0xFF, so their real contents do not
    // leave the agent.
    for (size_t i = CMOS_RAW_FIRST_MASKED; i < CMOS_RAW_BYTES; ++i)
        bytes[i] = 0xFF;
    misc_set_cmos(bytes);
}

// Asks three sources in turn: the SMBIOS chassis type, bit 0 of the NVRAM variable VXHCIM, and
// byte 2 of the ROM's feature record. The first that applies decides, and form stays 1 when none
// does.
void collect_form_factor()
{
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr)
        return;
    int form = 1;
    uint8_t vxhcim[4] = {};
    uint32_t length = sizeof vxhcim;
    if (const uint8_t *chassis = smbios_present() ? smbios_structure(3, 0) : nullptr) {
        // The top bit of the SMBIOS chassis type byte tells whether a lock is present, so it is
        // masked off: 0x83 is treated as type 3.
        form = chassis_form_factor(smbios_u8(chassis, offsetof(smbios_chassis, type)) & 0x7F);
    } else if (ev_read("VXHCIM", vxhcim, &length) == 0 && length != 0 && (vxhcim[0] & 0x01)) {
        form = 7;
    } else {
        const rom_info_records &rom = read_rom_info();
        // Byte 2 exists only in a record of at least three bytes. Codes 1 and 2 move up by one, 4
        // to 7 stay as they are, and the others, 3 included, give 1.
        if (rom.features_len >= 3) {
            switch (rom.features[2]) {
            case 1: form = 2; break;
            case 2: form = 3; break;
            case 4: form = 4; break;
            case 5: form = 5; break;
            case 6: form = 6; break;
            case 7: form = 7; break;
            default: form = 1; break;
            }
        }
    }
    agent_set_int(sinfo, SI_FORM_FACTOR, form);
    write_sinfo();
}

// Creates one usb object for each USB port connector in SMBIOS, provided that the BIOS structure
// reports legacy USB support.
void collect_usb_ports()
{
    const uint8_t *bios = smbios_bios_structure();
    if (bios == nullptr || !(smbios_u8(bios, 0x12) & SMBIOS_BIOS_USB_LEGACY))
        return;
    // k walks all port structures while n numbers only the USB ones, so the objects are usb.1,
    // usb.2 and so on without gaps, even with other connectors in between.
    int n = 1;
    for (int k = 0;; ++k) {
        const uint8_t *port = smbios_structure(8, k);
        if (port == nullptr)
            break;
        if (smbios_u8(port, offsetof(smbios_port, port_type)) != SMBIOS_PORT_USB)
            continue;
        if (build_usb(true, n, USB_PORT_TYPE) != 0)
            return;
        ++n;
    }
}

void collect_ports()
{
    uint8_t bda[257] = {};
    if (!read_bda(bda, sizeof bda))
        return;
    bda_ports ports;
    std::memcpy(&ports, bda, sizeof ports);
    char desc[64];
    int n = 1;
    for (int i = 0; i < 3; ++i) {
        // An address of 0 means that the port is absent. The text keeps the slot number while the
        // object number counts the ports found: with only slots 1 and 3 in use, parallel.2 is
        // described as LPT3.
        if (ports.lpt[i] == 0)
            continue;
        std::snprintf(desc, sizeof desc, "LPT%d (Address 0x%X)", i + 1, ports.lpt[i]);
        if (build_port("parallel", true, n++, ports.lpt[i], desc) != 0)
            return;
    }
    n = 1;
    for (int i = 0; i < 4; ++i) {
        // The first serial slot is published even with address 0; the other three are skipped when
        // empty.
        if (i != 0 && ports.com[i] == 0)
            continue;
        std::snprintf(desc, sizeof desc, "COM%d (Address 0x%X)", i + 1, ports.com[i]);
        if (build_port("serial", true, n++, ports.com[i], desc) != 0)
            return;
    }
}

void collect_diskettes()
{
    uint8_t cmos = 0;
    if (read_cmos(CMOS_DISKETTES, &cmos) != 0) {
        agentlog_fprintf(stderr, "diskettes: CMOS byte 0x%02X cannot be read\n", CMOS_DISKETTES);
        return;
    }
    // The high nibble is the first drive and the low nibble the second. For 0x40 the first has
    // type 4, published as 5, and the second is absent.
    const int drives[2] = {cmos >> 4, cmos & 0x0F};
    // Diskettes are numbered from 0, unlike the ports. The number advances only for drives that
    // are present, so a lone second drive becomes floppyDisk.0.
    int n = 0;
    for (int type : drives) {
        if (type == 0)
            continue;
        if (build_floppy(true, n++, type + 1) != 0)
            return;
    }
}

// Takes up to four disk types from the CMOS and looks up each geometry in the ROM's parameter
// table. The object number is the disk's position and not a running count, so with only the second
// disk present the object is fixedDisk.1. A failed read or build ends the step, and the objects
// already written stay.
void collect_fixed_disks()
{
    uint8_t ctl1 = 0;
    if (read_cmos(CMOS_DISKS, &ctl1) != 0)
        return;
    // Each disk's type and where to read it when it is not the nibble itself.
    struct source {
        int nibble;          // -1: a whole CMOS byte
        uint8_t cmos;        // the byte with the type (extended or whole)
    };
    const source sources[4] = {
        {ctl1 >> 4, CMOS_DISK1_EXT},
        {ctl1 & 0x0F, CMOS_DISK2_EXT},
        {-1, CMOS_CTL2_DISK1},
        {-1, CMOS_CTL2_DISK2},
    };
    static bool logged_type = false;
    for (int n = 0; n < 4; ++n) {
        int type = sources[n].nibble;
        // The first two disks need the extra byte only when their nibble is 15. The last two have
        // -1 as nibble and so always read theirs.
        if (type < 0 || type == DISK_TYPE_EXTENDED) {
            uint8_t byte = 0;
            if (read_cmos(sources[n].cmos, &byte) != 0)
                return;
            type = byte;
        }
        if (type == 0)
            continue;
        const uint64_t at = DISK_TABLE_ADDR + 16u * static_cast<uint64_t>(type);
        if (type > 255 || at + sizeof(disk_parameters) > PHYS_LIMIT) {
            log_once(logged_type, "fixed disk type beyond the ROM's disk parameter table; that disk is left out");
            continue;
        }
        disk_parameters p{};
        if (ReadPhysMem(at, sizeof p, &p) != 1)
            return;
        // Widened to 64 bits before multiplying, as cylinders * heads * sectors can exceed a
        // 32-bit int. With 512-byte sectors 2048 make one megabyte, and adding 1024 rounds to the
        // nearest: 1024 * 16 * 63 = 1032192 sectors give 504.
        const uint64_t product = static_cast<uint64_t>(p.cylinders) * p.heads * p.sectors;
        const fixed_disk disk{type, p.cylinders, p.heads, p.sectors, static_cast<int32_t>((product + 1024) / 2048)};
        // Fewer than 1024 sectors round to 0, as does a table entry with a zero field. This ends
        // the whole step, so the disks after it are not looked at either.
        if (disk.capacity_mb == 0)
            return;
        if (build_fixed_disk(true, n, disk) != 0)
            return;
    }
}

// Finds the server's id text once: if the item already holds text, nothing is read again. EISA
// machines use only the board id. Others try the id ports, the SMBIOS server id and, on the
// maker's machines, the ROM signature; each is tried only while id is still empty. If all fail,
// the item stays empty and the file is not written.
void collect_server_system_id()
{
    obj_rec *sinfo = sinfo_obj();
    if (sinfo == nullptr || agent_get_text(sinfo, SI_SERVER_SYSTEM_ID)[0] != '\0')
        return;
    char id[16] = "";
    if (g_stdeq.not_eisa == 0) {
        if (g_stdeq.board_id_result == 0)
            copy_bounded(id, sizeof id, g_stdeq.board_id_text, 7);
    } else {
        uint8_t high = 0, low = 0;
        if (read_port(PORT_SYSTEM_ID_HIGH, &high) == 0 && read_port(PORT_SYSTEM_ID_LOW, &low) == 0) {
            const unsigned value = static_cast<unsigned>(high) << 8 | low;
            // All zeros or all ones is taken as no answer from the ports, and the next source is
            // tried. Bytes 0x12 and 0x34 give "VDN1234".
            if (value != 0 && value != 0xFFFF)
                std::snprintf(id, sizeof id, "VDN%04X", value);
        }
        if (id[0] == '\0' && smbios_present()) {
            const uint8_t *s = smbios_structure(SMBIOS_SERVER_ID, 0);
            if (const char *text = smbios_string_at(s, offsetof(smbios_server_id, id))) {
                char upper[SERVER_ID_TEXT_MAX + 1];
                copy_bounded(upper, sizeof upper, text, SERVER_ID_TEXT_MAX);
                for (char *c = upper; *c != '\0'; ++c)
                    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
                // The text was put in upper case first, so the search finds the marker in either
                // case. Up to four characters after it become the id: "588e12ab" gives "VDN12AB".
                if (const char *vendor = std::strstr(upper, "588E"))
                    std::snprintf(id, sizeof id, "VDN%.4s", vendor + 4);
            }
        }
        if (id[0] == '\0' && g_stdeq.maker_machine) {
            int found = 0;
            uint16_t value = 0;
            // The two bytes of the signature value are swapped before printing: 0x3412 gives
            // "VDN1234".
            if (rom_signature_scan(&found, &value) && found)
                std::snprintf(id, sizeof id, "VDN%04x", static_cast<unsigned>(((value & 0xFF) << 8) | (value >> 8)));
        }
    }
    if (id[0] == '\0')
        return;
    agent_set_text(sinfo, SI_SERVER_SYSTEM_ID, id);
    write_sinfo();
}
