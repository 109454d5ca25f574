// The simulated system ROM behind /dev/vdnhealth/crom: the processor table,
// the EISA flag, and the ROM calls of CROM_INT15_CALL and CROM_ROM_CALL.
//
// The node is present when "health_driver.nodes" lists "crom". Like the
// driver, the device reaches the caller's buffers only through the 32-bit
// addresses of the request blocks, and only after vsx::low_range_ok has
// vouched for the whole range (else EFAULT); a pointer slot longer than
// ROM_BUFFER_MAX or with a pointer flag other than 0 and 1 is refused
// (EINVAL). A ROM function the profile does not give answers carry set with
// AH 0x86 (not supported), as the ROM does.
//
// Profile:
//   processors_table {entries: [{slot, socket, type, speed, ext_speed,
//                    stepping, status}]}       CROM_GET_CPU_TABLE (absent:
//                    the request fails EIO); at most 22 entries
//   nvram {NAME: value}   NVRAM variables (0xD8A4 read, 0xD8A5 write); a
//                    value is a hex string ("00 01"), an array of bytes or
//                    {"text": "..."}; null or absent: not defined
//   crom {
//     eisa_supported N           CROM_GET_EISA_SUPPORTED
//     serial "TEXT"              0xD8A0 system serial number (16 at most)
//     isa_system_id {bx, cx}     0xE800
//     irc {bx, cx, ah}           CROM_ROM_CALL AH 0x20: BX and CX; ah non-zero
//                                answers carry set with that code (absent:
//                                the function is not supported)
//     memory_log {correctable|critical: {entries: [entry...], start N,
//                 dh N}}         0xD8A2: entries as 8 hex bytes or by their
//                                fields (see memory_log.h); start is DL of
//                                a read (0-255, also at or beyond the
//                                count), dh the DH of the size probe
//                                (default 8); without the log's object the
//                                ROM does not keep that log (0x86)
//     eisa {slots: {"S": {board_id "VDN0001", id_hex "00 00 FE 00", al,
//           bx, cx, dl, dh, hidden, functions: [{hex, info, type "CPU,...",
//           cfg_rev [major, minor], selections, memory, irq, dma, ports,
//           init, freeform, disabled}]}}}
//                                0xD880 / 0xD881; without "eisa" both are not
//                                supported, an unlisted slot is empty (0x83).
//                                id_hex gives the 4 compressed id bytes as
//                                they are (board_id cannot name vendor 0);
//                                dh reports that many functions whatever the
//                                list holds (one beyond the list answers
//                                0x81). A function record starts from hex
//                                (the record's bytes from 0); info sets byte
//                                34; the named fields then lie over it and
//                                set their information bits: type (35-114,
//                                bit 0), cfg_rev (bytes 7 and 6), selections
//                                (8-33), memory (hex from 115, bit 1), irq
//                                (178, bit 2), dma (192, bit 3), ports (200,
//                                bit 4), init (260, bit 5), freeform (length
//                                byte at 115 and the data, bit 6), disabled
//                                true (bit 7)
//   }
//
// State, object "crom" of the run's state:
//   nvram {NAME: value}   variables written by the host (hex) or injected
//                         (any form of the profile's); they win over the
//                         profile's and persist across the run's processes
//   irc {...}             laid over the profile's crom.irc (overlay())
//   memory_log {correctable|critical: {...}}
//                         laid over the profile's logs (overlay(): entries
//                         by index; cecc requests 37 and 38 write here)
//
// Injected faults, also in "crom" (vsxsim inject crom.<name> <value>):
//   fail N          the next N requests of any kind fail with EIO
//   dead 1          every request fails with EIO until removed
//   table_size N    CROM_GET_CPU_TABLE reports N bytes, whatever it wrote
//   nvram_cx N      the next NVRAM read reports CX = N, whatever it wrote
//   serial_count N  0xD8A0 reports N in the count byte
//   memory_log.<log>.fail_probe N, memory_log.<log>.fail_read N
//                   the next N size probes / reads of that log answer carry
//                   set with AH 0x86
#include <sys/crom.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory_log.h"
#include "platform.h"
#include "sim_device.h"
#include "sim_internal.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

// Longest NVRAM value the simulated ROM keeps.
constexpr size_t kNvramValueMax = 4096;

const json &member(const json &doc, const char *key) {
    static const json none;
    if (!doc.is_object())
        return none;
    auto it = doc.find(key);
    return it != doc.end() ? *it : none;
}

const json &section(const json &doc, const char *key) {
    static const json empty = json::object();
    const json &v = member(doc, key);
    return v.is_object() ? v : empty;
}

int64_t number(const json &obj, const char *key, int64_t fallback) { return json_number(member(obj, key), fallback); }

// The bytes of a value in the profile: a hex string, an array of bytes or
// {"text": "..."}. False when there is none or it does not parse.
bool value_bytes(const json &v, std::string &out) {
    out.clear();
    if (v.is_string())
        return sim_decode_hex(v.get_ref<const std::string &>(), out, kNvramValueMax);
    if (v.is_array()) {
        if (v.size() > kNvramValueMax)
            return false;
        for (const json &b : v) {
            int64_t n = json_number(b, -1);
            if (n < 0 || n > 255)
                return false;
            out += static_cast<char>(n);
        }
        return true;
    }
    if (v.is_object()) {
        const json &t = member(v, "text");
        if (!t.is_string())
            return false;
        out = t.get<std::string>().substr(0, kNvramValueMax);
        return true;
    }
    return false;
}

// "ABC1234" into the EISA compressed id: three 5-bit letters, then the two
// product bytes. All zero when the text is not of that form.
void compress_board_id(const std::string &id, uint8_t out[4]) {
    std::memset(out, 0, 4);
    if (id.size() != 7)
        return;
    uint8_t l[3];
    for (int i = 0; i < 3; ++i) {
        if (id[i] < 'A' || id[i] > 'Z')
            return;
        l[i] = static_cast<uint8_t>(id[i] - 0x40);
    }
    std::string product;
    if (!sim_decode_hex(id.substr(3), product, 2) || product.size() != 2)
        return;
    out[0] = static_cast<uint8_t>(l[0] << 2 | l[1] >> 3);
    out[1] = static_cast<uint8_t>((l[1] & 7) << 5 | l[2]);
    out[2] = static_cast<uint8_t>(product[0]);
    out[3] = static_cast<uint8_t>(product[1]);
}

void answer_ok(rom_regs &r) {
    r.eflags &= ~ROM_FLAG_CARRY;
    rom_set_high(r.eax, ROM_RC_OK);
}

void answer_fail(rom_regs &r, uint8_t code) {
    r.eflags |= ROM_FLAG_CARRY;
    rom_set_high(r.eax, code);
}

// The buffer of a pointer slot, checked by the request's validation.
uint8_t *slot_buffer(const rom_reg_slot &s) { return static_cast<uint8_t *>(vsx::low_ptr(s.value)); }

class CromDevice final : public SimDevice {
public:
    int ioctl(SimContext &ctx, unsigned long request, void *arg) override {
        int result = 0;
        int error = 0;
        ctx.state.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            json &crom = doc["crom"];
            if (!crom.is_object())
                crom = json::object();
            result = handle(ctx, crom, request, arg, error);
        });
        errno = error;
        return result;
    }

private:
    static int refuse(int &error, int e) {
        error = e;
        return -1;
    }

    // Takes one of a counted fault: true when one was left.
    static bool take(SimContext &ctx, json &crom, const char *name) {
        int64_t n = number(crom, name, 0);
        if (n <= 0)
            return false;
        crom[name] = n - 1;
        ctx.log_request(std::string("crom: injected ") + name + " (" + std::to_string(n - 1) + " left)");
        return true;
    }

    int handle(SimContext &ctx, json &crom, unsigned long request, void *arg, int &error) {
        if (number(crom, "dead", 0) != 0) {
            ctx.log_request("crom: injected dead");
            return refuse(error, EIO);
        }
        if (take(ctx, crom, "fail"))
            return refuse(error, EIO);
        if (!arg)
            return refuse(error, EFAULT);
        switch (request) {
        case CROM_GET_CPU_TABLE:
            return cpu_table(ctx, crom, *static_cast<crom_cpu_table_req *>(arg), error);
        case CROM_GET_EISA_SUPPORTED: {
            uint32_t flag = static_cast<uint32_t>(number(section(ctx.profile, "crom"), "eisa_supported", 0));
            std::memcpy(arg, &flag, sizeof flag);
            return 0;
        }
        case CROM_INT15_CALL:
        case CROM_ROM_CALL: {
            rom_regs &r = *static_cast<rom_regs *>(arg);
            if (int e = check_slots(r)) {
                ctx.log_request("crom: register block refused");
                return refuse(error, e);
            }
            if (request == CROM_INT15_CALL)
                return int15(ctx, crom, r, error);
            rom_entry(ctx, crom, r);
            return 0;
        }
        default:
            return refuse(error, ENOTTY);
        }
    }

    // The driver's checks of a register block before it copies buffers.
    static int check_slots(const rom_regs &r) {
        for (const rom_reg_slot *s : {&r.eax, &r.ebx, &r.ecx, &r.edx, &r.edi, &r.esi}) {
            if (s->pointer > 1 || (s->pointer && s->length > ROM_BUFFER_MAX))
                return EINVAL;
            if (s->pointer && s->length && !vsx::low_range_ok(s->value, s->length))
                return EFAULT;
        }
        return 0;
    }

    int cpu_table(SimContext &ctx, json &crom, crom_cpu_table_req &req, int &error) {
        const json &table = member(ctx.profile, "processors_table");
        if (!table.is_object())
            return refuse(error, EIO);
        if (req.size < sizeof(crom_cpu_table_hdr))
            return refuse(error, EINVAL);
        if (!vsx::low_range_ok(req.buffer, req.size))
            return refuse(error, EFAULT);

        const json &entries = member(table, "entries");
        size_t fit = (req.size - sizeof(crom_cpu_table_hdr)) / CROM_CPU_ENTRY_LEN;
        size_t n = std::min({entries.is_array() ? entries.size() : 0, fit, CROM_CPU_TABLE_MAX_ENTRIES});
        std::vector<uint8_t> out(sizeof(crom_cpu_table_hdr) + n * CROM_CPU_ENTRY_LEN);
        crom_cpu_table_hdr hdr{CROM_CPU_TABLE_TAG, {'C', 'P', 'U', '\0'}};
        std::memcpy(out.data(), &hdr, sizeof hdr);
        for (size_t i = 0; i < n; ++i) {
            const json &p = entries[i];
            crom_cpu_entry e{};
            e.unit = static_cast<uint8_t>(i);
            e.slot = static_cast<uint8_t>(number(p, "slot", static_cast<int64_t>(i) + 1));
            e.socket = static_cast<uint8_t>(number(p, "socket", static_cast<int64_t>(i) + 1));
            e.type = static_cast<uint8_t>(number(p, "type", 0));
            e.speed = static_cast<uint16_t>(number(p, "speed", 0));
            e.ext_speed = static_cast<uint16_t>(number(p, "ext_speed", 0));
            e.stepping = static_cast<uint8_t>(number(p, "stepping", 0));
            e.status = static_cast<uint8_t>(number(p, "status", 0));
            std::memcpy(out.data() + sizeof hdr + i * CROM_CPU_ENTRY_LEN, &e, sizeof e);
        }
        std::memcpy(vsx::low_ptr(req.buffer), out.data(), out.size());
        req.size = static_cast<uint32_t>(out.size());
        if (crom.contains("table_size")) {
            req.size = static_cast<uint32_t>(number(crom, "table_size", req.size));
            ctx.log_request("crom: injected table_size " + std::to_string(req.size));
        }
        return static_cast<int>(n);
    }

    int int15(SimContext &ctx, json &crom, rom_regs &r, int &error) {
        const json &rom = section(ctx.profile, "crom");
        switch (rom_word(r.eax)) {
        case ROM_NVRAM_READ:
        case ROM_NVRAM_WRITE:
            nvram(ctx, crom, r);
            return 0;
        case ROM_SYSTEM_SERIAL:
            serial(ctx, crom, rom, r);
            return 0;
        case ROM_ISA_SYSTEM_ID: {
            const json &id = member(rom, "isa_system_id");
            if (!id.is_object())
                break;
            rom_set_word(r.ebx, static_cast<uint16_t>(number(id, "bx", 0)));
            rom_set_word(r.ecx, static_cast<uint16_t>(number(id, "cx", 0)));
            answer_ok(r);
            return 0;
        }
        case ROM_MEMORY_ERROR_LOG:
            memory_log(ctx, crom, r);
            return 0;
        case ROM_EISA_SLOT_CONFIG:
        case ROM_EISA_FUNCTION_CONFIG:
            if (!member(rom, "eisa").is_object())
                break;
            return eisa(section(section(rom, "eisa"), "slots"), r, error);
        default:
            break;
        }
        answer_fail(r, ROM_RC_NOT_SUPPORTED);
        return 0;
    }

    // CROM_ROM_CALL: the ROM's own entry, function in AH.
    static void rom_entry(SimContext &ctx, const json &crom, rom_regs &r) {
        const json irc = overlay(member(section(ctx.profile, "crom"), "irc"), member(crom, "irc"));
        if (rom_high(r.eax) == ROM_IRC_STATUS && irc.is_object()) {
            rom_set_word(r.ebx, static_cast<uint16_t>(number(irc, "bx", 0)));
            rom_set_word(r.ecx, static_cast<uint16_t>(number(irc, "cx", 0)));
            if (uint8_t ah = static_cast<uint8_t>(number(irc, "ah", ROM_RC_OK)))
                answer_fail(r, ah);
            else
                answer_ok(r);
            return;
        }
        answer_fail(r, ROM_RC_NOT_SUPPORTED);
    }

    static void nvram(SimContext &ctx, json &crom, rom_regs &r) {
        const bool write = rom_word(r.eax) == ROM_NVRAM_WRITE;
        // The name: NUL-terminated within its buffer.
        if (!r.esi.pointer || r.esi.length == 0 || !r.edi.pointer) {
            answer_fail(r, ROM_RC_BAD_PARAMETER);
            return;
        }
        const char *np = reinterpret_cast<const char *>(slot_buffer(r.esi));
        size_t name_len = strnlen(np, r.esi.length);
        if (name_len == 0 || name_len == r.esi.length || name_len > ROM_NVRAM_NAME_MAX) {
            answer_fail(r, ROM_RC_BAD_PARAMETER);
            return;
        }
        const std::string name(np, name_len);
        const uint32_t cx = rom_word(r.ecx);

        if (write) {
            if (cx > r.edi.length || cx > kNvramValueMax) {
                answer_fail(r, ROM_RC_BAD_PARAMETER);
                return;
            }
            json &vars = crom["nvram"];
            if (!vars.is_object())
                vars = json::object();
            vars[name] = sim_encode_hex(slot_buffer(r.edi), cx);
            ctx.log_request("crom: NVRAM " + name + " written, " + std::to_string(cx) + " bytes");
            answer_ok(r);
            return;
        }

        std::string value;
        const json &written = member(section(crom, "nvram"), name.c_str());
        bool defined = !written.is_null() ? value_bytes(written, value)
                                          : value_bytes(member(section(ctx.profile, "nvram"), name.c_str()), value);
        uint32_t returned = 0;
        if (defined) {
            // The ROM gives at most what the caller offers.
            returned = static_cast<uint32_t>(std::min<size_t>({value.size(), cx, r.edi.length}));
            if (returned)
                std::memcpy(slot_buffer(r.edi), value.data(), returned);
            r.edi.length = returned;
        }
        if (crom.contains("nvram_cx")) {
            returned = static_cast<uint32_t>(number(crom, "nvram_cx", returned));
            crom.erase("nvram_cx");
            ctx.log_request("crom: injected nvram_cx " + std::to_string(returned));
        }
        rom_set_word(r.ecx, static_cast<uint16_t>(returned));
        if (defined)
            answer_ok(r);
        else
            answer_fail(r, ROM_RC_NO_VARIABLE);
    }

    static void serial(SimContext &ctx, json &crom, const json &rom, rom_regs &r) {
        const json &s = member(rom, "serial");
        if (!s.is_string()) {
            answer_fail(r, ROM_RC_NOT_SUPPORTED);
            return;
        }
        if (!r.esi.pointer || r.esi.length < ROM_SERIAL_LEN) {
            answer_fail(r, ROM_RC_BAD_PARAMETER);
            return;
        }
        const std::string text = s.get<std::string>().substr(0, ROM_SERIAL_MAX_CHARS);
        uint8_t *out = slot_buffer(r.esi);
        std::memset(out, 0, ROM_SERIAL_LEN);
        out[0] = static_cast<uint8_t>(text.size());
        std::memcpy(out + 1, text.data(), text.size());
        if (crom.contains("serial_count")) {
            out[0] = static_cast<uint8_t>(number(crom, "serial_count", 0));
            ctx.log_request("crom: injected serial_count " + std::to_string(out[0]));
        }
        answer_ok(r);
    }

    // 0xD8A2: the size probe (CX 0: CX = the log's bytes, DH = the entry
    // size) or the read (CX bytes into ESI, DL = where the walk starts).
    static void memory_log(SimContext &ctx, json &crom, rom_regs &r) {
        const uint8_t which = rom_low(r.ebx);
        if (which != ROM_LOG_CORRECTABLE && which != ROM_LOG_CRITICAL) {
            answer_fail(r, ROM_RC_BAD_PARAMETER);
            return;
        }
        const MemoryLog kind = which == ROM_LOG_CORRECTABLE ? MemoryLog::correctable : MemoryLog::critical;
        const std::string name = memory_log_name(kind);
        json *state_log = find_dotted(crom, "memory_log." + name);
        const std::optional<json> log = effective_memory_log(find_dotted(ctx.profile, memory_log_key(kind)), state_log);
        if (!log) {
            answer_fail(r, ROM_RC_NOT_SUPPORTED);
            return;
        }
        const std::vector<LogEntry> entries = memory_log_entries(kind, *log, [&](size_t i, const std::string &why) {
            ctx.log_request("crom: memory_log." + name + " entry " + std::to_string(i) + " reads as empty: " + why);
        });
        // Counted faults: the ROM call fails (carry, AH 0x86) that many times.
        auto fails = [&](const char *fault) {
            json *counter = state_log ? find_dotted(*state_log, fault) : nullptr;
            const int64_t n = counter ? json_number(*counter, 0) : 0;
            if (n <= 0)
                return false;
            *counter = n - 1;
            ctx.log_request("crom: injected memory_log." + name + "." + fault + " (" + std::to_string(n - 1) +
                            " left)");
            answer_fail(r, ROM_RC_NOT_SUPPORTED);
            return true;
        };
        const uint16_t cx = rom_word(r.ecx);
        if (cx == 0) {  // size probe
            if (fails("fail_probe"))
                return;
            const int64_t dh = std::clamp<int64_t>(number(*log, "dh", ROM_LOG_ENTRY_LEN), 0, 0xFF);
            rom_set_word(r.ecx, static_cast<uint16_t>(entries.size() * ROM_LOG_ENTRY_LEN));
            rom_set_high(r.edx, static_cast<uint8_t>(dh));
            answer_ok(r);
            return;
        }
        if (!r.esi.pointer) {
            answer_fail(r, ROM_RC_BAD_PARAMETER);
            return;
        }
        if (fails("fail_read"))
            return;
        const size_t m = std::min<size_t>({entries.size() * ROM_LOG_ENTRY_LEN, cx, r.esi.length});
        uint8_t *out = slot_buffer(r.esi);
        for (size_t at = 0; at < m; at += ROM_LOG_ENTRY_LEN)
            std::memcpy(out + at, entries[at / ROM_LOG_ENTRY_LEN].data(), std::min(m - at, ROM_LOG_ENTRY_LEN));
        rom_set_word(r.ecx, static_cast<uint16_t>(m));
        r.esi.length = static_cast<uint32_t>(m);
        // DL as given, at or beyond the entry count as well.
        rom_set_low(r.edx, static_cast<uint8_t>(std::clamp<int64_t>(number(*log, "start", 0), 0, 0xFF)));
        answer_ok(r);
    }

    static int eisa(const json &slots, rom_regs &r, int &error) {
        const uint8_t slot_no = rom_low(r.ecx);
        const json &slot = member(slots, std::to_string(slot_no).c_str());
        if (!slot.is_object()) {
            answer_fail(r, ROM_RC_EMPTY_SLOT);
            return 0;
        }
        if (number(slot, "hidden", 0) != 0) {
            answer_fail(r, ROM_RC_HIDDEN_SLOT);
            return 0;
        }
        const json &functions = member(slot, "functions");
        const size_t count = functions.is_array() ? std::min<size_t>(functions.size(), 255) : 0;

        if (rom_word(r.eax) == ROM_EISA_SLOT_CONFIG) {
            uint8_t id[4];
            compress_board_id(member(slot, "board_id").is_string() ? member(slot, "board_id").get<std::string>() : "",
                              id);
            if (std::string raw; member(slot, "id_hex").is_string() &&
                                 sim_decode_hex(member(slot, "id_hex").get<std::string>(), raw, sizeof id)) {
                std::memset(id, 0, sizeof id);
                std::memcpy(id, raw.data(), raw.size());
            }
            const int64_t dh = std::clamp<int64_t>(number(slot, "dh", static_cast<int64_t>(count)), 0, 255);
            rom_set_low(r.eax, static_cast<uint8_t>(number(slot, "al", 0)));
            rom_set_word(r.ebx, static_cast<uint16_t>(number(slot, "bx", 0)));
            rom_set_word(r.ecx, static_cast<uint16_t>(number(slot, "cx", 0)));
            rom_set_high(r.edx, static_cast<uint8_t>(dh));
            rom_set_low(r.edx, static_cast<uint8_t>(number(slot, "dl", 0)));
            rom_set_word(r.edi, static_cast<uint16_t>(id[0] | id[1] << 8));
            rom_set_word(r.esi, static_cast<uint16_t>(id[2] | id[3] << 8));
            answer_ok(r);
            return 0;
        }

        // Function record: the buffer's address alone, its length known.
        const uint8_t function = rom_high(r.ecx);
        if (function >= count) {
            answer_fail(r, ROM_RC_INVALID_FUNCTION);
            return 0;
        }
        if (!vsx::low_range_ok(r.esi.value, ROM_EISA_FUNCTION_LEN))
            return refuse(error, EFAULT);
        uint8_t record[ROM_EISA_FUNCTION_LEN] = {};
        const json &f = functions[function];
        std::string bytes;
        if (member(f, "hex").is_string() && sim_decode_hex(member(f, "hex").get<std::string>(), bytes, sizeof record))
            std::memcpy(record, bytes.data(), bytes.size());
        if (member(f, "info").is_number() || member(f, "info").is_string())
            record[34] = static_cast<uint8_t>(number(f, "info", 0));
        if (member(f, "type").is_string()) {
            const std::string type = member(f, "type").get<std::string>().substr(0, 80);
            std::memset(record + 35, 0, 80);
            std::memcpy(record + 35, type.data(), type.size());
            record[34] |= 0x01;
        }
        if (const json &rev = member(f, "cfg_rev"); rev.is_array() && rev.size() == 2) {
            record[7] = static_cast<uint8_t>(json_number(rev[0], 0));
            record[6] = static_cast<uint8_t>(json_number(rev[1], 0));
        }
        // Hex fields placed at their offsets, each kept inside its region.
        const struct {
            const char *key;
            size_t at, end;
            uint8_t bit;
        } fields[] = {
            {"selections", 8, 34, 0},  {"memory", 115, 178, 0x02}, {"irq", 178, 192, 0x04},
            {"dma", 192, 200, 0x08},   {"ports", 200, 260, 0x10},  {"init", 260, ROM_EISA_FUNCTION_LEN, 0x20},
        };
        for (const auto &field : fields) {
            if (member(f, field.key).is_string() &&
                sim_decode_hex(member(f, field.key).get<std::string>(), bytes, field.end - field.at)) {
                std::memcpy(record + field.at, bytes.data(), bytes.size());
                record[34] |= field.bit;
            }
        }
        if (member(f, "freeform").is_string() &&
            sim_decode_hex(member(f, "freeform").get<std::string>(), bytes, ROM_EISA_FUNCTION_LEN - 116)) {
            record[34] |= 0x40;
            record[115] = static_cast<uint8_t>(bytes.size());
            std::memcpy(record + 116, bytes.data(), bytes.size());
        }
        if (number(f, "disabled", 0) != 0)
            record[34] |= 0x80;
        std::memcpy(vsx::low_ptr(r.esi.value), record, sizeof record);
        answer_ok(r);
        return 0;
    }
};

}  // namespace

void register_crom_device() {
    register_sim_device(CROM_DEVICE, [](const json &profile) -> std::unique_ptr<SimDevice> {
        if (!health_node_listed(profile, "crom"))
            return nullptr;
        return std::make_unique<CromDevice>();
    });
}

}  // namespace vsx::sim
