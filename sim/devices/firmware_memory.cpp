// The simulated server's physical memory below 1 MB: the BIOS data area, the
// extended BIOS data area, the option-ROM and system-ROM areas with the
// firmware tables the inventory reads (SMBIOS, the ROM information table
// "!SIT", the BIOS32 service directory header, the ROM date and id bytes,
// the maker's signature), built as plain data from the profile. Nothing of
// it is ever run.
//
// The image exists only when the profile has a "firmware" object. Then a
// read that lies wholly inside 0x00000-0xFFFFF (or inside an SMBIOS table
// placed above 1 MB) is served from it: RAM below 0xA0000 reads 0 where
// nothing was put, the areas from 0xA0000 up read 0xFF. Any other read is
// left to the profile's "memory" regions and otherwise fails (EIO), as
// /dev/mem does at a hole; a read that crosses 1 MB fails the same way.
// The profile's "memory" regions given as "hex" or "text" lie over the
// image, so a test can still plant bytes anywhere in it.
//
// Where things lie (defaults):
//   0x00400  BIOS data area: COM1-4 0x400, LPT1-3 0x408, EBDA segment
//            0x40E, equipment word 0x410, base memory 0x413, video mode
//            0x449, hard disks 0x475, video flags 0x487, keyboard 0x496
//   0x9FC00  EBDA (segment 0x9FC0, 1 KB): +0 size in KB, +156 and +164 the
//            32-bit memory codes some board families leave there
//   0xE8000  SMBIOS structure table ("smbios.table_address")
//   0xF5000  decoy SMBIOS entry point ("smbios.decoy" only)
//   0xF5020  SMBIOS entry point ("smbios.entry_address")
//   0xF6000  BIOS32 service directory header "_32_", entry 0xFD000
//   0xF8026  16-bit offset of the ROM information table within 0xF0000
//   0xF9000  ROM information table "!SIT" (offset 0x9000)
//   0xFE3F1  fixed disk parameter entries, 16 bytes per type (1-47)
//   0xFFFC0  the maker's signature "$" 0x58 0x8E and the 16-bit id
//   0xFFFD9  "EISA" (firmware.eisa true only)
//   0xFFFE4  ROM family letter, 0xFFFE7 family number, 0xFFFE8 type
//   0xFFFEA  the maker's name, 6 bytes ("VARDEN")
//   0xFFFF0  reset vector bytes, 0xFFFF5 ROM date "MM/DD/YY", 0xFFFFE model
//
// Profile, section "firmware" (every key optional):
//   rom_date "YYYY-MM-DD"; rom_family "P17" (letter, number); rom_type "S1";
//   maker "VARDEN"; eisa false;
//   bda {serial [addresses], parallel [addresses], keyboard "enhanced"|"at",
//        video "vga"|"ega"|"cga"|"mda", floppies, hard_disks, base_memory_kb}
//   ebda {segment, kb, memory_banks (u32 at +156), memory_single (+164)} | false
//   scan_chain "hex bytes": the slot scan chain of the board families that
//     report their memory through ports 0xC63-0xC64: a write to 0xC64 with
//     bit 0 set starts the chain over, each read of 0xC63 gives its next
//     byte (0xFF past the end), 0xC64 reads back the last value written
//     (0 at first). Without it both ports are left to the "ports" table.
//   disk_types {"<type>": {cylinders, heads, sectors}} over the AT types 1-14
//   bios32 {header, entry} | false
//   signature {address, id} | false: id 0x0B2C lies as bytes 0B 2C
//   sit {offset, product_name, rom_date true, security_mask,
//        cache {l2_kb, l2_speed_ns, board_memory_mb, l3 [{kb, speed_ns}]},
//        features {flash_rom, form_factor},
//        memory {type (bits 0-6 of byte 3), threshold (uint16, bytes 4-5)}
//        (record 12, 8 bytes: the memory error decode's type and the
//        correctable-error threshold, 0 for the reader's default),
//        memory_modules 129 | 8 (from the smbios modules), processors true
//        (record 13 from the smbios processors), micropatches true (record
//        18 from smbios.processor_patches), irc_query (record 15 byte 8 bit
//        0: the IRC ROM call may be made), eisa (record 15 byte 10 bits 6
//        and 4), records [{type, hex}]} | false
//   Records are written in the order 128, 16, 5, 6, 7, 12, 13, 15, 18, the
//   module records, the raw ones, then the closing type 0; a reader walks at
//   most 16 of them.
//
// Profile, section "smbios" (absent or false: the machine has no SMBIOS):
//   version "2.3"; table_address; entry_address;
//   damage "bad_checksum" | "version_2_0" | "truncate" (the table length
//     ends inside the strings of the last processor structure) | "no_table"
//     (the table address is unreadable);
//   decoy "bad_checksum" | "version_2_0": a damaged entry point before the
//     good one, with structure count 1 and BCD revision 0x20;
//   table_length, structure_count: raw overrides of the entry point;
//   bios {vendor, version, release_date (default from firmware.rom_date),
//         rom_kb, flash_upgradeable, usb_legacy, acpi}
//   system {manufacturer, product, version, serial, uuid}
//   chassis {manufacturer, type (number or name: "rack mount", "tower"...),
//            lock, version, serial, asset_tag}
//   processors [{socket, kind, family (name or code), manufacturer, version,
//                signature (CPUID 1 EAX), features, bus_mhz, speed_mhz,
//                max_mhz, populated, status "enabled"|"disabled"|"failed"|
//                "idle"|"unknown", upgrade, slot, socket_number (either
//                makes a type-197 record), caches [{level, kb, speed_ns,
//                write "back"|"through"|"varies"|"unknown", granularity 64,
//                designation}]}]
//   ports [{internal, internal_type, external, connector, type "serial"|
//           "parallel"|"usb"|"keyboard"|"mouse"|"network"|"video"|code}]
//   slots [{designation, type "pci"|"pci66"|"pcix"|"isa"|"eisa"|code,
//           width 32|64, usage "available"|"in use", length "long"|"short",
//           id, hot_plug, extended {info, max_speed, pcix_max_speed,
//           length} (type 192)}]
//   memory_modules [module...] (one system memory array), or
//   memory_arrays [{use "system"|code, ecc, modules [module...]}]
//     module {locator, bank, size_mb | size_kb | size_raw, speed_mhz,
//             form "DIMM"|"SIMM"|"RIMM"|"SODIMM"|code, type "SDRAM"|"EDO"|
//             "DRAM"|"DDR"|"RDRAM"|code, detail "synchronous"|"edo"|
//             "fast_paged"|code, width, manufacturer, serial, part,
//             location {board, module} (type 202)}
//   redundant_rom {date} (193); controllers {serial_a, serial_b, parallel,
//   floppy, fixed_disk} (194); server_id "VDN0B2C" (195, as "588E0B2C");
//   security {power_on_password, network_server_mode,
//   diskette_boot_control, quick_blank, quick_lock_password} (198);
//   processor_patches [{id, date "YYYY-MM-DD", cpu [3 bytes]}] (199)
//
// The structures come in the order 0, 1, 3, 4..., 7..., 8..., 9..., 16...,
// 17..., 32, 192..., 193, 194, 195, 197..., 198, 199, 202..., 127.
// Handles: 0, 1, 3; processor i 0x400+i; its cache of level l
// 0x700+4i+l-1; port i 0x800+i; slot i 0x900+i; array a 0x1000+a; device j
// 0x1100+j; 32 0x2000; 192 0xC000+i; 193-199 0xC100-0xC700 (197: 0xC500+i);
// 202 0xCA00+j; 127 0x7F00.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "sim_device.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

// The low image is one flat buffer of this size, so an address below 1 MB is also the index into
// it. The writers and the overlays compare against this limit before they touch the buffer.
constexpr uint32_t kLowSize = 0x100000;
// Below this address the image starts as zeros, from here up as 0xFF. The extended BIOS data area
// must end at or before it.
constexpr uint32_t kRamTop = 0xA0000;
// The entry point stores the table address in four bytes, so a table cannot be placed above what
// 32 bits hold.
constexpr uint64_t kMaxHighAddress = 0xFFFFFFFFull;

// ---------------------------------------------------------------- profile

const json &null_json() {
    // One static null lets member() hand out a reference even when there is nothing to refer to.
    // It is const and shared by all callers, so an absent key and an explicit JSON null look the
    // same to them.
    static const json n;
    return n;
}

// Lookups can be nested, since a null or non-object parent gives null again instead of throwing.
// The reference points into obj, so the profile must outlive what is taken from it. A section
// given as plain true behaves like an empty object here: its keys read as absent and take their
// defaults.
const json &member(const json &obj, const char *key) {
    if (!obj.is_object())
        return null_json();
    auto it = obj.find(key);
    return it == obj.end() ? null_json() : *it;
}

// A JSON number, a boolean, or a decimal or 0x-hex string.
bool to_number(const json &v, uint64_t &out) {
    // The unsigned test comes first because the library counts unsigned values as integers too.
    // Read as int64_t, a value above 2^63-1 would look negative and be refused.
    if (v.is_number_unsigned()) {
        out = v.get<uint64_t>();
        return true;
    }
    if (v.is_number_integer()) {
        if (v.get<int64_t>() < 0)
            return false;
        out = static_cast<uint64_t>(v.get<int64_t>());
        return true;
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Written as a negated range so that NaN is refused as well. The bound stays below 2^64
        // (about 1.845e19), because converting a larger double to uint64_t is undefined. A
        // fraction is cut: 2.9 becomes 2.
        if (!(d >= 0 && d < 1.8e19))
            return false;
        out = static_cast<uint64_t>(d);
        return true;
    }
    if (v.is_boolean()) {
        out = v.get<bool>() ? 1 : 0;
        return true;
    }
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        // strtoull accepts a minus sign and wraps the result round, so "-1" would become the
        // largest 64-bit number if it were not refused here.
        if (s.empty() || s[0] == '-')
            return false;
        errno = 0;
        char *end = nullptr;
        // Base 0 picks the radix from the prefix: "0x1F" is 31, "31" is 31, and a leading zero
        // means octal, so "010" is 8. Overflow shows up in errno, which is why it is cleared
        // first, and trailing characters show up at end.
        unsigned long long n = std::strtoull(s.c_str(), &end, 0);
        if (errno || end == s.c_str() || *end)
            return false;
        out = n;
        return true;
    }
    return false;
}

// A value of another type, such as a number, gives the fallback without a message. An empty string
// that is present is returned as it is and does not fall back.
std::string text(const json &obj, const char *key, const std::string &fallback = "") {
    const json &v = member(obj, key);
    return v.is_string() ? v.get<std::string>() : fallback;
}

// Takes JSON booleans and nothing else: 1 or "true" in the profile gives the fallback, unlike
// to_number(), which accepts a boolean as a number.
bool flag(const json &obj, const char *key, bool fallback) {
    const json &v = member(obj, key);
    return v.is_boolean() ? v.get<bool>() : fallback;
}

// Leaves out untouched when the text does not decode, so callers can go on with what they had
// before the call.
bool decode_hex(const std::string &s, std::vector<uint8_t> &out) {
    std::string bytes;
    if (!sim_decode_hex(s, bytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// The initial values are the ROM date used when the profile gives none or gives a bad one.
struct Date {
    int year = 2001, month = 3, day = 21;
};

bool parse_date(const std::string &s, Date &d) {
    int y, m, dd;
    char tail;
    // The extra %c catches trailing text: "1999-11-03x" converts four items instead of three and
    // is refused. The day is checked against 31 in whatever month, so 2001-02-30 passes. On
    // failure d keeps its earlier value, which the callers use as their default.
    if (std::sscanf(s.c_str(), "%d-%d-%d%c", &y, &m, &dd, &tail) != 3 || y < 1900 || y > 2099 || m < 1 || m > 12 ||
        dd < 1 || dd > 31)
        return false;
    d = {y, m, dd};
    return true;
}

// The format may use fewer than three of the arguments, since printf ignores surplus ones; the
// cache names pass zeros for the two they don't need. Output longer than 31 characters is cut.
std::string fmt(const char *f, int a, int b, int c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// A name from a short table, or a number; fallback when neither.
struct Name {
    const char *name;
    uint64_t code;
};

template <size_t N>
uint64_t named(const json &v, const Name (&names)[N], uint64_t fallback) {
    uint64_t n;
    // The table is searched before the text is tried as a number, so the family "80386" gives code
    // 5 and not the number 80386. Only the profile's side is lowered, so names in the tables must
    // be in lower case. "0x17" is in no table and passes through as code 23; text that is neither
    // name nor number gives the fallback silently.
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        for (char &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const Name &e : names)
            if (s == e.name)
                return e.code;
    }
    return to_number(v, n) ? n : fallback;
}

// ------------------------------------------------------------------ image

struct Image {
    // Address 0 is index 0, and build() gives it its full 1 MB size before anything is written.
    std::vector<uint8_t> low;
    // The second area exists only for an SMBIOS table placed at 1 MB or above. While high is
    // empty, high_base means nothing and read() does not look at it.
    uint64_t high_base = 0;
    std::vector<uint8_t> high;

    bool read(uint64_t address, void *buf, size_t len) const {
        // The length is compared with what is left after the address, not added to it, so a huge
        // address or length cannot wrap round. Two bytes at 0xFFFFF fail because one byte is left.
        // The read is whole or refused, and buf is not written when it is refused.
        if (address <= low.size() && len <= low.size() - address) {
            std::memcpy(buf, low.data() + address, len);
            return true;
        }
        if (!high.empty() && address >= high_base && address - high_base <= high.size() &&
            len <= high.size() - (address - high_base)) {
            std::memcpy(buf, high.data() + (address - high_base), len);
            return true;
        }
        return false;
    }
};

// Builds one image; profile mistakes are reported once per build.
class Builder {
public:
    // Keeps references, not copies. The three JSON sections must stay alive and unchanged until
    // build() returns; the finished image holds bytes only and no longer depends on them.
    Builder(const json &firmware, const json &smbios, const json &memory)
        : fw_(firmware), sm_(smbios), memory_(memory) {}

    std::shared_ptr<Image> build();

private:
    void complain(const std::string &what) {
        // The set remembers messages by their full text, so the same mistake met several times,
        // for instance a date read for both SMBIOS and the ROM table, prints one line.
        if (complaints_.insert(what).second)
            std::fprintf(stderr, "vsxsim: firmware: %s\n", what.c_str());
    }

    // An absent key gives the fallback silently; a bad or too large value gives it with a message.
    // The value is never clamped to max. The fallback itself is not checked against max, so
    // callers must pass one that suits the field.
    uint64_t num(const json &obj, const char *key, uint64_t fallback, uint64_t max = ~0ull) {
        const json &v = member(obj, key);
        if (v.is_null())
            return fallback;
        uint64_t n;
        if (!to_number(v, n) || n > max) {
            complain(std::string("\"") + key + "\" is not a number in range; default taken");
            return fallback;
        }
        return n;
    }

    // Bytes into the low image; out of range is a profile mistake.
    void put(uint64_t address, const void *p, size_t n) {
        // A write that runs over 1 MB keeps its first part. Ten bytes at 0xFFFFA put six in the
        // image, one at or past 0x100000 puts none, and both are reported.
        if (address > kLowSize || n > kLowSize - address) {
            complain("bytes past 1 MB left out");
            n = address < kLowSize ? kLowSize - static_cast<size_t>(address) : 0;
        }
        if (n)
            std::memcpy(&img_->low[address], p, n);
    }
    void put8(uint64_t a, uint64_t v) { uint8_t b = static_cast<uint8_t>(v); put(a, &b, 1); }
    // Multi-byte values go in with the low byte first, as the x86 reader expects: 0x9FC0 lies as
    // C0 9F. Higher bits of v are dropped, so the range must be checked before the call.
    void put16(uint64_t a, uint64_t v) { uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)}; put(a, b, 2); }
    void put32(uint64_t a, uint64_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        put(a, b, 4);
    }
    void put_text(uint64_t a, const std::string &s) { put(a, s.data(), s.size()); }

    void bios_data_area();
    void extended_bios_data_area();
    void disk_parameters();
    void rom_bytes();
    void bios32();
    void signature();
    void rom_information();
    void smbios();
    void overlays();

    // SMBIOS pieces.
    struct Module {
        // Points at the module's own object in the profile, not at the array's. smbios_table()
        // reads locator, width, type and the like from it, so it is valid only as long as that
        // profile section.
        const json *array_desc;
        int array;   // index among the arrays
        int device;  // index among all devices
        // The place reported for the module, from its location record, its locator text or its
        // position. Both the type-202 structure and the ROM module records use these two, which
        // keeps the two sources in agreement.
        int board, module;
        // The size in the form of the type-17 field: megabytes, or kilobytes when bit 15 is set.
        // size_kb below holds the size in one unit for totals and ROM records.
        uint16_t size_word;
        int type_code;   // module type as the inventory decodes it
        int technology;
        int speed_ns;
        uint64_t size_kb;
    };
    void collect_modules();
    std::vector<uint8_t> smbios_table(size_t &cut);

    const json &fw_;
    const json &sm_;
    const json &memory_;
    std::shared_ptr<Image> img_;
    std::set<std::string> complaints_;
    // Set at the start of build(), before the sections run, because the BIOS structure, the ROM
    // table and the ROM date bytes all take their date from it.
    Date rom_date_;
    // Decides the length of several structures as well as the numbers in the entry point. smbios()
    // must set it before it calls smbios_table().
    int major_ = 2, minor_ = 3;
    // Filled by collect_modules() together with array_use_ and modules_. Module::array indexes the
    // first two, so entries must not be reordered or removed from the front afterwards.
    std::vector<const json *> arrays_;     // array specs (null: the implicit one)
    std::vector<int> array_use_;
    std::vector<Module> modules_;
    size_t count_ = 0;          // structures in the table
    size_t max_structure_ = 0;  // bytes of the largest
};

// ---------------------------------------------------------- SMBIOS table

// One structure: its formatted area and strings.
class Structure {
public:
    // The length covers the four header bytes and the fields, without the strings. It must be at
    // least 4, since the header is written without a check, and at most 255, since it is stored in
    // one byte.
    Structure(uint8_t type, size_t length, uint16_t handle) : f_(length, 0) {
        f_[0] = type;
        f_[1] = static_cast<uint8_t>(length);
        f_[2] = static_cast<uint8_t>(handle);
        f_[3] = static_cast<uint8_t>(handle >> 8);
    }
    void u8(size_t off, uint64_t v) {
        // A byte outside the declared length is dropped. This lets the builder write the fields of
        // version 2.3 without asking for the version: in a 0x15-byte type 17, the speed at 0x15
        // and the strings from 0x17 on simply vanish. A wider value that straddles the end loses
        // its upper bytes.
        if (off < f_.size())
            f_[off] = static_cast<uint8_t>(v);
    }
    void u16(size_t off, uint64_t v) {
        u8(off, v);
        u8(off + 1, v >> 8);
    }
    void u32(size_t off, uint64_t v) {
        u16(off, v);
        u16(off + 2, v >> 16);
    }
    void u64(size_t off, uint64_t v) {
        u32(off, v);
        u32(off + 4, v >> 32);
    }
    void bytes(size_t off, const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            u8(off + i, p[i]);
    }
    // The string's number into the byte at off; an empty text is 0.
    void str(size_t off, const std::string &s) {
        // Returns before the string is stored. Otherwise a field missing from a shorter structure
        // would leave behind a string that no number refers to.
        if (off >= f_.size())
            return;
        // A zero byte ends a string in the encoded table, so text after an embedded one would be
        // taken for the next string and shift the numbers that follow.
        std::string t = s.substr(0, s.find('\0'));
        if (t.empty()) {
            f_[off] = 0;
            return;
        }
        // Numbers start at 1, in the order of the calls. The same text given twice is stored twice
        // with two numbers.
        strings_.push_back(t);
        f_[off] = static_cast<uint8_t>(strings_.size());
    }
    std::vector<uint8_t> encode() const {
        std::vector<uint8_t> out = f_;
        for (const std::string &s : strings_) {
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
        }
        // A structure ends with two zero bytes. With strings, the last string's own zero is the
        // first of them; without strings both are added here, so type 127 becomes 7F 04 00 7F 00
        // 00.
        if (strings_.empty())
            out.push_back(0);
        out.push_back(0);
        return out;
    }
    size_t length() const { return f_.size(); }

private:
    std::vector<uint8_t> f_;
    std::vector<std::string> strings_;
};

const Name kFamilies[] = {
    {"other", 0x01},        {"unknown", 0x02},          {"8086", 0x03},         {"80286", 0x04},
    {"80386", 0x05},        {"80486", 0x06},            {"8087", 0x07},         {"80287", 0x08},
    {"80387", 0x09},        {"80487", 0x0A},            {"pentium", 0x0B},      {"pentium pro", 0x0C},
    {"pentium ii", 0x0D},   {"pentium mmx", 0x0E},      {"celeron", 0x0F},      {"pentium ii xeon", 0x10},
    {"pentium iii", 0x11},  {"m1", 0x12},               {"k5", 0x19},           {"alpha", 0x30},
    {"itanium", 0x82},      {"pentium iii xeon", 0xB0}, {"pentium 4", 0xB2},
};

const Name kChassis[] = {
    {"other", 1},          {"unknown", 2},          {"desktop", 3},
    {"low profile desktop", 4}, {"pizza box", 5},   {"mini tower", 6},
    {"tower", 7},          {"portable", 8},         {"laptop", 9},
    {"notebook", 10},      {"hand held", 11},       {"docking station", 12},
    {"all in one", 13},    {"sub notebook", 14},    {"space-saving", 15},
    {"lunch box", 16},     {"main server chassis", 17}, {"expansion chassis", 18},
    {"subchassis", 19},    {"bus expansion chassis", 20}, {"peripheral chassis", 21},
    {"raid chassis", 22},  {"rack mount", 23},      {"sealed-case pc", 24},
};

const Name kCpuStatus[] = {{"unknown", 0}, {"enabled", 1}, {"disabled", 2}, {"failed", 3}, {"idle", 4}, {"other", 7}};
const Name kCacheMode[] = {{"through", 0}, {"back", 1}, {"varies", 2}, {"unknown", 3}};
const Name kPortTypes[] = {{"parallel", 0x05}, {"serial", 0x09}, {"keyboard", 0x0D}, {"mouse", 0x0E},
                           {"usb", 0x10},      {"video", 0x1C},  {"network", 0x1F}};
const Name kSlotTypes[] = {{"isa", 0x03}, {"eisa", 0x05}, {"pci", 0x06}, {"pci66", 0x0E}, {"agp", 0x0F}, {"pcix", 0x12}};
// Keyed by the bus width in bits as text, so a JSON number has to be turned into a string before
// the lookup.
const Name kWidths[] = {{"8", 3}, {"16", 4}, {"32", 5}, {"64", 6}, {"128", 7}};
const Name kUsage[] = {{"available", 3}, {"in use", 4}};
const Name kSlotLength[] = {{"short", 3}, {"long", 4}};
const Name kArrayUse[] = {{"system", 3}, {"video", 4}, {"flash", 5}, {"nvram", 6}, {"cache", 7}};
const Name kForms[] = {{"simm", 0x03}, {"sip", 0x04}, {"chip", 0x05}, {"dip", 0x06}, {"zip", 0x07},
                       {"card", 0x08}, {"dimm", 0x09}, {"tsop", 0x0A}, {"rimm", 0x0C}, {"sodimm", 0x0D},
                       {"srimm", 0x0E}};
const Name kMemTypes[] = {{"dram", 0x03}, {"edram", 0x04}, {"vram", 0x05}, {"sram", 0x06}, {"ram", 0x07},
                          {"rom", 0x08},  {"flash", 0x09}, {"edo", 0x03},  {"sdram", 0x0F}, {"sgram", 0x10},
                          {"rdram", 0x11}, {"ddr", 0x12}};
const Name kDetails[] = {{"fast_paged", 0x0008}, {"synchronous", 0x0080}, {"edo", 0x0200}, {"unknown", 0x0004}};

// The module type and technology codes the inventory derives from the
// device's form factor and type detail (the same tables as the agent's).
int module_type_of(int form) {
    // Other forms share code 1. The ROM records later subtract 5 from this code and stop at 0, so
    // a DIMM (8) is stored as 3, while a SIMM (5) and an unlisted form are both stored as 0.
    switch (form) {
    case 0x03: return 5;
    case 0x08: return 7;
    case 0x09: return 8;
    case 0x0C: return 10;
    case 0x0D: return 9;
    case 0x0E: return 11;
    default: return 1;
    }
}

int technology_of(int detail) {
    // The detail is a bit mask and the order of the tests sets the priority: 0x0088 has both the
    // fast-paged and the synchronous bit and gives 2, not 5.
    if (detail & 0x0008)
        return 2;
    if (detail & 0x0080)
        return 5;
    if (detail & 0x0200)
        return 3;
    return 1;
}

// Numbers after a keyword in a locator ("SLOT 1 DIMM 3"), as the inventory
// reads them when no module location record is given.
bool locator_number(const std::string &text, const char *keyword, int &out) {
    std::vector<std::string> tokens;
    std::string cur;
    // Looks at no more than the first 255 characters and splits them at spaces and tabs. A keyword
    // must be a word of its own: "DIMM 3" matches, "DIMM3" does not.
    for (char c : text.substr(0, 255)) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty())
                tokens.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        tokens.push_back(cur);
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (strcasecmp(tokens[i].c_str(), keyword) != 0)
            continue;
        // The first match of the keyword decides. If no word follows it, or the next word has no
        // digit, the result is false even if the keyword comes again later.
        if (i + 1 == tokens.size())
            return false;
        const std::string &t = tokens[i + 1];
        // Skips letters before the number, so "SLOT J12" gives 12.
        size_t d = t.find_first_of("0123456789");
        if (d == std::string::npos)
            return false;
        out = std::atoi(t.c_str() + d);
        return true;
    }
    return false;
}

void Builder::collect_modules() {
    const json &arrays = member(sm_, "memory_arrays");
    const json &plain = member(sm_, "memory_modules");
    std::vector<const json *> lists;
    // An array in memory_arrays, even an empty one, makes memory_modules ignored. The plain list
    // becomes one implicit system array, marked by a null description.
    if (arrays.is_array()) {
        for (const json &a : arrays) {
            arrays_.push_back(&a);
            array_use_.push_back(static_cast<int>(named(member(a, "use"), kArrayUse, 3)));
            lists.push_back(&member(a, "modules"));
        }
    } else if (plain.is_array()) {
        arrays_.push_back(nullptr);
        array_use_.push_back(3);
        lists.push_back(&plain);
    }
    // 255 arrays take the handles 0x1000 to 0x10FE and stay below the devices, which begin at
    // 0x1100. Only arrays_ is shortened, and the loop below is bounded by it, so the surplus
    // entries of the other two lists are never reached.
    if (arrays_.size() > 255) {
        complain("more than 255 memory arrays; the rest left out");
        arrays_.resize(255);
    }
    int device = 0;
    for (size_t a = 0; a < arrays_.size(); ++a) {
        if (!lists[a]->is_array())
            continue;
        for (const json &m : *lists[a]) {
            // Devices are counted across the arrays, so the limit is for the whole machine. It
            // keeps device handles within 0x1100-0x11FE and the location handles within
            // 0xCA00-0xCAFE.
            if (device == 255) {
                complain("more than 255 memory devices; the rest left out");
                return;
            }
            // Without better information the board is the array's index and the module is the
            // device's position counted from 1. The location or the locator words below replace
            // these.
            Module mod{&m, static_cast<int>(a), device, static_cast<int>(a), device + 1, 0, 0, 0, 0, 0};
            uint64_t kb = 0;
            if (!member(m, "size_raw").is_null()) {
                mod.size_word = static_cast<uint16_t>(num(m, "size_raw", 0, 0xFFFF));
                unsigned low = mod.size_word & 0x7FFF;
                // Bit 15 of the raw word selects kilobytes: 0x8200 is 512 KB, while 0x0200 is 512
                // MB.
                kb = mod.size_word & 0x8000 ? low : uint64_t(low) * 1024;
            } else if (!member(m, "size_kb").is_null()) {
                kb = num(m, "size_kb", 0, 0x7FFFull * 1024);
                // Sizes that are not whole megabytes need the kilobyte form, which has 15 bits:
                // 512 KB gives 0x8200 and 1536 KB gives 0x8600. Whole megabytes use the plain
                // form, so 2048 KB gives 2.
                if (kb < 0x8000 && kb % 1024)
                    mod.size_word = static_cast<uint16_t>(0x8000 | kb);
                else if (kb % 1024 == 0)
                    mod.size_word = static_cast<uint16_t>(kb / 1024);
                else
                    complain("a module size in KB that SMBIOS 2.x cannot hold");
            } else {
                uint64_t mb = num(m, "size_mb", 0, 0x7FFF);
                kb = mb * 1024;
                mod.size_word = static_cast<uint16_t>(mb);
            }
            mod.size_kb = kb;
            int form = static_cast<int>(named(member(m, "form"), kForms, 0x09));
            int detail = static_cast<int>(named(member(m, "detail"), kDetails, 0x0080));
            mod.type_code = module_type_of(form);
            mod.technology = technology_of(detail);
            uint64_t mhz = num(m, "speed_mhz", 0, 0xFFFF);
            // A whole number of nanoseconds, rounded down: 133 MHz gives 7 and 100 MHz gives 10.
            // An unknown speed stays 0, and the test avoids a division by zero.
            mod.speed_ns = mhz ? static_cast<int>(1000 / mhz) : 0;
            const json &loc = member(m, "location");
            std::string locator = text(m, "locator");
            int n;
            // A location object overrides the locator text completely; a key missing from it
            // becomes 0, not the default by position. Otherwise "SLOT" and "DIMM" are looked for
            // separately, and the one not found keeps its default.
            if (loc.is_object()) {
                mod.board = static_cast<int>(num(loc, "board", 0, 255));
                mod.module = static_cast<int>(num(loc, "module", 0, 255));
            } else {
                if (locator_number(locator, "SLOT", n))
                    mod.board = n;
                if (locator_number(locator, "DIMM", n))
                    mod.module = n;
            }
            modules_.push_back(mod);
            ++device;
        }
    }
}

// Must run after collect_modules(), as it reads the arrays and modules gathered there. Besides the
// bytes, it leaves the structure count and the largest structure's size in the builder for the
// entry point, and sets cut to the length that a truncated table reports.
std::vector<uint8_t> Builder::smbios_table(size_t &cut) {
    const bool v23 = major_ > 2 || (major_ == 2 && minor_ >= 3);
    std::vector<Structure> out;
    std::vector<size_t> processor_at;  // indexes into out of the type-4 structures

    // 0: BIOS.
    const json &bios = member(sm_, "bios");
    {
        // The older version has one byte less in this structure. The version chosen here is the
        // one in the profile, even when the damage option makes the entry point claim 2.0.
        Structure s(0, v23 ? 0x14 : 0x13, 0x0000);
        s.str(4, text(bios, "vendor", "Varden"));
        s.str(5, text(bios, "version", text(fw_, "rom_family", "P17")));
        uint64_t rom_kb = num(bios, "rom_kb", 128, 16384);
        // The ROM ends at 1 MB, so its start segment is 0x10000 less its size in 16-byte units, 64
        // per KB: 128 KB gives 0x10000 - 0x2000 = 0xE000. Sizes under 64 KB or above 1 MB have no
        // such start and take 0xE000.
        s.u16(6, rom_kb >= 64 && rom_kb <= 0x100 * 4 ? 0x10000 - rom_kb * 64 : 0xE000);
        s.str(8, text(bios, "release_date", fmt("%02d/%02d/%04d", rom_date_.month, rom_date_.day, rom_date_.year)));
        // Counts 64 KB blocks less one: 128 KB gives 1. The largest size accepted, 16384 KB, gives
        // 255 and just fills the byte.
        s.u8(9, rom_kb >= 64 ? rom_kb / 64 - 1 : 0);
        uint64_t ch = 1ull << 4 | 1ull << 7 | 1ull << 9 | 1ull << 10 | 1ull << 12 | 1ull << 15 | 1ull << 16;
        if (flag(fw_, "eisa", false))
            ch |= 1ull << 6;
        if (flag(bios, "flash_upgradeable", true))
            ch |= 1ull << 11;
        s.u64(0x0A, ch);
        s.u8(0x12, (flag(bios, "acpi", true) ? 1 : 0) | (flag(bios, "usb_legacy", true) ? 2 : 0));
        out.push_back(s);
    }

    // 1: system.
    const json &sys = member(sm_, "system");
    {
        Structure s(1, 0x19, 0x0001);
        s.str(4, text(sys, "manufacturer", "Varden"));
        s.str(5, text(sys, "product"));
        s.str(6, text(sys, "version"));
        s.str(7, text(sys, "serial"));
        std::vector<uint8_t> uuid;
        std::string u = text(sys, "uuid");
        if (!u.empty()) {
            std::string hex;
            // Dashes are dropped and the digits are stored in the order written; no group is
            // byte-swapped. With a missing or bad value the 16 bytes stay zero.
            for (char c : u)
                if (c != '-')
                    hex += c;
            if (!decode_hex(hex, uuid) || uuid.size() != 16) {
                complain("smbios.system.uuid is not 32 hex digits");
                uuid.clear();
            }
        }
        s.bytes(8, uuid.data(), uuid.size());
        s.u8(0x18, 6);  // wake-up: power switch
        out.push_back(s);
    }

    // 3: chassis.
    const json &chassis = member(sm_, "chassis");
    {
        Structure s(3, 0x0D, 0x0003);
        s.str(4, text(chassis, "manufacturer", "Varden"));
        // The low seven bits hold the type and the top bit the lock: a rack mount (23) with a lock
        // is 0x97. The mask keeps a large type code from setting the lock bit.
        s.u8(5, (named(member(chassis, "type"), kChassis, 23) & 0x7F) | (flag(chassis, "lock", false) ? 0x80 : 0));
        s.str(6, text(chassis, "version"));
        s.str(7, text(chassis, "serial"));
        s.str(8, text(chassis, "asset_tag"));
        s.u8(9, 3);
        s.u8(0x0A, 3);
        s.u8(0x0B, 3);
        s.u8(0x0C, 3);
        out.push_back(s);
    }

    // 4 and 7: processors and their caches.
    const json &procs = member(sm_, "processors");
    // Caches and type-197 records are collected aside and appended later, so that all the
    // processor structures come first. Since they are appended behind them, the indexes in
    // processor_at stay right.
    std::vector<Structure> caches;
    std::vector<Structure> extras;
    if (procs.is_array()) {
        size_t i = 0;
        for (const json &p : procs) {
            // Four handles are set aside per processor for its caches. Processor 63 uses at most
            // 0x700 + 252 + 2 = 0x7FE; a 65th would start at 0x800, the handle of the first port.
            if (i == 64) {
                complain("more than 64 processors; the rest left out");
                break;
            }
            uint16_t handle = static_cast<uint16_t>(0x400 + i);
            // 0xFFFF means no cache of that level. It also serves as the mark for a second cache
            // of the same level, whose handle would otherwise appear twice in the table.
            uint16_t cache_handle[3] = {0xFFFF, 0xFFFF, 0xFFFF};
            const json &cl = member(p, "caches");
            if (cl.is_array()) {
                for (const json &c : cl) {
                    uint64_t level = num(c, "level", 1, 3);
                    if (level < 1) {
                        complain("cache level 0 left out");
                        continue;
                    }
                    uint16_t ch = static_cast<uint16_t>(0x700 + 4 * i + level - 1);
                    if (cache_handle[level - 1] != 0xFFFF) {
                        complain("two caches of one level for a processor; the second left out");
                        continue;
                    }
                    cache_handle[level - 1] = ch;
                    Structure s(7, 0x13, ch);
                    s.str(4, text(c, "designation", fmt("L%d Cache", static_cast<int>(level), 0, 0)));
                    uint64_t mode = named(member(c, "write"), kCacheMode, 1);
                    // Bits 0-2 hold the level less one, bit 7 is set for an enabled cache, and the
                    // write mode starts at bit 8. A level 2 write-back cache gives 1 + 0x80 +
                    // 0x100 = 0x181.
                    s.u16(5, (level - 1) | 0x80 | (mode & 3) << 8);
                    bool coarse = num(c, "granularity", 1) == 64;
                    uint64_t kb = num(c, "kb", 0, 0x7FFFull * 64);
                    uint64_t max_kb = num(c, "max_kb", kb, 0x7FFFull * 64);
                    // Up to 32767 KB a size is stored as it is. Above that, or when 64 KB
                    // granularity is asked for, bit 15 is set and the size counts 64 KB units: 512
                    // KB becomes 0x8008 at that granularity, and 65536 KB becomes 0x8400 at
                    // either.
                    auto encode = [&](uint64_t v) { return coarse || v > 0x7FFF ? 0x8000 | v / 64 : v; };
                    uint64_t size = encode(kb);
                    if ((size & 0x8000) && kb % 64)
                        complain("a cache size that is not a multiple of 64 KB at 64 KB granularity");
                    s.u16(7, encode(max_kb));
                    s.u16(9, size);
                    s.u16(0x0B, 0x0002);
                    s.u16(0x0D, 0x0002);
                    s.u8(0x0F, num(c, "speed_ns", 0, 255));
                    s.u8(0x10, 2);
                    s.u8(0x11, 5);
                    s.u8(0x12, 2);
                    caches.push_back(s);
                }
            }
            Structure s(4, v23 ? 0x23 : 0x20, handle);
            // An empty socket keeps its structure and handle, but its signature, features,
            // version, manufacturer and current speeds are blanked whatever the profile says. Its
            // maximum speed is still taken from the profile.
            bool populated = flag(p, "populated", true);
            s.str(4, text(p, "socket"));
            s.u8(5, num(p, "kind", 3, 255));
            s.u8(6, named(member(p, "family"), kFamilies, 0x02));
            s.str(7, populated ? text(p, "manufacturer") : "");
            s.u32(8, populated ? num(p, "signature", 0, 0xFFFFFFFF) : 0);
            s.u32(12, populated ? num(p, "features", 0, 0xFFFFFFFF) : 0);
            s.str(0x10, populated ? text(p, "version") : "");
            uint64_t mhz = populated ? num(p, "speed_mhz", 0, 0xFFFF) : 0;
            s.u16(0x12, populated ? num(p, "bus_mhz", 0, 0xFFFF) : 0);
            s.u16(0x14, num(p, "max_mhz", mhz, 0xFFFF));
            s.u16(0x16, mhz);
            // Bit 6 says the socket is filled and the low three bits give the status: 0x41 for an
            // enabled processor, 0 for an empty socket with no status given.
            s.u8(0x18, (populated ? 0x40 : 0) | (named(member(p, "status"), kCpuStatus, populated ? 1 : 0) & 7));
            s.u8(0x19, num(p, "upgrade", 2, 255));
            s.u16(0x1A, cache_handle[0]);
            s.u16(0x1C, cache_handle[1]);
            s.u16(0x1E, cache_handle[2]);
            processor_at.push_back(out.size());
            out.push_back(s);
            // One of the two keys is enough for the record; the other number is then 255. The
            // record refers to its processor through the handle in bytes 4-5.
            if (!member(p, "slot").is_null() || !member(p, "socket_number").is_null()) {
                Structure x(197, 10, static_cast<uint16_t>(0xC500 + i));
                x.u16(4, handle);
                x.u8(8, num(p, "slot", 255, 255));
                x.u8(9, num(p, "socket_number", 255, 255));
                extras.push_back(x);
            }
            ++i;
        }
    }
    out.insert(out.end(), caches.begin(), caches.end());

    // 8: ports.
    if (const json &ports = member(sm_, "ports"); ports.is_array()) {
        size_t i = 0;
        for (const json &p : ports) {
            // Keeps port handles within 0x800-0x8FE, below the slots at 0x900. Ports past the
            // limit are dropped without a message.
            if (i == 255)
                break;
            Structure s(8, 9, static_cast<uint16_t>(0x800 + i++));
            uint64_t type = named(member(p, "type"), kPortTypes, 0xFF);
            // The default connector follows from the port type, so a serial port (0x09) gets 0x08.
            // A "connector" key in the profile overrides it.
            uint64_t connector = type == 0x09 ? 0x08 : type == 0x05 ? 0x05 : type == 0x10 ? 0x12
                                 : type == 0x0D || type == 0x0E ? 0x0F : type == 0x1F ? 0x0B : type == 0x1C ? 0x07 : 0xFF;
            s.str(4, text(p, "internal"));
            s.u8(5, num(p, "internal_type", 0, 255));
            s.str(6, text(p, "external"));
            s.u8(7, num(p, "connector", connector, 255));
            s.u8(8, type);
            out.push_back(s);
        }
    }

    // 9: slots, with the maker's extended slot records (192).
    std::vector<Structure> extended;
    if (const json &slots = member(sm_, "slots"); slots.is_array()) {
        size_t i = 0;
        for (const json &p : slots) {
            if (i == 255)
                break;
            Structure s(9, 0x0D, static_cast<uint16_t>(0x900 + i));
            s.str(4, text(p, "designation"));
            s.u8(5, named(member(p, "type"), kSlotTypes, 0x06));
            const json &w = member(p, "width");
            // A width given as the number 32 is first made into "32" to find its table entry, code
            // 5. Passed on as a number it would be taken for a code. A width not in the table goes
            // through as a raw code.
            s.u8(6, named(w.is_number() ? json(std::to_string(w.get<int64_t>())) : w, kWidths, 5));
            s.u8(7, named(member(p, "usage"), kUsage, 3));
            s.u8(8, named(member(p, "length"), kSlotLength, 4));
            // Slots count from 1 when no id is given. The extended record repeats the low byte of
            // this id, which ties the two records together.
            uint64_t id = num(p, "id", i + 1, 0xFFFF);
            s.u16(9, id);
            s.u8(0x0B, 0x0C);
            s.u8(0x0C, (flag(p, "hot_plug", false) ? 2 : 0) | 1);
            out.push_back(s);
            if (const json &x = member(p, "extended"); x.is_object()) {
                // The profile may shorten the record to imitate other layouts. Six bytes are the
                // least that still hold the slot id at byte 5; fields past the chosen length are
                // dropped by Structure.
                uint64_t len = num(x, "length", 14, 255);
                if (len < 6) {
                    complain("an extended slot record shorter than 6 bytes left out");
                } else {
                    Structure e(192, len, static_cast<uint16_t>(0xC000 + i));
                    e.u8(5, id);
                    e.u32(6, num(x, "info", 0, 0xFFFFFFFF));
                    e.u16(10, num(x, "max_speed", 0, 0xFFFF));
                    e.u16(12, num(x, "pcix_max_speed", 0, 0xFFFF));
                    extended.push_back(e);
                }
            }
            ++i;
        }
    }

    // 16 and 17: memory arrays and devices; 202 module locations.
    std::vector<Structure> locations;
    for (size_t a = 0; a < arrays_.size(); ++a) {
        const json &array_desc = arrays_[a] ? *arrays_[a] : null_json();
        Structure s(16, 0x0F, static_cast<uint16_t>(0x1000 + a));
        // Totals come from the modules that really were collected, so an array cut by the device
        // limit reports what its type-17 structures show. The profile's max_kb and devices can
        // override both figures.
        uint64_t total = 0, count = 0;
        for (const Module &m : modules_)
            if (m.array == static_cast<int>(a)) {
                total += m.size_kb;
                ++count;
            }
        s.u8(4, 3);
        s.u8(5, array_use_[a]);
        s.u8(6, num(array_desc, "ecc", 6, 255));
        s.u32(7, num(array_desc, "max_kb", std::min<uint64_t>(total, 0xFFFFFFFF), 0xFFFFFFFF));
        s.u16(0x0B, 0xFFFE);
        s.u16(0x0D, num(array_desc, "devices", count, 0xFFFF));
        out.push_back(s);
    }
    for (const Module &m : modules_) {
        // Despite the name this is the module's own object, unlike the variable of the same name
        // in the loop above.
        const json &array_desc = *m.array_desc;
        uint16_t handle = static_cast<uint16_t>(0x1100 + m.device);
        Structure s(17, v23 ? 0x1B : 0x15, handle);
        s.u16(4, 0x1000 + m.array);
        s.u16(6, 0xFFFE);
        uint64_t width = num(array_desc, "width", 72, 0xFFFF);
        s.u16(8, width);
        // Of a total width of 72 bits, 8 are check bits and 64 carry data. Any other width is
        // reported as both total and data width.
        s.u16(0x0A, width == 72 ? 64 : width);
        s.u16(0x0C, m.size_word);
        s.u8(0x0E, named(member(array_desc, "form"), kForms, 0x09));
        s.u8(0x0F, 0);
        s.str(0x10, text(array_desc, "locator"));
        s.str(0x11, text(array_desc, "bank"));
        s.u8(0x12, named(member(array_desc, "type"), kMemTypes, 0x0F));
        s.u16(0x13, named(member(array_desc, "detail"), kDetails, 0x0080));
        s.u16(0x15, num(array_desc, "speed_mhz", 0, 0xFFFF));
        s.str(0x17, text(array_desc, "manufacturer"));
        s.str(0x18, text(array_desc, "serial"));
        s.str(0x19, text(array_desc, "asset_tag"));
        s.str(0x1A, text(array_desc, "part"));
        out.push_back(s);
        if (const json &loc = member(array_desc, "location"); loc.is_object()) {
            // Written only for a module with an explicit location. A place worked out from the
            // locator text gets no record, so that a reader has to work it out from the text as
            // well.
            Structure l(202, 8, static_cast<uint16_t>(0xCA00 + m.device));
            l.u16(4, handle);
            l.u8(6, m.board);
            l.u8(7, m.module);
            locations.push_back(l);
        }
    }

    // 32: system boot information.
    {
        Structure s(32, 0x0B, 0x2000);
        s.u8(0x0A, num(sm_, "boot_status", 0, 255));
        out.push_back(s);
    }

    // The maker's structures.
    out.insert(out.end(), extended.begin(), extended.end());
    if (const json &r = member(sm_, "redundant_rom"); r.is_object()) {
        Structure s(193, 6, 0xC100);
        s.u8(4, 1);
        s.str(5, text(r, "date"));
        out.push_back(s);
    }
    if (const json &c = member(sm_, "controllers"); c.is_object()) {
        Structure s(194, 5, 0xC200);
        static const char *bits[] = {"serial_a", "serial_b", "parallel", "floppy", "fixed_disk"};
        uint8_t v = 0;
        // The position in the list is the bit number, so the order of the names must not change. A
        // missing key counts as present here: an empty controllers object gives 0x1F. The security
        // bits further down default to off instead.
        for (int b = 0; b < 5; ++b)
            if (flag(c, bits[b], true))
                v |= static_cast<uint8_t>(1 << b);
        s.u8(4, v);
        out.push_back(s);
    }
    if (std::string id = text(sm_, "server_id"); !id.empty()) {
        Structure s(195, 5, 0xC300);
        s.str(4, id.rfind("VDN", 0) == 0 ? "588E" + id.substr(3) : id);
        out.push_back(s);
    }
    out.insert(out.end(), extras.begin(), extras.end());
    if (const json &c = member(sm_, "security"); c.is_object()) {
        Structure s(198, 7, 0xC600);
        static const char *bits[] = {"power_on_password", "network_server_mode", "diskette_boot_control",
                                     "quick_blank", "quick_lock_password"};
        uint8_t v = 0;
        for (int b = 0; b < 5; ++b)
            if (flag(c, bits[b], false))
                v |= static_cast<uint8_t>(1 << b);
        s.u8(6, v);
        out.push_back(s);
    }
    if (const json &patches = member(sm_, "processor_patches"); patches.is_array() && !patches.empty()) {
        // The length must fit one byte: 20 patches need 4 + 12 * 20 = 244 bytes, and 21 would need
        // 256.
        size_t n = std::min<size_t>(patches.size(), 20);
        if (n < patches.size())
            complain("more than 20 processor patches; the rest left out");
        Structure s(199, 4 + 12 * n, 0xC700);
        for (size_t i = 0; i < n; ++i) {
            const json &p = patches[i];
            Date d;
            if (!parse_date(text(p, "date", "1999-11-03"), d))
                complain("a processor patch date is not YYYY-MM-DD");
            size_t at = 4 + 12 * i;
            s.u32(at, num(p, "id", 0, 0xFFFFFFFF));
            // The year goes in with its high byte first and in binary, followed by day and month:
            // 1999-11-03 is 07 CF 03 0B.
            s.u8(at + 4, d.year >> 8);
            s.u8(at + 5, d.year & 0xFF);
            s.u8(at + 6, d.day);
            s.u8(at + 7, d.month);
            if (const json &cpu = member(p, "cpu"); cpu.is_array())
                for (size_t b = 0; b < 3 && b < cpu.size(); ++b) {
                    uint64_t v;
                    s.u8(at + 8 + b, to_number(cpu[b], v) ? v : 0);
                }
        }
        out.push_back(s);
    }
    out.insert(out.end(), locations.begin(), locations.end());
    out.emplace_back(127, 4, 0x7F00);

    // Where the last processor's strings begin, for the truncated table.
    std::vector<uint8_t> table;
    cut = 0;
    size_t last_proc = processor_at.empty() ? out.size() : processor_at.back();
    for (size_t i = 0; i < out.size(); ++i) {
        // One byte past the formatted area, the reported length ends just after the first string
        // byte, so a reader finds no end to the strings. Without processors, half the table is
        // used instead.
        if (i == last_proc)
            cut = table.size() + out[i].length() + 1;
        std::vector<uint8_t> b = out[i].encode();
        table.insert(table.end(), b.begin(), b.end());
    }
    if (!cut)
        cut = table.size() / 2;
    count_ = out.size();
    max_structure_ = 0;
    // The entry point wants the size with strings and closing zeros, so each structure is encoded
    // again and the largest result is kept.
    for (const Structure &s : out)
        max_structure_ = std::max(max_structure_, s.encode().size());
    return table;
}

// ---------------------------------------------------------------- sections

void Builder::bios_data_area() {
    const json &bda = member(fw_, "bda");
    // Fills one address list and returns how many entries it has, for the equipment word. A bad or
    // surplus entry leaves no gap: in [0x3F8, "x", 0x2E8] the last one becomes COM2. Unused places
    // keep the zero of the cleared RAM. A list in the profile replaces the default entirely, even
    // when empty.
    auto ports = [&](const char *key, uint64_t at, size_t max, std::vector<uint64_t> fallback) {
        const json &list = member(bda, key);
        std::vector<uint64_t> v = fallback;
        if (list.is_array()) {
            v.clear();
            for (const json &p : list) {
                uint64_t n;
                if (v.size() < max && to_number(p, n) && n <= 0xFFFF)
                    v.push_back(n);
                else
                    complain(std::string("bda.") + key + ": an entry left out");
            }
        }
        for (size_t i = 0; i < v.size(); ++i)
            put16(at + 2 * i, v[i]);
        return v.size();
    };
    size_t serial = ports("serial", 0x400, 4, {0x3F8, 0x2F8});
    size_t parallel = ports("parallel", 0x408, 3, {0x378});
    uint64_t floppies = num(bda, "floppies", 1, 4);
    std::string video = text(bda, "video", "vga");
    // With the defaults, one floppy gives bit 0, the fixed bit 1 adds 2, VGA adds 0x20, two serial
    // ports add 0x400 and one parallel port adds 0x4000: 0x4423. The drive count is stored less
    // one in bits 6-7, which is why four is the most allowed.
    uint64_t equipment = (floppies ? 1 : 0) | 2 | (video == "mda" ? 3 : 2) << 4 |
                         (floppies ? (floppies - 1) << 6 : 0) | serial << 9 | parallel << 14;
    put16(0x410, equipment);
    put8(0x449, video == "mda" ? 7 : 3);
    put16(0x44A, 80);
    put16(0x463, video == "mda" ? 0x3B4 : 0x3D4);
    put8(0x475, num(bda, "hard_disks", 1, 255));
    put8(0x487, video == "vga" ? 0x60 : video == "ega" ? 0x20 : 0);
    put8(0x496, text(bda, "keyboard", "enhanced") == "enhanced" ? 0x10 : 0);
}

void Builder::extended_bios_data_area() {
    const json &e = member(fw_, "ebda");
    uint64_t segment = 0, kb = 0;
    // Leaving the key out still gives the default area; only an explicit false, or a segment of 0,
    // removes it.
    if (!(e.is_boolean() && !e.get<bool>())) {
        segment = num(e, "segment", 0x9FC0, 0x9FFF);
        kb = num(e, "kb", 1, 64);
        // The default just fits: 0x9FC0 * 16 + 1024 is exactly 0xA0000. A larger area has to start
        // at a lower segment.
        if (segment * 16 + kb * 1024 > kRamTop) {
            complain("the EBDA runs past 640 KB; left out");
            segment = 0;
        }
    }
    put16(0x40E, segment);
    // Base memory ends where the EBDA starts: 0x9FC00 / 1024 = 639 KB, or the full 640 KB without
    // one. The segment word above is written as 0 in that case, which tells a reader there is
    // none.
    put16(0x413, num(member(fw_, "bda"), "base_memory_kb", segment ? segment * 16 / 1024 : 640, 640));
    if (!segment)
        return;
    uint64_t at = segment * 16;
    put8(at, kb);
    put32(at + 156, num(e, "memory_banks", 0, 0xFFFFFFFF));
    put32(at + 164, num(e, "memory_single", 0, 0xFFFFFFFF));
}

void Builder::disk_parameters() {
    struct Geometry {
        uint64_t cylinders, heads, sectors;
    };
    std::vector<Geometry> types(48, Geometry{0, 0, 0});
    static const Geometry at_types[] = {{306, 4, 17}, {615, 4, 17}, {615, 6, 17}, {940, 8, 17}, {940, 6, 17},
                                        {615, 4, 17}, {462, 8, 17}, {733, 5, 17}, {900, 15, 17}, {820, 3, 17},
                                        {855, 5, 17}, {855, 7, 17}, {306, 8, 17}, {733, 7, 17}};
    // Index 0 is not a drive type and stays empty. Types 15 to 47 exist only if the profile adds
    // them.
    for (size_t t = 1; t <= 14; ++t)
        types[t] = at_types[t - 1];
    if (const json &d = member(fw_, "disk_types"); d.is_object()) {
        for (auto it = d.begin(); it != d.end(); ++it) {
            uint64_t t;
            // The key is wrapped in a JSON string so that to_number() can parse it, which also
            // allows hexadecimal keys. An entry replaces the whole geometry; it is not merged with
            // the built-in one, so a missing "heads" becomes 0.
            if (!to_number(json(it.key()), t) || t < 1 || t > 47) {
                complain("disk type \"" + it.key() + "\" is not 1-47; left out");
                continue;
            }
            types[t] = {num(*it, "cylinders", 0, 0xFFFF), num(*it, "heads", 0, 255), num(*it, "sectors", 0, 255)};
        }
    }
    for (size_t t = 1; t < types.size(); ++t) {
        // A type without cylinders leaves the 0xFF fill of the ROM in place. A profile can remove
        // a built-in type by giving it 0 cylinders.
        if (!types[t].cylinders)
            continue;
        // Type 1 lies at 0xFE401 and type 47 at 0xFE6E1. The 16 bytes are zeroed first because the
        // area holds 0xFF, and the fields not set below must read as 0.
        uint64_t at = 0xFE3F1 + 16 * t;
        uint8_t entry[16] = {};
        put(at, entry, sizeof entry);
        put16(at, types[t].cylinders);
        put8(at + 2, types[t].heads);
        put16(at + 5, 0xFFFF);
        put8(at + 8, types[t].heads > 8 ? 0x08 : 0);
        put16(at + 12, types[t].cylinders);
        put8(at + 14, types[t].sectors);
    }
}

void Builder::rom_bytes() {
    std::string family = text(fw_, "rom_family", "P17");
    std::string type = text(fw_, "rom_type", "S1");
    put8(0xFFFE4, family.empty() ? ' ' : family[0]);
    put8(0xFFFE5, ' ');
    put8(0xFFFE6, ' ');
    // The number after the letter is stored in binary: "P17" gives 17, or 0x11, not the digits. A
    // family of one letter gives 0.
    put8(0xFFFE7, family.size() > 1 ? std::atoi(family.c_str() + 1) & 0xFF : 0);
    put8(0xFFFE8, type.size() > 0 ? type[0] : ' ');
    put8(0xFFFE9, type.size() > 1 ? type[1] : ' ');
    std::string maker = text(fw_, "maker", "VARDEN");
    // The field has exactly six bytes, with the reset bytes right behind it. A longer name is cut
    // and a shorter one filled with zeros.
    maker.resize(6, '\0');
    put_text(0xFFFEA, maker);
    static const uint8_t reset[5] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    put(0xFFFF0, reset, sizeof reset);
    // Eight characters with a two-digit year, ending at 0xFFFFC, for example "03/21/01". The
    // century is lost here, while the BIOS structure and record 128 keep the full year.
    put_text(0xFFFF5, fmt("%02d/%02d/%02d", rom_date_.month, rom_date_.day, rom_date_.year % 100));
    put8(0xFFFFD, 0);
    put8(0xFFFFE, 0xFC);
    put8(0xFFFFF, 0);
    if (flag(fw_, "eisa", false))
        put_text(0xFFFD9, "EISA");
}

void Builder::bios32() {
    const json &b = member(fw_, "bios32");
    // An absent key builds the header at its default place; false is the way to leave it out. The
    // signature and the ROM information table work the other way round: when absent, they are not
    // built.
    if (b.is_boolean() && !b.get<bool>())
        return;
    uint64_t header = num(b, "header", 0xF6000, 0xFFFF0);
    uint64_t entry = num(b, "entry", 0xFD000, 0xFFFFFFFF);
    // Readers look for this header at 16-byte steps in the area from 0xE0000 to 1 MB, so one
    // placed elsewhere would not be found.
    if (header % 16 || header < 0xE0000) {
        complain("bios32.header is not a 16-byte boundary from 0xE0000; left out");
        return;
    }
    uint8_t h[16] = {'_', '3', '2', '_', uint8_t(entry), uint8_t(entry >> 8), uint8_t(entry >> 16), uint8_t(entry >> 24),
                     0, 1, 0, 0, 0, 0, 0, 0};
    uint8_t sum = 0;
    for (uint8_t c : h)
        sum = static_cast<uint8_t>(sum + c);
    // The 16 bytes must add up to 0 modulo 256, and byte 10 is still 0 when the sum is taken. With
    // entry 0xFD000 the others add up to 0x203, so the byte becomes 0xFD.
    h[10] = static_cast<uint8_t>(0x100 - sum);
    put(header, h, sizeof h);
}

void Builder::signature() {
    const json &s = member(fw_, "signature");
    if (s.is_null() || (s.is_boolean() && !s.get<bool>()))
        return;
    // The limit leaves room for the five bytes below 1 MB. Giving the section as true takes both
    // defaults, since member() finds no keys in a boolean.
    uint64_t at = num(s, "address", 0xFFFC0, kLowSize - 5);
    uint64_t id = num(s, "id", 0x0B2C, 0xFFFF);
    uint8_t b[5] = {'$', 0x58, 0x8E, uint8_t(id >> 8), uint8_t(id)};
    put(at, b, sizeof b);
}

// Must run after smbios(), which fills modules_ and array_use_; earlier, the module records would
// come out empty. Bytes are gathered in one vector and written to the image in one piece at the
// end.
void Builder::rom_information() {
    const json &sit = member(fw_, "sit");
    if (sit.is_null() || (sit.is_boolean() && !sit.get<bool>()))
        return;
    uint64_t offset = num(sit, "offset", 0x9000, 0xFFFF);
    std::vector<uint8_t> t = {'!', 'S', 'I', 'T'};
    size_t records = 0;
    // Appends type, data length and data, the length without the two header bytes. As the length
    // is one byte, longer data is cut; a wrapped length would make a reader lose its place in the
    // rest of the table.
    auto record = [&](uint8_t type, const std::vector<uint8_t> &data) {
        size_t n = std::min<size_t>(data.size(), 255);
        if (n < data.size())
            complain("a ROM information record longer than 255 bytes cut");
        t.push_back(type);
        t.push_back(static_cast<uint8_t>(n));
        t.insert(t.end(), data.begin(), data.begin() + static_cast<long>(n));
        ++records;
    };
    if (flag(sit, "rom_date", true))
        record(128, {uint8_t(rom_date_.month), uint8_t(rom_date_.day), uint8_t(rom_date_.year),
                     uint8_t(rom_date_.year >> 8)});
    if (std::string name = text(sit, "product_name"); !name.empty())
        record(16, std::vector<uint8_t>(name.begin(), name.end()));
    if (!member(sit, "security_mask").is_null()) {
        uint64_t m = num(sit, "security_mask", 0, 0xFFFFFFFF);
        record(5, {uint8_t(m), uint8_t(m >> 8), uint8_t(m >> 16), uint8_t(m >> 24)});
    }
    if (const json &c = member(sit, "cache"); c.is_object()) {
        std::vector<uint8_t> r(21, 0);
        // The size is stored in 16 KB units in one byte, hence the limit: 512 KB becomes 32 and
        // 4080 KB becomes 255. The flags in byte 2 say which of the two values is given.
        uint64_t l2 = num(c, "l2_kb", 0, 255 * 16), l2ns = num(c, "l2_speed_ns", 0, 255);
        r[2] = static_cast<uint8_t>((l2 ? 2 : 0) | (l2ns ? 1 : 0));
        r[3] = static_cast<uint8_t>(l2 / 16);
        r[4] = static_cast<uint8_t>(l2ns);
        uint64_t board = num(c, "board_memory_mb", 0, 0xFFFF);
        r[6] = static_cast<uint8_t>(board);
        r[7] = static_cast<uint8_t>(board >> 8);
        if (const json &l3 = member(c, "l3"); l3.is_array()) {
            for (size_t u = 0; u < l3.size() && u < 4; ++u) {
                uint64_t kb = num(l3[u], "kb", 0, 255 * 64), ns = num(l3[u], "speed_ns", 0, 255);
                // The flag bits are the reverse of those for level 2: here 1 marks a size and 2 a
                // speed. Two units share a byte, unit 0 in the low nibble of byte 10 and unit 1 in
                // the high one. Unit 3 ends at byte 20, the last of the record.
                uint8_t nibble = static_cast<uint8_t>((kb ? 1 : 0) | (ns ? 2 : 0));
                r[10 + u / 2] |= static_cast<uint8_t>(u % 2 ? nibble << 4 : nibble);
                r[13 + 2 * u] = static_cast<uint8_t>(kb / 64);
                r[14 + 2 * u] = static_cast<uint8_t>(ns);
            }
        }
        record(6, r);
    }
    if (const json &f = member(sit, "features"); f.is_object()) {
        std::vector<uint8_t> r(11, 0);
        r[0] = flag(f, "flash_rom", true) ? 4 : 0;
        r[2] = static_cast<uint8_t>(num(f, "form_factor", 0, 255));
        record(7, r);
    }
    if (const json &m = member(sit, "memory"); m.is_object()) {
        uint64_t threshold = num(m, "threshold", 0, 0xFFFF);
        record(12, {0, 0, 0, uint8_t(num(m, "type", 0, 0x7F)), uint8_t(threshold), uint8_t(threshold >> 8), 0, 0});
    }
    if (flag(sit, "processors", false)) {
        std::vector<uint8_t> r;
        const json &procs = member(sm_, "processors");
        // Eight entries of 13 bytes at most. The processors come from the smbios section, and
        // without it the record is written with no data. An unpopulated socket still takes an
        // entry of zeros, which keeps the positions of the later ones.
        for (size_t i = 0; procs.is_array() && i < procs.size() && i < 8; ++i) {
            const json &p = procs[i];
            uint8_t e[13] = {};
            if (flag(p, "populated", true)) {
                uint64_t mhz = num(p, "speed_mhz", 0xFFFF, 0xFFFF), bus = num(p, "bus_mhz", 0, 0xFFFF);
                e[0] = uint8_t(mhz);
                e[1] = uint8_t(mhz >> 8);
                e[2] = uint8_t(bus);
                e[3] = uint8_t(bus >> 8);
                std::string maker = text(p, "manufacturer");
                // Raised to upper case so that the search below matches any spelling, also inside
                // a longer name.
                for (char &c : maker)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                e[4] = maker.find("INTEL") != std::string::npos ? 0 : maker.find("AMD") != std::string::npos ? 1 : 0x0F;
                static const Name types[] = {{"80386", 0},      {"80486", 1},           {"pentium", 2},
                                             {"pentium pro", 3}, {"pentium ii", 4},     {"pentium ii xeon", 5},
                                             {"pentium iii", 7}, {"pentium iii xeon", 8}};
                e[5] = static_cast<uint8_t>(named(member(p, "family"), types, 9) & 0x0F);
                if (const json &cl = member(p, "caches"); cl.is_array())
                    for (const json &c : cl) {
                        uint64_t level = num(c, "level", 1, 3);
                        uint8_t policy = named(member(c, "write"), kCacheMode, 1) == 0 ? 1 : 0;
                        // In 64 KB units, held at 255 where the byte would overflow: 512 KB gives
                        // 8. Level 1 has no place in this entry and is passed over.
                        uint8_t size = static_cast<uint8_t>(std::min<uint64_t>(num(c, "kb", 0) / 64, 255));
                        if (level == 2) {
                            e[6] = static_cast<uint8_t>(1 | policy << 2);
                            e[7] = size;
                            e[8] = static_cast<uint8_t>(num(c, "speed_ns", 0, 255));
                        } else if (level == 3) {
                            e[9] = static_cast<uint8_t>(2 | policy << 2);
                            e[10] = size;
                            e[11] = static_cast<uint8_t>(num(c, "speed_ns", 0, 255));
                        }
                    }
                // Slot in the low nibble and socket in the high one: slot 2, socket 1 gives 0x12.
                // Numbers above 15 are refused here, though the type-197 structure takes up to
                // 255.
                e[12] = static_cast<uint8_t>((num(p, "slot", 0, 15) & 0x0F) | (num(p, "socket_number", 0, 15) & 0x0F) << 4);
            }
            r.insert(r.end(), e, e + sizeof e);
        }
        record(13, r);
    }
    // The presence of either key creates the record, even with the value false, so a profile can
    // show a reader the record with its bits clear.
    if (!member(sit, "irc_query").is_null() || !member(sit, "eisa").is_null()) {
        std::vector<uint8_t> r(16, 0);
        r[8] = flag(sit, "irc_query", false) ? 1 : 0;
        r[10] = flag(sit, "eisa", false) ? 0x50 : 0;
        record(15, r);
    }
    if (flag(sit, "micropatches", false)) {
        std::vector<uint8_t> r;
        const json &patches = member(sm_, "processor_patches");
        // One more than the type-199 structure can hold, because this record has no header inside
        // its data: 21 * 12 = 252 still fits the length byte.
        for (size_t i = 0; patches.is_array() && i < patches.size() && i < 21; ++i) {
            const json &p = patches[i];
            Date d;
            parse_date(text(p, "date", "1999-11-03"), d);
            uint64_t id = num(p, "id", 0, 0xFFFFFFFF);
            uint8_t e[12] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24),
                             uint8_t(d.year >> 8), uint8_t(d.year), uint8_t(d.day), uint8_t(d.month)};
            if (const json &cpu = member(p, "cpu"); cpu.is_array())
                for (size_t b = 0; b < 3 && b < cpu.size(); ++b) {
                    uint64_t v;
                    e[8 + b] = to_number(cpu[b], v) ? static_cast<uint8_t>(v) : 0;
                }
            r.insert(r.end(), e, e + sizeof e);
        }
        record(18, r);
    }
    if (uint64_t form = num(sit, "memory_modules", 0, 255); form == 129 || form == 8) {
        std::vector<const Module *> list;
        // Modules of arrays for other uses, such as video or flash, are left out of these records;
        // 3 is the system memory code.
        for (const Module &m : modules_)
            if (array_use_[m.array] == 3)
                list.push_back(&m);
        // The counts keep a record within 255 bytes: 1 + 24 * 9 = 217 for type 129 and 1 + 35 * 4
        // = 141 for type 8.
        size_t per = form == 129 ? 24 : 35;
        // The test for 0 makes an empty list still produce one record, with a count of 0. Type 129
        // goes on in further records, so 30 modules give one of 24 and one of 6. Type 8 stops
        // after its first record.
        for (size_t first = 0; first < list.size() || first == 0; first += per) {
            size_t n = std::min(per, list.size() - first);
            std::vector<uint8_t> r = {static_cast<uint8_t>(n)};
            for (size_t i = first; i < first + n; ++i) {
                const Module &m = *list[i];
                uint64_t mb = m.size_kb / 1024;
                int type = std::max(m.type_code - 5, 0) & 0x0F;
                int tech = std::max(m.technology - 2, 0);
                if (form == 129) {
                    // A synchronous 256 MB DIMM at 133 MHz, board 0, module 1, gives 01 00 00 01
                    // 07 03 03 00 00: the megabytes lie in bytes 2-3 with the low byte first.
                    uint8_t e[9] = {uint8_t(m.module), uint8_t(m.board), uint8_t(mb), uint8_t(mb >> 8),
                                    uint8_t(m.speed_ns), uint8_t(type), uint8_t(tech & 0x0F), 0, 0};
                    r.insert(r.end(), e, e + 9);
                } else {
                    if (m.board > 15 || m.module < 1 || m.module > 16 || mb > 255)
                        complain("a module that record 8 cannot hold");
                    // Board and module share a byte, the module stored less one: board 1, module 3
                    // gives 0x12. The last byte has the technology in its top three bits and the
                    // type below, so a synchronous DIMM gives 3 << 5 | 3 = 0x63.
                    uint8_t e[4] = {uint8_t((m.board & 0x0F) << 4 | ((m.module - 1) & 0x0F)),
                                    uint8_t(std::min<uint64_t>(mb, 255)), uint8_t(m.speed_ns),
                                    uint8_t((tech & 7) << 5 | type)};
                    r.insert(r.end(), e, e + 4);
                }
            }
            record(static_cast<uint8_t>(form), r);
            if (form == 8 || list.empty())
                break;
        }
    } else if (form) {
        complain("sit.memory_modules is neither 129 nor 8");
    }
    if (const json &raw = member(sit, "records"); raw.is_array()) {
        for (const json &r : raw) {
            std::vector<uint8_t> data;
            uint64_t type = num(r, "type", 0, 255);
            if (!decode_hex(text(r, "hex"), data)) {
                complain("sit.records: a record whose hex does not decode left out");
                continue;
            }
            record(static_cast<uint8_t>(type), data);
        }
    }
    t.push_back(0);
    t.push_back(0);
    // The closing record counts towards the 16 a reader walks but not in this counter, so 15 is
    // the most that leaves the end within reach.
    if (records > 15)
        complain("more than 15 ROM information records: a reader walks only 16");
    uint64_t at = 0xF0000 + offset;
    // The offset word is written after the table and would overwrite two bytes of it. Such a table
    // is reported but still written.
    if (at <= 0xF8027 && at + t.size() > 0xF8026)
        complain("the ROM information table covers its own offset at 0xF8026");
    put(at, t.data(), t.size());
    put16(0xF8026, offset);
}

void Builder::smbios() {
    if (!sm_.is_object())
        return;
    std::string version = text(sm_, "version", "2.3");
    // A failed parse may already have changed one of the two numbers, so both are set again below.
    if (std::sscanf(version.c_str(), "%d.%d", &major_, &minor_) != 2 || major_ < 0 || major_ > 255 || minor_ < 0 ||
        minor_ > 255) {
        complain("smbios.version is not M.m; 2.3 taken");
        major_ = 2;
        minor_ = 3;
    }
    collect_modules();
    size_t cut = 0;
    std::vector<uint8_t> table = smbios_table(cut);
    // The length field in the entry point has 16 bits. Cutting the bytes does not change count_,
    // so the entry point then announces more structures than the table holds.
    if (table.size() > 0xFFFF) {
        complain("the SMBIOS table is over 64 KB; cut");
        table.resize(0xFFFF);
    }
    std::string damage = text(sm_, "damage", "none");
    if (damage != "none" && damage != "bad_checksum" && damage != "version_2_0" && damage != "truncate" &&
        damage != "no_table")
        complain("smbios.damage \"" + damage + "\" is not known");

    uint64_t address = num(sm_, "table_address", 0xE8000, kMaxHighAddress);
    // A table ending exactly at 1 MB still goes into the low image. One starting at 1 MB or above
    // gets the separate high area. One that crosses is not stored, yet the entry point still gives
    // its address.
    if (address + table.size() <= kLowSize) {
        put(address, table.data(), table.size());
    } else if (address >= kLowSize) {
        img_->high_base = address;
        img_->high = table;
    } else {
        complain("the SMBIOS table crosses 1 MB; it reads as a hole");
    }

    // The damage shortens only the length announced; the table in memory stays complete. Explicit
    // table_length and structure_count values win over it.
    uint64_t length = num(sm_, "table_length", damage == "truncate" ? cut : table.size(), 0xFFFF);
    uint64_t count = num(sm_, "structure_count", count_, 0xFFFF);
    // Writes one 31-byte entry point and serves both the good one and the decoy, which share the
    // table's address and length. A negative bcd asks for the revision byte to be made from the
    // version, 2.3 giving 0x23.
    auto entry = [&](uint64_t at, const std::string &how, uint64_t structures, int bcd) {
        uint8_t e[0x1F] = {'_', 'S', 'M', '_'};
        int major = how == "version_2_0" ? 2 : major_, minor = how == "version_2_0" ? 0 : minor_;
        e[5] = 0x1F;
        e[6] = static_cast<uint8_t>(major);
        e[7] = static_cast<uint8_t>(minor);
        e[8] = static_cast<uint8_t>(max_structure_);
        e[9] = static_cast<uint8_t>(max_structure_ >> 8);
        std::memcpy(e + 0x10, "_DMI_", 5);
        // Announces an address where the image normally has nothing, so reading the table fails
        // although its bytes still lie at the configured place.
        uint64_t addr = how == "no_table" ? 0xFFFFF000u : address;
        e[0x16] = static_cast<uint8_t>(length);
        e[0x17] = static_cast<uint8_t>(length >> 8);
        for (int i = 0; i < 4; ++i)
            e[0x18 + i] = static_cast<uint8_t>(addr >> (8 * i));
        e[0x1C] = static_cast<uint8_t>(structures);
        e[0x1D] = static_cast<uint8_t>(structures >> 8);
        e[0x1E] = static_cast<uint8_t>(bcd >= 0 ? bcd : (major & 0xF) << 4 | (minor & 0xF));
        uint8_t sum = 0;
        for (int i = 0x10; i < 0x1F; ++i)
            sum = static_cast<uint8_t>(sum + e[i]);
        // The inner sum covers bytes 0x10 to 0x1E and must be settled first, since this byte also
        // counts in the outer sum. Done the other way round, the outer checksum would be wrong.
        e[0x15] = static_cast<uint8_t>(0x100 - sum);
        sum = 0;
        for (uint8_t c : e)
            sum = static_cast<uint8_t>(sum + c);
        // A correct byte makes the 31 bytes add up to 0 modulo 256. The bad_checksum case makes
        // them add up to 1 and leaves the inner sum correct.
        e[4] = static_cast<uint8_t>(0x100 - sum + (how == "bad_checksum" ? 1 : 0));
        put(at, e, sizeof e);
    };
    uint64_t at = num(sm_, "entry_address", 0xF5020, 0xFFFE0);
    // The lower bound leaves room for the decoy, which is put 0x20 bytes before the entry point
    // and so still lies at or above 0xF0000, ahead of the good one for an upward search.
    if (at % 16 || at < 0xF0020) {
        complain("smbios.entry_address is not a 16-byte boundary in 0xF0020-0xFFFE0; 0xF5020 taken");
        at = 0xF5020;
    }
    if (std::string decoy = text(sm_, "decoy"); !decoy.empty()) {
        if (decoy != "bad_checksum" && decoy != "version_2_0")
            complain("smbios.decoy \"" + decoy + "\" is not known");
        entry(at - 0x20, decoy, 1, 0x20);
    }
    entry(at, damage, count, -1);
}

void Builder::overlays() {
    if (!memory_.is_array())
        return;
    for (const json &r : memory_) {
        uint64_t address;
        if (!to_number(member(r, "address"), address))
            continue;
        std::vector<uint8_t> bytes;
        // A string under "hex" wins over "text". Regions without either, or without a usable
        // address, are passed over silently.
        if (const json &h = member(r, "hex"); h.is_string()) {
            if (!decode_hex(h.get<std::string>(), bytes))
                continue;
        } else if (const json &t = member(r, "text"); t.is_string()) {
            const std::string &s = t.get_ref<const std::string &>();
            bytes.assign(s.begin(), s.end());
        } else {
            continue;
        }
        for (size_t i = 0; i < bytes.size(); ++i) {
            uint64_t a = address + i;
            // Checked byte by byte, so a region that runs past the image still places the part
            // that fits. Checksums are not worked out again: a byte planted inside an entry point
            // or the BIOS32 header makes its sum wrong unless another byte makes up for it.
            if (a < kLowSize)
                img_->low[a] = bytes[i];
            else if (!img_->high.empty() && a >= img_->high_base && a - img_->high_base < img_->high.size())
                img_->high[a - img_->high_base] = bytes[i];
        }
    }
}

// The order of the calls decides who wins where areas overlap, later writers over earlier ones.
// The overlays come last so that a test can replace whatever was built. A Builder is meant for one
// build, since its module lists are filled and not cleared.
std::shared_ptr<Image> Builder::build() {
    img_ = std::make_shared<Image>();
    img_->low.assign(kLowSize, 0xFF);
    std::fill(img_->low.begin(), img_->low.begin() + kRamTop, 0);
    if (std::string d = text(fw_, "rom_date"); !d.empty() && !parse_date(d, rom_date_))
        complain("firmware.rom_date is not YYYY-MM-DD; 2001-03-21 taken");

    bios_data_area();
    extended_bios_data_area();
    smbios();  // the table first: the ROM's fixed places below win over it
    disk_parameters();
    rom_information();
    bios32();
    signature();
    rom_bytes();
    overlays();
    return img_;
}

// -------------------------------------------------------------- the cache

// The image of the last profile seen; rebuilt when one of its sections
// changes.
struct Cache {
    std::mutex mutex;
    bool valid = false;
    // Copies of the sections the image was built from, compared with the profile at each request.
    // They are copies because the caller's profile may change or go away between reads.
    json firmware, smbios, memory;
    std::shared_ptr<const Image> image;
};

Cache &cache() {
    static Cache c;
    return c;
}

std::shared_ptr<const Image> image_for(const json &profile) {
    const json &fw = member(profile, "firmware");
    if (!fw.is_object())
        return nullptr;
    const json &sm = member(profile, "smbios");
    const json &memory = member(profile, "memory");
    Cache &c = cache();
    std::lock_guard<std::mutex> g(c.mutex);
    // Compares by value, so a profile loaded again with the same content does not cause a rebuild,
    // and its mistakes are not reported again. The lock is held during the build, so a second
    // reader waits for the image instead of building its own.
    if (!c.valid || c.firmware != fw || c.smbios != sm || c.memory != memory) {
        c.image = Builder(fw, sm, memory).build();
        // The sections are stored after the build has succeeded. If it throws, the cache keeps its
        // old state and the next call tries again.
        c.firmware = fw;
        c.smbios = sm;
        c.memory = memory;
        c.valid = true;
    }
    // Returns a shared pointer, so a reader can go on using the old image while another thread
    // replaces it in the cache.
    return c.image;
}

// ------------------------------------------------------ slot scan chain

constexpr uint16_t kChainDataPort = 0xC63;
// Directly follows the data port; the registration of two ports from 0xC63 on covers both.
constexpr uint16_t kChainControlPort = 0xC64;
// Limits the decoded chain and also the read position, which therefore does not grow without end.
constexpr size_t kMaxChainBytes = 256;

// The chain bytes of the profile; false when it has none.
bool scan_chain_bytes(const json &profile, std::string &bytes) {
    const json &chain = member(member(profile, "firmware"), "scan_chain");
    if (!chain.is_string())
        return false;
    if (!sim_decode_hex(chain.get<std::string>(), bytes, kMaxChainBytes)) {
        std::fprintf(stderr, "vsxsim: firmware: scan_chain is not hex bytes (at most %zu); read as empty\n",
                     kMaxChainBytes);
        // Bad text counts as a chain without bytes, not as no chain: the function still returns
        // true, the two ports stay with this device, and the data port reads 0xFF.
        bytes.clear();
    }
    return true;
}

class ScanChain final : public SimPorts {
public:
    uint8_t inb(SimContext &ctx, uint16_t port) override {
        uint8_t value = control_;
        if (port == kChainDataPort) {
            std::string bytes;
            // Decoded from the current profile at each read, so a change to the profile shows at
            // once while the position is kept.
            scan_chain_bytes(ctx.profile, bytes);
            value = next_ < bytes.size() ? static_cast<uint8_t>(bytes[next_]) : 0xFF;
            // Moves on past the end of a short chain too, up to the limit, so the reads go on
            // giving 0xFF until a write starts the chain over.
            if (next_ < kMaxChainBytes)
                ++next_;
        }
        char line[48];
        std::snprintf(line, sizeof line, "inb 0x%x = 0x%02x", port, value);
        ctx.state.append_log("ports", line);
        return value;
    }

    void outb(SimContext &, uint8_t value, uint16_t port) override {
        // A write to the data port has no effect and does not move the position.
        if (port != kChainControlPort)
            return;
        control_ = value;
        // Any value with bit 0 set starts over, also when the bit was set before. A value with the
        // bit clear is remembered for reading back and leaves the position alone.
        if (value & 1)
            next_ = 0;
    }

private:
    uint8_t control_ = 0;
    size_t next_ = 0;
};

}  // namespace

void register_firmware_memory_device() {
    register_sim_memory([](SimContext &ctx, uint64_t address, void *buf, size_t len) {
        std::shared_ptr<const Image> image = image_for(ctx.profile);
        // False, for a profile without firmware or a range outside the image, leaves the address
        // to the other sources.
        return image && image->read(address, buf, len);
    });
    register_sim_ports(kChainDataPort, 2, [](const json &profile) -> std::unique_ptr<SimPorts> {
        std::string bytes;
        // The decoded bytes are thrown away here; the call only finds out whether the profile has
        // a chain. A null result leaves both ports to the profile's table.
        if (!scan_chain_bytes(profile, bytes))
            return nullptr;
        return std::make_unique<ScanChain>();
    });
}

}  // namespace vsx::sim
