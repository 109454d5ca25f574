// SMBIOS tables and the ROM signature scan (see smbios.h).
#include "smbios.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "hwlib.h"
#include "log.h"
#include "platform.h"

namespace {

// Physical memory through the hardware library: true when all len bytes
// were read (a failed read leaves the buffer cleared).
bool read_phys_mem(uint32_t address, size_t len, void *buf) {
    return ReadPhysMem(address, len, buf) == 1;
}

// Each kind of firmware damage is reported once per process.
enum Damage : unsigned {
    // Each kind is a separate bit because log_once keeps them all in one mask; a new kind needs a
    // bit of its own, or it would silence another.
    kEntryLength = 1u << 0,
    kTableRead = 1u << 1,
    kHeaderCut = 1u << 2,
    kShortHeader = 1u << 3,
    kFormattedCut = 1u << 4,
    kStringsCut = 1u << 5,
    kStringNumber = 1u << 6,
    kBadCache = 1u << 7,
};
// This lives outside State, so smbios_release does not clear it: a second smbios_scan that meets
// the same damage logs nothing.
unsigned g_logged = 0;

void log_once(Damage kind, const char *text) {
    if (g_logged & kind)
        return;
    g_logged |= kind;
    agentlog_fprintf(stderr, "SMBIOS: %s\n", text);
}

// The window runs from 0xF0000 up to, but not including, 0x100000, the end of the first megabyte.
constexpr uint32_t kScanBase = 0xF0000;
constexpr size_t kScanSize = 0x10000;

// One structure of the copy: its formatted area [offset, offset + length)
// and its string set up to end (past the two closing NUL bytes).
struct Span {
    size_t offset;
    size_t length;
    size_t end;
};

// What one scan found. smbios_scan fills a local State and moves it into g_smbios only when it is
// finished, so the look-ups see either a full result or the empty defaults.
struct State {
    bool present = false;
    std::vector<uint8_t> table;
    std::vector<Span> spans;
    // Both numbers are kept as the entry point gives them. Only the length bounds the walk; count
    // is just reported and may differ from spans.size() when the walk ends early.
    uint16_t table_length = 0;
    uint16_t count = 0;
    uint8_t revision = 0;
};
State g_smbios;

// Walks the copy once; the first structure that does not end inside the
// table ends the walk, and it and every one after it are missing.
void index_structures(State &st) {
    const std::vector<uint8_t> &t = st.table;
    size_t at = 0;
    while (at < t.size()) {
        // The comparisons subtract from t.size() after at < t.size() is known, so they cannot wrap
        // around. This one also makes t[at + 1], the length byte, readable.
        if (t.size() - at < sizeof(smbios_header)) {
            log_once(kHeaderCut, "structure header runs past the end of the table");
            return;
        }
        size_t len = t[at + 1];
        // A length below 4 would place the string set inside the header itself, so nothing after
        // this point could be located.
        if (len < sizeof(smbios_header)) {
            log_once(kShortHeader, "structure with a formatted length below 4");
            return;
        }
        if (len > t.size() - at) {
            log_once(kFormattedCut, "structure runs past the end of the table");
            return;
        }
        // The search for the closing NUL pair starts right after the formatted area, whose own
        // bytes may well hold two zeros in a row. With at 0, len 8 and strings "AB", the NULs lie
        // at 10 and 11, so i stops at 10 and end becomes 12, where the next structure starts.
        size_t i = at + len;
        while (i + 1 < t.size() && !(t[i] == 0 && t[i + 1] == 0))
            ++i;
        if (i + 1 >= t.size()) {
            log_once(kStringsCut, "structure strings run past the end of the table");
            return;
        }
        // Spans are added in rising offset order, which the binary search in span_of relies on.
        st.spans.push_back({at, len, i + 2});
        at = i + 2;
    }
}

const Span *span_of(const uint8_t *s) {
    const State &st = g_smbios;
    // Null and any pointer outside the current copy are turned away before an offset is computed
    // from it.
    if (!s || st.table.empty() || s < st.table.data() || s >= st.table.data() + st.table.size())
        return nullptr;
    size_t off = static_cast<size_t>(s - st.table.data());
    auto it = std::lower_bound(st.spans.begin(), st.spans.end(), off,
                               [](const Span &sp, size_t o) { return sp.offset < o; });
    // The offset must be exactly that of an indexed structure; a pointer into the middle of one
    // gives null. This is how smbios_string learns where the string set ends, which the structure
    // bytes alone do not say.
    return it != st.spans.end() && it->offset == off ? &*it : nullptr;
}

const uint8_t *at_span(const Span &sp) { return g_smbios.table.data() + sp.offset; }

// A copy of the structure's formatted area over the defaults: fields past
// its length keep them.
template <typename T>
T view(const uint8_t *s, T defaults = {}) {
    // The smaller of the two sizes is copied: a longer structure must not write past T, and a
    // shorter one must not have its string bytes taken for fields. s has to be an indexed
    // structure, so that s[1] bytes are known to be there.
    std::memcpy(&defaults, s, std::min<size_t>(s[1], sizeof(T)));
    return defaults;
}

void copy_text(char *dst, size_t cap, const char *src) {
    // Clearing all of dst first ends the text with a NUL even when strncpy fills cap - 1 bytes,
    // and makes a null src give an empty string.
    std::memset(dst, 0, cap);
    if (src)
        std::strncpy(dst, src, cap - 1);
}

bool contains(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

int designer_of(const char *manufacturer) {
    if (!manufacturer)
        return 1;
    std::string up(manufacturer);
    // toupper needs a value in the unsigned char range, so a negative char is converted before the
    // call.
    for (char &c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (contains(up, "INTEL"))
        return 2;
    // The order of the tests matters: "AuthenticAMD" also contains "TI", so AMD has to be tried
    // before it.
    if (contains(up, "AMD"))
        return 3;
    if (contains(up, "CYRIX"))
        return 4;
    if (contains(up, "TI"))
        return 5;
    return 1;
}

const char *coprocessor_name(int family) {
    if (family == 9 || family == 10)
        return "80387";
    // The range 11 to 17 is 0x0B to 0x11 in the codes of smbios_family_name, Pentium to Pentium
    // III; 0x12 already falls through to "Unknown".
    if ((family >= 11 && family <= 17) || family == 0xB0 || family == 0x82 || family == 0xB2)
        return "FPU";
    return "Unknown";
}

// A cache record from the type-7 structure with the handle, if there is one.
void add_cache(smbios_processors &out, int unit, uint16_t handle) {
    // 0xFFFF means no cache. It is also the default the caller gives view, so a processor
    // structure too short to hold the handle ends here too.
    if (handle == 0xFFFF)
        return;
    const uint8_t *s = smbios_by_handle(handle);
    if (!s)
        return;
    if (s[0] != 7) {
        log_once(kBadCache, "processor cache handle names a structure that is not a cache");
        return;
    }
    smbios_cache c = view<smbios_cache>(s);
    smbios_cache_record r{};
    r.unit = unit;
    // The field holds the level less one: 1 stands for a level 2 cache.
    r.level = (c.configuration & 7) + 1;
    // Bit 15 selects the unit and the low 15 bits the amount: 0x0200 is 512 KB, while 0x8010 is 16
    // units of 64 KB, 1024 KB.
    unsigned size = c.installed_size & 0x7FFF;
    r.size_kb = static_cast<int>(c.installed_size & 0x8000 ? size * 64 : size);
    r.speed = c.speed;
    r.status = 1;
    switch ((c.configuration >> 8) & 3) {
    case 0: r.write_policy = 3; break;
    case 1: r.write_policy = 2; break;
    default: r.write_policy = 1; break;
    }
    out.caches.push_back(r);
}

}  // namespace

// ---------------------------------------------------------------------------

int smbios_scan() {
    // The old copy goes first, so a scan that fails leaves no SMBIOS state, and every structure
    // pointer handed out earlier stops being valid.
    smbios_release();
    std::vector<uint8_t> buf(kScanSize);
    if (!read_phys_mem(kScanBase, buf.size(), buf.data())) {
        std::printf("ReadPhysMem failed\n");
        std::fflush(stdout);
        return 0;  // nothing of an unread buffer is looked at
    }
    // Entry points lie on 16-byte boundaries. The loop condition keeps a whole smbios_entry_point
    // inside the buffer, so p[5] and the later memcpy stay in range.
    for (size_t off = 0; off + sizeof(smbios_entry_point) <= buf.size(); off += 16) {
        const uint8_t *p = buf.data() + off;
        if (std::memcmp(p, "_SM_", 4) != 0)
            continue;
        // The length comes from the firmware and drives the checksum loop, so it is bounded at
        // both ends before it is used.
        size_t len = p[5];
        if (len < sizeof(smbios_entry_point) || len > buf.size() - off) {
            log_once(kEntryLength, "entry point with a length that cannot hold it");
            continue;
        }
        uint8_t sum = 0;
        for (size_t i = 0; i < len; ++i)
            sum = static_cast<uint8_t>(sum + p[i]);
        // The sum wraps at 256 and must come out as 0. A chance "_SM_" in ROM that fails this is
        // passed over and the search goes on.
        if (sum != 0)
            continue;
        smbios_entry_point ep;
        std::memcpy(&ep, p, sizeof ep);
        // The version is compared as one number: 2.0 is 2 * 256 + 0 = 512 and is refused, 2.1 is
        // 513 and is taken.
        if (ep.major * 256 + ep.minor <= 512)
            continue;  // 2.0 and before

        State st;
        st.table_length = ep.table_length;
        st.count = ep.structure_count;
        st.revision = ep.bcd_revision;
        st.table.resize(ep.table_length);
        // A table length of 0 skips the read and still counts as SMBIOS present, with no
        // structures. A failed read ends the scan at once; no later entry point is tried.
        if (!st.table.empty() && !read_phys_mem(ep.table_address, st.table.size(), st.table.data())) {
            log_once(kTableRead, "the structure table cannot be read");
            return 0;
        }
        index_structures(st);
        st.present = true;
        g_smbios = std::move(st);
        return 1;
    }
    return 0;
}

// Pointers from smbios_structure, smbios_by_handle and smbios_string point into the copy and must
// not be used after this.
void smbios_release() { g_smbios = State(); }

int smbios_present() { return g_smbios.present ? 1 : 0; }
uint16_t smbios_table_length() { return g_smbios.table_length; }
uint16_t smbios_structure_count() { return g_smbios.count; }
uint8_t smbios_bcd_revision() { return g_smbios.revision; }

const uint8_t *smbios_structure(uint8_t type, int k) {
    if (k < 0)
        return nullptr;
    // k is lowered only when the type matches, because the && stops before it otherwise. Callers
    // step k up from 0 until null comes back, and each call walks the spans from the start.
    for (const Span &sp : g_smbios.spans)
        if (g_smbios.table[sp.offset] == type && k-- == 0)
            return at_span(sp);
    return nullptr;
}

const uint8_t *smbios_by_handle(uint16_t handle) {
    for (const Span &sp : g_smbios.spans) {
        const uint8_t *s = at_span(sp);
        // The handle is put together from bytes, low byte first, as a structure can start at an
        // odd offset.
        if (static_cast<uint16_t>(s[2] | s[3] << 8) == handle)
            return s;
    }
    return nullptr;
}

const char *smbios_string(const uint8_t *s, int n) {
    const Span *sp = span_of(s);
    if (!sp || n <= 0)
        return nullptr;
    const std::vector<uint8_t> &t = g_smbios.table;
    // The set ends with two NUL bytes at end - 2; an empty set is just those.
    size_t at = sp->offset + sp->length;
    // Position end - 1 is the second closing NUL. In "AB", NUL, "CD", NUL, NUL, string 2 starts at
    // C; asking for 3 steps past the NUL after "CD", reaches end - 1 and stops. An empty set stops
    // on its first NUL.
    for (int i = 1; at < sp->end - 1 && t[at] != 0; ++i) {
        if (i == n)
            return reinterpret_cast<const char *>(&t[at]);
        while (t[at] != 0)
            ++at;
        ++at;
    }
    log_once(kStringNumber, "string number past the structure's strings");
    return nullptr;
}

uint8_t smbios_u8(const uint8_t *s, size_t offset, uint8_t absent) {
    return s && offset + 1 <= s[1] ? s[offset] : absent;
}

uint16_t smbios_u16(const uint8_t *s, size_t offset, uint16_t absent) {
    // Both bytes must lie inside the formatted area: with a length of 8, a 16-bit field at offset
    // 7 reads as absent.
    return s && offset + 2 <= s[1] ? static_cast<uint16_t>(s[offset] | s[offset + 1] << 8) : absent;
}

uint32_t smbios_u32(const uint8_t *s, size_t offset, uint32_t absent) {
    if (!s || offset + 4 > s[1])
        return absent;
    // Each byte is widened before the shift, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<uint32_t>(s[offset]) | static_cast<uint32_t>(s[offset + 1]) << 8 |
           static_cast<uint32_t>(s[offset + 2]) << 16 | static_cast<uint32_t>(s[offset + 3]) << 24;
}

const char *smbios_string_at(const uint8_t *s, size_t offset) {
    uint8_t n = smbios_u8(s, offset);
    // String number 0 means that no string was given. It is sorted out here, so it never reaches
    // the string walk.
    return n ? smbios_string(s, n) : nullptr;
}

int keyword_number(const char *text, const char *keyword, int *number) {
    if (!text || !keyword)
        return 0;
    std::string t(text, strnlen(text, 255));
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    bool matched = false;
    while (i < t.size()) {
        while (i < t.size() && blank(t[i]))
            ++i;
        if (i == t.size())
            break;
        size_t j = i;
        while (j < t.size() && !blank(t[j]))
            ++j;
        // Only the token right after the keyword is looked at. "SLOT #3" gives 3, "SLOT A 3" gives
        // 0, and "SLOT3" does not match "SLOT" at all, because whole tokens are compared.
        if (matched) {
            size_t d = i;
            while (d < j && !std::isdigit(static_cast<unsigned char>(t[d])))
                ++d;
            if (d == j)
                return 0;
            long v = 0;
            // Digits are taken only while v is below 100000000, so the result has at most nine
            // digits and fits an int.
            for (; d < j && std::isdigit(static_cast<unsigned char>(t[d])) && v < 100000000; ++d)
                v = v * 10 + (t[d] - '0');
            *number = static_cast<int>(v);
            return 1;
        }
        // strncasecmp compares just the length of the token; the strlen test then refuses a token
        // that is only the beginning of the keyword.
        matched = strncasecmp(t.c_str() + i, keyword, j - i) == 0 && std::strlen(keyword) == j - i;
        i = j;
    }
    return 0;
}

int smbios_find_processor_extra(uint16_t processor_handle, int *slot, int *socket) {
    for (int k = 0; const uint8_t *s = smbios_structure(197, k); ++k) {
        smbios_processor_extra x = view<smbios_processor_extra>(s);
        // The length test comes with the handle test because view fills missing fields with 0,
        // which would otherwise pass for slot 0 and socket 0. On a return of 0 the outputs are not
        // written.
        if (s[1] >= offsetof(smbios_processor_extra, socket) + 1 && x.processor_handle == processor_handle) {
            *slot = x.slot;
            *socket = x.socket;
            return 1;
        }
    }
    return 0;
}

int smbios_find_module_location(uint16_t device_handle, int *board, int *module) {
    for (int k = 0; const uint8_t *s = smbios_structure(202, k); ++k) {
        smbios_module_location m = view<smbios_module_location>(s);
        if (s[1] >= sizeof(smbios_module_location) && m.device_handle == device_handle) {
            *board = m.board;
            *module = m.module;
            return 1;
        }
    }
    return 0;
}

const uint8_t *smbios_find_system_slot(int slot_number) {
    for (int k = 0; const uint8_t *s = smbios_structure(9, k); ++k) {
        uint8_t type = smbios_u8(s, offsetof(smbios_slot, slot_type));
        // An absent slot id reads as 0 and would match slot 0, hence the length test. Only the low
        // byte is compared, so a slot_number above 255 finds nothing.
        if ((type == 6 || type == 14 || type == 18) && s[1] > offsetof(smbios_slot, slot_id) &&
            smbios_u8(s, offsetof(smbios_slot, slot_id)) == slot_number)
            return s;
    }
    return nullptr;
}

const uint8_t *smbios_find_extended_slot(int slot_number) {
    for (int k = 0; const uint8_t *s = smbios_structure(192, k); ++k)
        if (s[1] > offsetof(smbios_extended_slot, slot_number) &&
            smbios_u8(s, offsetof(smbios_extended_slot, slot_number)) == slot_number)
            return s;
    return nullptr;
}

int smbios_chassis_strings(char *serial, char *asset_tag) {
    // Both buffers are cleared before anything can fail, so the caller has valid empty strings
    // even when 0 is returned.
    copy_text(serial, 256, nullptr);
    copy_text(asset_tag, 256, nullptr);
    const uint8_t *s = g_smbios.present ? smbios_structure(3, 0) : nullptr;
    if (!s)
        return 0;
    copy_text(serial, 256, smbios_string_at(s, offsetof(smbios_chassis, serial)));
    copy_text(asset_tag, 256, smbios_string_at(s, offsetof(smbios_chassis, asset_tag)));
    return 1;
}

// ---------------------------------------------------------------------------

const char *smbios_family_name(int family) {
    static const struct {
        int code;
        const char *name;
    } names[] = {
        {0x01, "Other"},       {0x02, "Unknown"},         {0x03, "8086"},         {0x04, "80286"},
        {0x05, "80386"},       {0x06, "80486"},           {0x07, "8087"},         {0x08, "80287"},
        {0x09, "80387"},       {0x0A, "80487"},           {0x0B, "Pentium"},      {0x0C, "Pentium Pro"},
        {0x0D, "Pentium II"},  {0x10, "Pentium II Xeon"}, {0x0E, "Pentium MMX"},  {0x11, "Pentium III"},
        {0xB0, "Pentium III Xeon"}, {0x0F, "Celeron"},    {0x12, "M1"},           {0x19, "K5"},
        {0x30, "Alpha"},       {0x82, "Itanium"},         {0xB2, "Pentium 4"},
    };
    for (const auto &n : names)
        if (n.code == family)
            return n.name;
    return "Other";
}

int chassis_form_factor(int chassis_type) {
    // The index is the chassis type itself; entry 0 is a filler the range test never reaches.
    // Callers must mask off the lock bit: 0x83 is out of range and gives 1, while 0x03 gives 4.
    static const int table[25] = {1, 1, 1, 4, 4, 4, 6, 5, 2, 3, 3, 3, 1, 4, 3, 4, 4, 1, 1, 1, 1, 1, 1, 7, 1};
    return chassis_type >= 1 && chassis_type <= 24 ? table[chassis_type] : 1;
}

int memory_module_type(int form_factor) {
    switch (form_factor) {
    case 0x03: return 5;
    case 0x08: return 7;
    case 0x09: return 8;
    case 0x0C: return 10;
    case 0x0D: return 9;
    case 0x0E: return 11;
    default: return 1;
    }
}

int memory_technology(int type_detail) {
    // The first matching bit wins: a detail of 0x0088 has two of these bits set and gives 2.
    if (type_detail & 0x0008)
        return 2;
    if (type_detail & 0x0080)
        return 5;
    if (type_detail & 0x0200)
        return 3;
    return 1;
}

// ---------------------------------------------------------------------------

int smbios_processor_records(smbios_processors &out) {
    out = smbios_processors();
    if (!g_smbios.present)
        return 0;
    std::vector<const uint8_t *> procs;
    for (int k = 0; const uint8_t *s = smbios_structure(4, k); ++k)
        procs.push_back(s);
    int bitmap = 0;
    // Processors are taken from last to first in the table, and this order sets both the unit
    // numbers and the bitmap indexes.
    for (auto it = procs.rbegin(); it != procs.rend(); ++it) {
        const uint8_t *s = *it;
        smbios_processor p = view<smbios_processor>(s, {.l1_handle = 0xFFFF, .l2_handle = 0xFFFF, .l3_handle = 0xFFFF});
        if (p.type != 3)
            continue;
        // The index is used up before the populated test, so empty sockets keep their bit while
        // units count only the populated ones. With sockets A, B (empty) and C in table order, C
        // gets index 0 and unit 0, B uses up index 1, and A gets index 2 and unit 1.
        int index = bitmap++;
        if (!(p.status & 0x40))
            continue;
        smbios_cpu_record r{};
        r.unit = static_cast<int>(out.cpus.size());
        copy_text(r.name, sizeof r.name, smbios_family_name(p.family));
        r.speed = p.current_speed;
        int state = p.status & 7;
        r.status = state == 1 || state == 4 ? 2 : 1;
        r.ext_speed = p.external_clock;
        r.socket = r.unit + 1;
        r.slot = 0;
        int slot, socket;
        if (smbios_find_processor_extra(p.h.handle, &slot, &socket)) {
            // 255 means not given and leaves the defaults set above: slot 0 and socket unit + 1.
            // The designation text is consulted only when there is no type-197 record for this
            // handle.
            if (slot != 255)
                r.slot = slot;
            if (socket != 255)
                r.socket = socket;
        } else {
            const char *where = smbios_string_at(s, offsetof(smbios_processor, socket));
            int n;
            if (keyword_number(where, "SLOT", &n))
                r.slot = n;
            if (keyword_number(where, "Proc", &n))
                r.socket = n;
        }
        r.stepping = p.id[0];
        r.designer = designer_of(smbios_string_at(s, offsetof(smbios_processor, manufacturer)));
        r.bitmap_index = index;
        r.threshold = 255;
        r.handle = p.h.handle;
        out.cpus.push_back(r);

        smbios_fpu_record f{};
        f.unit = r.unit;
        copy_text(f.name, sizeof f.name, coprocessor_name(p.family));
        f.speed = r.speed;
        f.type = 2;
        out.fpus.push_back(f);

        add_cache(out, r.unit, p.l2_handle);
        add_cache(out, r.unit, p.l3_handle);
    }
    return static_cast<int>(out.cpus.size());
}

int smbios_module_records(smbios_modules &out) {
    out = smbios_modules();
    if (!g_smbios.present)
        return 0;
    for (int i = 0; const uint8_t *a = smbios_structure(16, i); ++i) {
        if (smbios_u8(a, offsetof(smbios_memory_array, use)) != 3)
            continue;
        uint16_t array_handle = static_cast<uint16_t>(a[2] | a[3] << 8);
        for (int j = 0; const uint8_t *s = smbios_structure(17, j); ++j) {
            if (s[1] <= offsetof(smbios_memory_device, array_handle) + 1)
                continue;  // no array handle: belongs to no array
            smbios_memory_device d = view<smbios_memory_device>(s);
            if (d.array_handle != array_handle)
                continue;
            smbios_module_record r{};
            // These are fallbacks: the position of the array among all type-16 structures, from 0,
            // and of the device among all type-17 structures, from 1. A type-202 record or the
            // numbers in the locator text replace them.
            r.board = i;
            r.module = j + 1;
            int board, module;
            if (smbios_find_module_location(d.h.handle, &board, &module)) {
                r.board = board;
                r.module = module;
            } else {
                const char *locator = smbios_string_at(s, offsetof(smbios_memory_device, locator));
                if (keyword_number(locator, "SLOT", &board))
                    r.board = board;
                if (keyword_number(locator, "DIMM", &module))
                    r.module = module;
            }
            unsigned size = d.size & 0x7FFF;
            // Bit 15 set means the amount is already in KB; otherwise it is in MB, so 256 becomes
            // 262144 KB. A device of size 0 still gets a record.
            r.size_kb = static_cast<int>(d.size & 0x8000 ? size : size * 1024);
            // Turns MHz into a cycle time in whole nanoseconds: 133 gives 7. A structure too short
            // to hold the speed reads as 0, which the test keeps out of the division.
            r.speed = d.speed ? 1000 / d.speed : 0;
            r.type = memory_module_type(d.form_factor);
            r.technology = memory_technology(d.type_detail);
            out.modules.push_back(r);
        }
    }
    // Exchange sort of the index by board, then module.
    size_t n = out.modules.size();
    out.order.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.order[i] = i;
    auto before = [&](size_t x, size_t y) {
        const smbios_module_record &a = out.modules[x], &b = out.modules[y];
        return a.board < b.board || (a.board == b.board && a.module < b.module);
    };
    // Only the indexes move; the records stay in table order. With board and module (1,1), (0,2),
    // (0,1), order goes from 0,1,2 to 2,1,0.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (before(out.order[j], out.order[i]))
                std::swap(out.order[i], out.order[j]);
    return static_cast<int>(n);
}

// ---------------------------------------------------------------------------

namespace {

// The first "$" 0x58 0x8E of an area with its two id bytes inside it.
bool find_signature(uint32_t address, size_t len, uint16_t *value) {
    std::vector<uint8_t> buf(len);
    if (!read_phys_mem(address, len, buf.data()))
        return false;  // an unread area is not searched
    for (size_t i = 0; i + 5 <= len; ++i) {
        // The search stops four bytes short of the end, so a "$" it finds has its two marker bytes
        // and two value bytes inside buf. The loop condition keeps this count at 1 or more.
        const void *dollar = std::memchr(&buf[i], '$', len - 4 - i);
        if (!dollar)
            break;
        // i jumps to the "$" found; when the marker bytes do not follow, the loop's ++i resumes
        // just past it.
        i = static_cast<size_t>(static_cast<const uint8_t *>(dollar) - buf.data());
        if (buf[i + 1] == 0x58 && buf[i + 2] == 0x8E) {
            *value = static_cast<uint16_t>(buf[i + 3] | buf[i + 4] << 8);
            return true;
        }
    }
    return false;
}

}  // namespace

int rom_signature_scan(int *found, uint16_t *value) {
    *found = 0;
    uint16_t v = 0;
    // The system ROM is read only when the first area gave no signature or could not be read. The
    // local v keeps *value untouched when neither area has one.
    if (find_signature(0xC8000, 0x27FFF, &v) || find_signature(0xF0000, 0xFFFF, &v)) {
        *found = 1;
        *value = v;
    }
    return *found;
}
