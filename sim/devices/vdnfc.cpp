// The simulated vdnfc fibre channel host adapters: /dev/sda to /dev/sdz for
// the array controllers the profile lists, and /proc/scsi/vdnfcTS while the
// driver is loaded. No real /dev/sd node is ever opened.
//
// Profile, section "fibre" (the run's state's "fibre" lies over it by key
// and array index, so `vsxsim inject fibre.boxes.0.fan.flags 0xC8` changes
// the running machine and `vsxsim reset` heals it):
//   driver {loaded, version "M.m.p"}
//   hosts [{bdf "bb:dd.f", board_id, nodes ["b", "c"]}]
//   boxes [{serial, name, time, system/power/scsi {serial, revision "hex"},
//     controllers [{node "b", position, wwn "hex", standby, serial, firmware,
//       product_rev, board_id, redundancy_type, redundancy_error,
//       accelerator {enabled, state, bad_data, error, batteries, charged,
//         failed, memory, read_cache, write_cache, read_errors,
//         write_errors, serial, unaccelerated [numbers]}}],
//     logical_drives [{number, status, drives [bays], spares [bays],
//       failed [bays], spares_in_use [bays], rebuilding_spare, remaining,
//       identity, fault_tolerance, stripe, blocks, block_size,
//       rebuild_blocks, reliability, state, replaced {"<bay>": byte}}],
//     drives [{bay, bus (1 or 2), present, model, serial, firmware, blocks,
//       block_size, monitor, prefail_monitoring, prefail, violation,
//       external, transfer, failure, counters {reads, writes, hours,
//       reallocations, spinup, tests [a, b, c]}}],
//     power_supplies [2 {flags, serial, revision, firmware [major, minor]}],
//     fan {flags, serial, revision},
//     temperatures [3 {flags, value, limit, hysteresis}],
//     backplanes [2 {bays, duplex, firmware}]}]
// Faults in the state: fibre.gone.<letter> 1 (the controller is down: it
// refuses 0x5387 and every command), fibre.fail.<letter>.<code> N (N such
// requests fail with EIO, -1 every one; code "0x11" or getpciinfo, drivver,
// page, blink), fibre.sense.<letter> "KK AA QQ" (sense bytes of a failing
// request; a blink then fails), fibre.events.<letter> [{class, subclass,
// detail, b12, b13}] (queued READ_CTLR_EVENT replies), fibre.event_storm.
// <letter> 1 (every READ_CTLR_EVENT reports a change).
#include <sys/array_cmd.h>
#include <sys/vdnfc.h>

#include <cstdio>
#include <cstring>

#include "platform.h"
#include "sim_device.h"
#include "sim_internal.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

// Short forms for reading the profile. They are meant to be nested, as in num(member(fibre,
// "gone"), letter, 0), with the default named at the point of use.
const json &member(const json &v, const char *key) { return json_member_or_null(v, key); }
int64_t num(const json &v, const char *key, int64_t fallback) { return json_member_number(v, key, fallback); }
bool yes(const json &v, const char *key, bool fallback) { return json_member_flag(v, key, fallback); }
std::string str(const json &v, const char *key) { return json_member_text(v, key); }

// A reply starts as zeros, and callers set just the fields they know, so anything not set reads as
// 0. All writers end in u8, which drops a byte beyond the end; a wrong offset therefore loses data
// instead of writing outside the buffer.
struct reply {
    std::string bytes;
    explicit reply(size_t n) : bytes(n, '\0') {}
    void u8(size_t at, int64_t v) { if (at < bytes.size()) bytes[at] = static_cast<char>(v); }
    // Numbers are stored low byte first, unlike the SCSI replies: 0x1234 at offset 4 puts 34 at 4
    // and 12 at 5.
    void u16(size_t at, int64_t v) { u8(at, v & 0xFF); u8(at + 1, v >> 8 & 0xFF); }
    void u32(size_t at, int64_t v) { u16(at, v & 0xFFFF); u16(at + 2, v >> 16 & 0xFFFF); }
    // Text of at most width bytes: a full-width text has no NUL.
    void text(size_t at, const std::string &t, size_t width)
    {
        for (size_t i = 0; i < width && i < t.size(); ++i)
            u8(at + i, static_cast<unsigned char>(t[i]));
    }
    void hex(size_t at, const std::string &h, size_t width)
    {
        // The digits are decoded into at most width bytes. If decoding fails, nothing is written
        // and the field stays zero.
        std::string raw;
        if (sim_decode_hex(h, raw, width))
            text(at, raw, width);
    }
};

// A bay list as a map.
uint32_t map_of(const json &bays)
{
    // Bay n sets bit n, so [0, 3] gives 0x9. Entries that aren't numbers from 0 to 31 are ignored,
    // which also keeps the shift within the word.
    uint32_t m = 0;
    if (bays.is_array())
        for (const json &b : bays) {
            const int64_t i = json_number(b, -1);
            if (i >= 0 && i < 32)
                m |= 1u << i;
        }
    return m;
}

uint32_t version_word(const std::string &s)
{
    // "2.5.1" becomes 0x00020501. Parts that are absent or unreadable stay 0.
    unsigned a = 0, b = 0, c = 0;
    std::sscanf(s.c_str(), "%u.%u.%u", &a, &b, &c);
    return (a & 0xFFFF) << 16 | (b & 0xFF) << 8 | (c & 0xFF);
}

// The command table the controllers check each block against.
struct expect {
    uint8_t code;
    // Used only for the log lines.
    const char *name;
    // The exact reply size. The block and the CDB must both name it, and the reply buffer is
    // created with it.
    uint32_t length;
    uint8_t cdb_bytes;  // bit n: CDB byte n (1 to 5) may be set
    int unit_byte;      // CDB byte that the unit must equal, 0 for unit 0
};
// A new command needs a row here and a case in answer(); with the row alone it would succeed with
// an all-zero reply. The last two columns are independent: ID_LDRIVE names its drive in CDB byte 1
// with unit 0, while SENSE_LDRIVE_STAT wants that number in the unit too.
constexpr expect kTable[] = {
    {ID_LDRIVE, "ID_LDRIVE", 512, 1 << 1, 0},
    {ID_CTLR, "ID_CTLR", 512, 0, 0},
    {SENSE_LDRIVE_STAT, "SENSE_LDRIVE_STAT", 1024, 1 << 1, 1},
    {ID_PDRIVE, "ID_PDRIVE", 256, 1 << 5, 5},
    {SENSE_CONFIG, "SENSE_CONFIG", 512, 1 << 1, 1},
    {SENSE_CHASSIS_NAME, "SENSE_CHASSIS_NAME", 512, 0, 0},
    {SENSE_BUS_PARM, "SENSE_BUS_PARM", 512, 1 << 5, 0},
    {SENSE_SUBSYS_INFO, "SENSE_SUBSYS_INFO", 512, 0, 0},
    {SENSE_LDRIVE_PARM, "SENSE_LDRIVE_PARM", 608, 1 << 1, 0},
    {RET_PHYS_STAT, "RET_PHYS_STAT", 256, 1 << 2 | 1 << 3 | 1 << 4, 2},
    {RET_MP_THRESH, "RET_MP_THRESH", 160, 1 << 2, 2},
    {RET_MP_CNTL, "RET_MP_CNTL", 128, 1 << 2 | 1 << 3 | 1 << 4 | 1 << 5, 2},
    {RET_POSTED_WRITE_STAT, "RET_POSTED_WRITE_STAT", 512, 0, 0},
    {READ_CTLR_EVENT, "READ_CTLR_EVENT", 512, 1 << 5, 0},
};

// Empty when the block fits the command's row, else what does not.
std::string check_block(const expect &e, const fca_cmd_block &b)
{
    // The CDB carries the length high byte first in bytes 7 and 8, so 1024 is 04 00. Bytes 0 and 6
    // aren't tested here because the caller used them to choose the row.
    const uint8_t *c = b.cdb;
    if (c[7] != (e.length >> 8) || c[8] != (e.length & 0xFF) || b.length != e.length)
        return "length";
    if (b.direction != FCA_DIR_FROM_CONTROLLER)
        return "direction";
    if (b.bus != 0)
        return "bus";
    // Each nonzero byte needs its bit in the row. ID_PDRIVE has only bit 5, so a bay number placed
    // in byte 2 is refused by name.
    for (int i = 1; i <= 5; ++i)
        if (c[i] && !(e.cdb_bytes >> i & 1))
            return "cdb byte " + std::to_string(i);
    for (int i = 9; i < 16; ++i)
        if (c[i])
            return "cdb byte " + std::to_string(i);
    // With unit_byte 0 the unit itself must be 0; otherwise it has to repeat the CDB byte.
    if (b.unit != (e.unit_byte ? c[e.unit_byte] : 0))
        return "unit";
    // Byte 3 selects one of the two counter sets answer() knows, 0 or 1, and byte 4 must be 2.
    if (e.code == RET_PHYS_STAT && (c[4] != 2 || c[3] > 1))
        return "counter set";
    // The loop above only allows byte 5 to be set; this command requires it to be exactly 1.
    if (e.code == READ_CTLR_EVENT && c[5] != 1)
        return "cdb byte 5";
    return "";
}

// Holds nothing but its letter. Each request builds its view of the machine again, so handles on
// the same node always agree and injected changes are seen at once.
class FibreDevice final : public SimDevice {
public:
    explicit FibreDevice(char letter) : letter_(letter) {}

    int ioctl(SimContext &ctx, unsigned long request, void *arg) override
    {
        const json state = ctx.state.read();
        const json *over = json_member(state, "fibre");
        // The merged section is a local copy. The box, controller and host pointers found in it
        // are valid only during this request and must not be stored.
        const json fibre = overlay(member(ctx.profile, "fibre"), over ? *over : json());
        if (!arg)
            return refuse(EFAULT);
        const std::string l(1, letter_);
        // Tested by 0x5387 and by the passed commands. The two driver queries below don't look at
        // it and still answer while the controller is down.
        const bool gone = num(member(fibre, "gone"), l.c_str(), 0) != 0;
        if (request == FCA_REQ_5387) {
            if (gone) {
                log(ctx, "0x5387 = -1 EIO controller down");
                return refuse(EIO);
            }
            // The whole area is cleared first, so the bytes after the five letters are zero and
            // not whatever the caller had there.
            std::memset(arg, 0, FCA_REQ_5387_LEN);
            std::memcpy(arg, "VDNFC", 5);
            log(ctx, "0x5387 = 0");
            return 0;
        }
        if (request == FCA_GETPCIINFO) {
            const json *host = host_of(fibre);
            unsigned bus = 0, dev = 0, fn = 0;
            int used = 0;
            const std::string bdf = host ? str(*host, "bdf") : "";
            // The fault is taken first, so its count goes down even when no host lists the letter.
            // Each number has a maximum width, two hexadecimal digits for the bus, so it fits the
            // byte it is stored in.
            if (take(ctx, "getpciinfo") || !host ||
                std::sscanf(bdf.c_str(), "%2x:%2x.%1x%n", &bus, &dev, &fn, &used) != 3 || dev > 31 || fn > 7) {
                log(ctx, "getpciinfo = -1 EIO");
                return refuse(EIO);
            }
            array_pci_info info{};
            info.bus = static_cast<uint8_t>(bus);
            // Device in the upper five bits, function in the lower three: 04.1 is 0x21.
            info.devfn = static_cast<uint8_t>(dev << 3 | fn);
            info.board_id = static_cast<uint32_t>(num(*host, "board_id", 0));
            // Filled locally and copied at the end, so a failed request leaves the caller's area
            // as it was.
            std::memcpy(arg, &info, sizeof info);
            log(ctx, "getpciinfo = 0");
            return 0;
        }
        if (request == FCA_GETDRIVVER) {
            if (take(ctx, "drivver")) {
                log(ctx, "drivver = -1 EIO injected");
                return refuse(EIO);
            }
            const uint32_t v = version_word(str(member(fibre, "driver"), "version"));
            std::memcpy(arg, &v, sizeof v);
            log(ctx, "drivver = 0");
            return 0;
        }
        if (request == FCA_PASSTHRU)
            return pass(ctx, fibre, static_cast<const fca_passthru_req *>(arg), gone);
        return refuse(ENOTTY);
    }

private:
    // Called after the log line is written, so that logging can't change the errno the caller
    // sees.
    static int refuse(int e)
    {
        errno = e;
        return -1;
    }

    void log(SimContext &ctx, const std::string &line) const
    {
        ctx.log_request(std::string("vdnfc /dev/sd") + letter_ + " " + line);
    }

    // Returns the first adapter whose node list has this letter, or nullptr. The result points
    // into the section passed in.
    const json *host_of(const json &fibre) const
    {
        const json &hosts = member(fibre, "hosts");
        if (hosts.is_array())
            for (const json &h : hosts)
                if (const json *nodes = json_member(h, "nodes"); nodes && nodes->is_array())
                    for (const json &n : *nodes)
                        if (n.is_string() && n.get<std::string>() == std::string(1, letter_))
                            return &h;
        return nullptr;
    }

    // The box and controller of this node.
    bool find(const json &fibre, const json *&box, const json *&ctlr) const
    {
        // box and ctlr are set together and only on success. The search goes by the controllers'
        // own "node", not by the adapters' node lists, so a letter can have a host and still have
        // no controller here.
        const json &boxes = member(fibre, "boxes");
        if (boxes.is_array())
            for (const json &b : boxes)
                if (const json *cs = json_member(b, "controllers"); cs && cs->is_array())
                    for (const json &c : *cs)
                        if (str(c, "node") == std::string(1, letter_)) {
                            box = &b;
                            ctlr = &c;
                            return true;
                        }
        return false;
    }

    // One of a counted fault: N, or -1 for every request.
    bool take(SimContext &ctx, const std::string &what) const
    {
        const std::string path = std::string("fibre.fail.") + letter_ + "." + what;
        const json state = ctx.state.read();
        const json *seen = find_dotted(state, path);
        if (!seen)
            return false;
        // A negative count is never lowered, so the fault lasts until the state changes. A
        // positive one goes down by one per request: with 2, two requests fail, and the remaining
        // 0 lets the third through.
        const int64_t n = json_number(*seen, 0);
        if (n < 0)
            return true;
        if (n == 0)
            return false;
        ctx.state.update([&](json &doc) {
            if (json *c = find_dotted(doc, path))
                *c = json_number(*c, 0) - 1;
        });
        return true;
    }

    void sense(const json &fibre, fca_cmd_block *b) const
    {
        std::string raw;
        // The bytes are written only if the text decodes to exactly three; otherwise the block
        // keeps its contents.
        if (!sim_decode_hex(str(member(fibre, "sense"), std::string(1, letter_).c_str()), raw, 3) || raw.size() != 3)
            return;
        // The three constants are byte offsets from the start of the command block, hence the
        // cast.
        reinterpret_cast<uint8_t *>(b)[FCA_SENSE_KEY] = static_cast<uint8_t>(raw[0]);
        reinterpret_cast<uint8_t *>(b)[FCA_SENSE_ASC] = static_cast<uint8_t>(raw[1]);
        reinterpret_cast<uint8_t *>(b)[FCA_SENSE_ASCQ] = static_cast<uint8_t>(raw[2]);
    }

    int fail(SimContext &ctx, const json &fibre, fca_cmd_block *b, const std::string &what, int e,
             const std::string &why) const
    {
        // The common end of a refused command: sense bytes first, then the log line, and errno
        // last.
        sense(fibre, b);
        log(ctx, what + " = -1 " + (e == EIO ? "EIO" : e == EINVAL ? "EINVAL" : "EFAULT") + " " + why);
        return refuse(e);
    }

    int pass(SimContext &ctx, const json &fibre, const fca_passthru_req *req, bool gone)
    {
        // The request holds 32-bit style low addresses instead of pointers. The block's own range
        // must be checked before its buffer and length fields are read, and the buffer's range
        // before any handler touches the data.
        if (!vsx::low_range_ok(req->block, sizeof(fca_cmd_block))) {
            log(ctx, "passthru = -1 EFAULT block outside low memory");
            return refuse(EFAULT);
        }
        auto *b = static_cast<fca_cmd_block *>(vsx::low_ptr(req->block));
        if (!vsx::low_range_ok(b->buffer, b->length)) {
            log(ctx, "passthru = -1 EFAULT buffer outside low memory");
            return refuse(EFAULT);
        }
        uint8_t *data = static_cast<uint8_t *>(vsx::low_ptr(b->buffer));
        // Page reads and the blink command have CDB layouts of their own, so they branch off
        // before the table is searched.
        if (b->cdb[0] == FCA_SCSI_READ_PAGE)
            return page(ctx, fibre, b, data, gone);
        if (b->cdb[0] == ARRAY_CDB_TO_CONTROLLER && b->cdb[6] == BLINK_PDRIVE)
            return blink(ctx, fibre, b, data, gone);
        // Stays null if byte 0 isn't the read direction or byte 6 has no row; both are answered as
        // an unknown command.
        const expect *e = nullptr;
        for (const expect &row : kTable)
            if (b->cdb[0] == ARRAY_CDB_FROM_CONTROLLER && row.code == b->cdb[6])
                e = &row;
        char what[96];
        std::snprintf(what, sizeof what, "%s unit %u len %u", e ? e->name : "command", b->unit, b->length);
        if (!e)
            return fail(ctx, fibre, b, what, EINVAL, "unknown command");
        // The form is checked before the controller's state and before the injected faults. A
        // malformed block is thus reported as EINVAL in any case and doesn't use up a count.
        if (const std::string bad = check_block(*e, *b); !bad.empty())
            return fail(ctx, fibre, b, what, EINVAL, "refused: " + bad);
        if (gone)
            return fail(ctx, fibre, b, what, EIO, "controller down");
        // The command code in either case of its hex digits ("0xd0", "0xD0").
        char code[8], upper[8];
        std::snprintf(code, sizeof code, "0x%02x", e->code);
        std::snprintf(upper, sizeof upper, "0x%02X", e->code);
        // A code such as 0x11 reads the same in both spellings. The comparison keeps it from being
        // looked up twice, which could take two counts for one request.
        if (take(ctx, code) || (std::strcmp(code, upper) != 0 && take(ctx, upper)))
            return fail(ctx, fibre, b, what, EIO, "injected");
        const json *box = nullptr, *ctlr = nullptr;
        if (!find(fibre, box, ctlr))
            return fail(ctx, fibre, b, what, EIO, "no controller");
        // check_block() made sure that b->length equals this size, so the copy below stays inside
        // the buffer range already checked.
        reply r(e->length);
        // On failure the caller's buffer isn't touched; data is copied only for a complete reply.
        if (!answer(ctx, fibre, *box, *ctlr, *e, b->cdb, r))
            return fail(ctx, fibre, b, what, EIO, "no such drive");
        std::memcpy(data, r.bytes.data(), e->length);
        log(ctx, std::string(what) + " = 0");
        return 0;
    }

    int page(SimContext &ctx, const json &fibre, fca_cmd_block *b, uint8_t *data, bool gone)
    {
        const uint8_t code = b->cdb[3];
        char what[64];
        std::snprintf(what, sizeof what, "page 0x%02X bus %u len %u", code, b->bus, b->length);
        // Codes from fan to temperature exist on bus 1 only, the backplane page on buses 1 and 2.
        // An unknown page is treated like a malformed request.
        const bool known = (code >= FCA_PAGE_FAN && code <= FCA_PAGE_TEMPERATURE && b->bus == 1) ||
                           (code == FCA_PAGE_BACKPLANE && (b->bus == 1 || b->bus == 2));
        if (b->cdb[15] != FCA_PAGE_CDB_LENGTH || b->cdb[4] != (b->length & 0xFF) || b->length != FCA_PAGE_LEN ||
            b->unit != FCA_SCSI_UNIT || b->direction != FCA_DIR_FROM_CONTROLLER || !known)
            return fail(ctx, fibre, b, what, EINVAL, "refused");
        if (gone)
            return fail(ctx, fibre, b, what, EIO, "controller down");
        // One counter serves all page codes, so the fault hits whichever page is read next.
        if (take(ctx, "page"))
            return fail(ctx, fibre, b, what, EIO, "injected");
        const json *box = nullptr, *ctlr = nullptr;
        if (!find(fibre, box, ctlr))
            return fail(ctx, fibre, b, what, EIO, "no controller");
        reply r(FCA_PAGE_LEN);
        r.u8(0, code);
        if (code == FCA_PAGE_POWER) {
            const json &ps = member(*box, "power_supplies");
            // The flags are two bytes apart. A supply that is listed without flags reports 0x40,
            // one that isn't listed reports 0.
            for (size_t i = 0; i < 2; ++i)
                r.u8(FCA_PAGE_POWER_FLAGS + 2 * i, ps.is_array() && i < ps.size() ? num(ps[i], "flags", 0x40) : 0);
        } else if (code == FCA_PAGE_FAN) {
            r.u8(FCA_PAGE_FAN_FLAGS, num(member(*box, "fan"), "flags", 0x40));
        } else if (code == FCA_PAGE_TEMPERATURE) {
            const json &ts = member(*box, "temperatures");
            // Each sensor takes four bytes, so the third starts 8 after the first. Sensors missing
            // from the list stay all zero.
            for (size_t i = 0; ts.is_array() && i < 3 && i < ts.size(); ++i) {
                const size_t at = FCA_PAGE_TEMP_FIRST + 4 * i;
                r.u8(at, num(ts[i], "flags", 0x40));
                r.u8(at + 1, num(ts[i], "value", 25));
                r.u8(at + 2, num(ts[i], "limit", 60));
                r.u8(at + 3, num(ts[i], "hysteresis", 45));
            }
        } else {
            const json &bps = member(*box, "backplanes");
            // Buses count from 1 here, so bus 2 is the second backplane entry. SENSE_BUS_PARM
            // below counts from 0.
            const size_t i = b->bus - 1u;
            if (bps.is_array() && i < bps.size()) {
                r.u8(FCA_PAGE_BAYS, num(bps[i], "bays", 7));
                r.u8(FCA_PAGE_DUPLEX, num(bps[i], "duplex", 0x44));
            }
        }
        std::memcpy(data, r.bytes.data(), FCA_PAGE_LEN);
        log(ctx, std::string(what) + " = 0");
        return 0;
    }

    // The one command that sends data to the controller: the buffer is only read, and the effect
    // is a log line.
    int blink(SimContext &ctx, const json &fibre, fca_cmd_block *b, uint8_t *data, bool gone)
    {
        const uint8_t *c = b->cdb;
        bool ok = c[7] == (FCA_BLINK_LEN >> 8) && c[8] == (FCA_BLINK_LEN & 0xFF) && c[12] == 1 &&
                  c[15] == FCA_BLINK_CDB_LENGTH && b->length == FCA_BLINK_LEN &&
                  b->direction == FCA_DIR_TO_CONTROLLER && b->unit == 0 && b->bus == 0;
        // Every byte from 1 to 14 except the command code, the length and byte 12 must be zero.
        // Byte 0 was matched by the caller and byte 15 just above.
        for (int i = 1; ok && i < 15; ++i)
            ok = i == 6 || i == 7 || i == 8 || i == 12 || c[i] == 0;
        if (!ok)
            return fail(ctx, fibre, b, "blink", EINVAL, "refused");
        if (gone)
            return fail(ctx, fibre, b, "blink", EIO, "controller down");
        // Any sense text for this letter makes the blink fail without a count. A counted blink
        // fault is taken first and goes down even then.
        if (take(ctx, "blink") || !str(member(fibre, "sense"), std::string(1, letter_).c_str()).empty())
            return fail(ctx, fibre, b, "blink", EIO, "failed");
        uint32_t time;
        // Copied instead of read through a pointer, as the buffer need not be aligned for a 32-bit
        // value.
        std::memcpy(&time, data, 4);
        std::string bays;
        // The map has one byte per bay, and any nonzero value selects it: bytes 0 and 3 give
        // "0,3". An empty map is logged as "none".
        for (size_t i = FCA_BLINK_MAP; i < FCA_BLINK_LEN; ++i)
            if (data[i])
                bays += (bays.empty() ? "" : ",") + std::to_string(i - FCA_BLINK_MAP);
        ctx.log_request(std::string("blink /dev/sd") + letter_ + " time " + std::to_string(time) + " bays " +
                        (bays.empty() ? "none" : bays));
        return 0;
    }

    const json *drive_at(const json &box, int bay) const
    {
        const json &ds = member(box, "drives");
        if (ds.is_array())
            for (const json &d : ds)
                if (num(d, "bay", -1) == bay)
                    return &d;
        return nullptr;
    }

    const json *ldrive_number(const json &box, int n) const
    {
        const json &lds = member(box, "logical_drives");
        if (lds.is_array())
            for (const json &ld : lds)
                if (num(ld, "number", -1) == n)
                    return &ld;
        return nullptr;
    }

    // Fills in the reply of a command whose block was already accepted. False is returned only for
    // a physical drive that isn't there; a missing part elsewhere leaves zeros in a successful
    // reply.
    bool answer(SimContext &ctx, const json &fibre, const json &box, const json &c, const expect &e, const uint8_t *cdb,
                reply &r)
    {
        const json &lds = member(box, "logical_drives");
        const json &ds = member(box, "drives");
        const json &acc = member(c, "accelerator");
        switch (e.code) {
        case ID_CTLR: {
            r.u8(0, lds.is_array() ? static_cast<int64_t>(lds.size()) : 0);
            r.text(5, str(c, "firmware"), 4);
            // Both maps have bit n for bay n. A drive counts as present and internal unless its
            // entry says otherwise, and bays outside 0 to 31 are skipped because they have no bit.
            uint32_t present = 0, external = 0;
            if (ds.is_array())
                for (const json &d : ds) {
                    const int64_t bay = num(d, "bay", -1);
                    if (bay < 0 || bay >= 32)
                        continue;
                    if (yes(d, "present", true))
                        present |= 1u << bay;
                    if (yes(d, "external", false))
                        external |= 1u << bay;
                }
            r.u32(18, present);
            r.u32(22, external);
            r.u32(26, num(c, "board_id", FCA_CTLR_BOARD));
            r.text(40, str(c, "product_rev"), 1);
            r.u32(FCA_ID_CTLR_TIME, num(box, "time", 0));
            const json &cs = member(box, "controllers");
            // More than one controller in the box makes a pair, which is also the default for the
            // redundancy type. A profile can still override the type to show an inconsistent pair.
            const bool pair = cs.is_array() && cs.size() > 1;
            r.u8(105, pair ? 1 : 0);
            r.u8(106, num(c, "redundancy_type", pair ? 1 : 0));
            // Standby concerns this controller only, so the two nodes of a pair can answer
            // differently.
            r.u8(107, yes(c, "standby", false) ? 0 : ID_CTLR_ACTIVE);
            r.u8(108, num(c, "redundancy_error", 0));
            return true;
        }
        case SENSE_SUBSYS_INFO: {
            using namespace fca_subsys;
            r.u8(position, num(c, "position", 0));
            r.text(box_serial, str(box, "serial"), text_len);
            r.hex(wwn, str(c, "wwn"), wwn_len);
            r.text(ctlr_serial, str(c, "serial"), text_len);
            r.text(accel_serial, str(acc, "serial"), text_len);
            // Ties each part's key in the box to the offsets of its serial and revision, so
            // another board needs just one more row.
            const struct { const char *key; size_t serial, rev; } boards[] = {
                {"system", system_serial, system_rev}, {"power", power_serial, power_rev},
                {"scsi", scsi_serial, scsi_rev}, {"fan", fan_serial, fan_rev}};
            for (const auto &bd : boards) {
                const json &part = std::strcmp(bd.key, "fan") == 0 ? member(box, "fan") : member(box, bd.key);
                r.text(bd.serial, str(part, "serial"), board_serial_len);
                r.hex(bd.rev, str(part, "revision"), rev_len);
            }
            const json &ps = member(box, "power_supplies");
            for (size_t i = 0; ps.is_array() && i < 2 && i < ps.size(); ++i) {
                r.text(ps_serial[i], str(ps[i], "serial"), board_serial_len);
                r.hex(ps_rev[i], str(ps[i], "revision"), rev_len);
                const json &fw = member(ps[i], "firmware");
                // The version is written only when it has exactly two numbers; otherwise both
                // bytes stay 0.
                if (fw.is_array() && fw.size() == 2) {
                    r.u8(ps_firmware[i], json_number(fw[0], 0));
                    r.u8(ps_firmware[i] + 1, json_number(fw[1], 0));
                }
            }
            return true;
        }
        case SENSE_CHASSIS_NAME:
            r.text(FCA_CHASSIS_NAME_AT, str(box, "name"), 32);
            return true;
        case SENSE_BUS_PARM: {
            const json &bps = member(box, "backplanes");
            // Used directly as the list index, so bus 0 is the first backplane. A bus beyond the
            // list succeeds with an empty revision.
            const size_t bus = cdb[5];
            if (bps.is_array() && bus < bps.size())
                r.text(FCA_BUS_FIRMWARE, str(bps[bus], "firmware"), 4);
            return true;
        }
        case SENSE_CONFIG: case SENSE_LDRIVE_STAT: case ID_LDRIVE: case SENSE_LDRIVE_PARM: {
            // All four commands name the logical drive in CDB byte 1, whatever their unit rule is.
            const json *ld = ldrive_number(box, cdb[1]);
            if (e.code == SENSE_LDRIVE_STAT) {
                // An unknown number is a normal answer here, so a caller can step through the
                // numbers and see which are configured. The other three commands give zeros for
                // it.
                if (!ld) {
                    r.u8(0, LDRIVE_NOT_CONFIGURED);
                    return true;
                }
                r.u8(0, num(*ld, "status", 0));
                r.u32(fca_ld::stat_failed, map_of(member(*ld, "failed")));
                r.u32(fca_ld::stat_remaining, num(*ld, "remaining", 0));
                // 255 stands for no spare being rebuilt, as 0 would be a valid bay.
                r.u8(fca_ld::stat_rebuilding, num(*ld, "rebuilding_spare", 255));
                r.u32(fca_ld::stat_spares_used, map_of(member(*ld, "spares_in_use")));
                r.u8(fca_ld::stat_state, num(*ld, "state", 0));
                const json &rep = member(*ld, "replaced");
                if (rep.is_object())
                    for (auto it = rep.begin(); it != rep.end(); ++it) {
                        // The keys are bay numbers written as text. One that gives no number from
                        // 0 to 31 is passed over, which keeps the write within the 32 bytes of
                        // this field.
                        const int64_t bay = json_number(json(it.key()), -1);
                        if (bay >= 0 && bay < 32)
                            r.u8(fca_ld::stat_replaced + static_cast<size_t>(bay), json_number(*it, 0));
                    }
                return true;
            }
            if (!ld)
                return true;
            if (e.code == SENSE_CONFIG) {
                const json &drives = member(*ld, "drives");
                // The default differs per drive, for example 0x1002 for number 2, so drives
                // without an identity can still be told apart.
                r.u32(fca_ld::cfg_identity, num(*ld, "identity", 0x1000 + cdb[1]));
                // Count and map come from the same list. A duplicate bay or one above 31 raises
                // the count without adding a bit to the map.
                r.u8(fca_ld::cfg_drives, drives.is_array() ? static_cast<int64_t>(drives.size()) : 0);
                r.u16(fca_ld::cfg_fault_tolerance, num(*ld, "fault_tolerance", 1));
                r.u32(fca_ld::cfg_drive_map, map_of(drives));
                r.u16(fca_ld::cfg_stripe, num(*ld, "stripe", 32));
                r.u32(fca_ld::cfg_spare_map, map_of(member(*ld, "spares")));
                r.u32(fca_ld::cfg_rebuild_blocks, num(*ld, "rebuild_blocks", 0));
            } else if (e.code == ID_LDRIVE) {
                r.u16(fca_ld::id_block_size, num(*ld, "block_size", 512));
                r.u32(fca_ld::id_blocks, num(*ld, "blocks", 0));
            } else {
                r.u16(fca_ld::parm_reliability, num(*ld, "reliability", 1000));
            }
            return true;
        }
        case ID_PDRIVE: case RET_PHYS_STAT: case RET_MP_THRESH: case RET_MP_CNTL: {
            // The bay is in byte 5 for ID_PDRIVE and in byte 2 for the three monitoring commands,
            // matching their table rows.
            const int bay = e.code == ID_PDRIVE ? cdb[5] : cdb[2];
            const json *d = drive_at(box, bay);
            // An empty bay and a drive marked as not present fail alike, and the caller sees EIO.
            if (!d || !yes(*d, "present", true))
                return false;
            const json &cnt = member(*d, "counters");
            const json &tests = member(cnt, "tests");
            // A test without a value gives 50, below the limit of 100 that RET_MP_THRESH reports.
            auto test = [&](size_t k) { return tests.is_array() && k < tests.size() ? json_number(tests[k], 50) : 50; };
            if (e.code == ID_PDRIVE) {
                using namespace fca_pdrive;
                // Without a "bus", bays 0 to 6 are on bus 1 and the rest on bus 2. Bay 9 is thus
                // sent as bus 1, counted from 0, and position 2.
                const int64_t b = num(*d, "bus", bay < 7 ? 1 : 2);
                r.u8(bus, b - 1);
                // Written with its namespace because the local variable bay hides the offset of
                // the same name.
                r.u8(fca_pdrive::bay, bay % 7);
                r.u16(block_size, num(*d, "block_size", 512));
                r.u32(blocks, num(*d, "blocks", 35565080));
                r.text(model, str(*d, "model"), model_len);
                r.text(serial, str(*d, "serial"), serial_len);
                r.text(firmware, str(*d, "firmware"), firmware_len);
                r.u8(monitor, yes(*d, "monitor", true));
                r.u8(failure, num(*d, "failure", 0));
                r.u8(transfer, num(*d, "transfer", 0x0D));
                // Two independent bits: 0x04 for monitoring being on, 0x02 for a predicted
                // failure. A monitored drive about to fail gives 0x06.
                r.u8(monitoring, (yes(*d, "prefail_monitoring", true) ? 0x04 : 0) | (yes(*d, "prefail", false) ? 0x02 : 0));
            } else if (e.code == RET_PHYS_STAT) {
                if (cdb[3] == 0) {
                    // The profile has hours and the reply minutes: 1000 hours are sent as 60000.
                    r.u32(fca_mon::stat_hours, num(cnt, "hours", 1000) * 60);
                    r.u32(72, num(cnt, "reads", 0));
                    r.u32(96, num(cnt, "writes", 0));
                    r.u32(fca_mon::stat_reallocs, num(cnt, "reallocations", 0));
                    // This set has a fixed 50 for every test. The profile's own test values appear
                    // in set 1 below, so the two can be compared.
                    for (size_t k = 0; k < 3; ++k)
                        r.u16(fca_mon::stat_tests + 2 * k, 50);
                } else {
                    r.u16(fca_mon::stat_spinup, num(cnt, "spinup", 90));
                    for (size_t k = 0; k < 3; ++k)
                        r.u16(fca_mon::stat_tests + 2 * k, test(k));
                }
            } else if (e.code == RET_MP_THRESH) {
                // The limits are the same for every drive. The default spin-up of 90 is below
                // them, so a drive shows a problem only when its counters say so.
                r.u16(fca_mon::thr_spinup, 200);
                r.u32(fca_mon::thr_reallocs, 100);
                for (size_t k = 0; k < 3; ++k)
                    r.u16(fca_mon::thr_tests + 2 * k, 100);
            } else {
                const bool viol = yes(*d, "violation", false);
                for (size_t at : {size_t{29}, size_t{33}, size_t{35}, size_t{37}})
                    r.u8(at, 0x20);
                // Only the reallocation byte changes with a violation, from 0x20 to 0x30; the four
                // bytes above stay the same. The flag is set by the profile, not worked out from
                // counters and limits.
                r.u8(fca_mon::cntl_reallocs, viol ? 0x30 : 0x20);
            }
            return true;
        }
        case RET_POSTED_WRITE_STAT: {
            using namespace fca_accel;
            r.u32(no_accel_map, map_of(member(acc, "unaccelerated")));
            r.u16(read_cache, num(acc, "read_cache", 50));
            r.u16(write_cache, num(acc, "write_cache", 50));
            r.u8(disabled, yes(acc, "enabled", true) ? 0 : 1);
            // Bad data adds bit 0x10 to the state without replacing it: state 1 becomes 0x11.
            r.u32(status, num(acc, "state", 1) | (yes(acc, "bad_data", false) ? 0x10 : 0));
            r.u16(error, num(acc, "error", 0));
            r.u16(memory, num(acc, "memory", 64));
            const int64_t n = num(acc, "batteries", 2);
            r.u16(batteries, n);
            // Turns a count into that many low bits: 2 gives 0x3. The limit of 16 matches the
            // field, where 16 gives 0xFFFF. Unless told otherwise, all batteries are charged and
            // none has failed.
            r.u16(charged, (1 << std::min<int64_t>(num(acc, "charged", n), 16)) - 1);
            r.u16(failed, (1 << std::min<int64_t>(num(acc, "failed", 0), 16)) - 1);
            r.u16(read_errors, num(acc, "read_errors", 0));
            r.u16(write_errors, num(acc, "write_errors", 0));
            return true;
        }
        case READ_CTLR_EVENT: {
            const std::string l(1, letter_);
            // Returns before the queue is touched, so queued events are still there when the storm
            // ends.
            if (num(member(fibre, "event_storm"), l.c_str(), 0)) {
                r.u16(fca_event::cls, 1);
                return true;
            }
            json event;
            // The oldest event is read and removed in a single update, so each is delivered once.
            // It is taken from the state itself because the merged section is only a copy.
            ctx.state.update([&](json &doc) {
                json *q = find_dotted(doc, "fibre.events." + l);
                if (q && q->is_array() && !q->empty()) {
                    event = (*q)[0];
                    q->erase(q->begin());
                }
            });
            // With an empty queue the event is still null and the reply stays zero, so class 0
            // means that nothing happened.
            if (event.is_object()) {
                r.u16(fca_event::cls, num(event, "class", 0));
                r.u16(fca_event::subclass, num(event, "subclass", 0));
                r.u16(fca_event::detail, num(event, "detail", 0));
                r.u8(fca_event::b12, num(event, "b12", 0));
                r.u8(fca_event::b13, num(event, "b13", 0));
            }
            return true;
        }
        default:
            return true;
        }
    }

    char letter_;
};

bool listed(const json &profile, char letter)
{
    // Decides from the profile alone, without the run's state: an injected change can make a
    // controller fail but doesn't add or remove its node. The driver entry must exist, and a
    // missing "loaded" counts as true.
    const json &fibre = member(profile, "fibre");
    if (!yes(member(fibre, "driver"), "loaded", true) || !json_member(fibre, "driver"))
        return false;
    const json &hosts = member(fibre, "hosts");
    if (hosts.is_array())
        for (const json &h : hosts)
            if (const json *nodes = json_member(h, "nodes"); nodes && nodes->is_array())
                for (const json &n : *nodes)
                    if (n.is_string() && n.get<std::string>() == std::string(1, letter))
                        return true;
    return false;
}

}  // namespace

void register_vdnfc_device()
{
    // The disk nodes belong to the SCSI model; it offers each letter its
    // "scsi" section does not claim to this one.
    add_other_disk_model([](const json &profile, char letter) -> std::unique_ptr<SimDevice> {
        // Returning nullptr leaves the letter to the next model, or to nobody.
        if (!listed(profile, letter))
            return nullptr;
        return std::make_unique<FibreDevice>(letter);
    });
    register_sim_file("/proc/scsi/vdnfcTS", [](SimContext &ctx, const std::string &, std::string &out) {
        const json &fibre = member(ctx.profile, "fibre");
        const json &driver = member(fibre, "driver");
        // Like the nodes, the file depends on the profile alone. Without a driver entry, or with
        // it not loaded, the path doesn't exist.
        if (!driver.is_object() || !yes(driver, "loaded", true)) {
            errno = ENOENT;
            return false;
        }
        out = "Varden FCP-SCSI Driver " + str(driver, "version") + "\n";
        return true;
    });
}

}  // namespace vsx::sim
