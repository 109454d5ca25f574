// The simulated remote management board behind /dev/vdnhealth/vtqd.
//
// The node is present when the profile's "board.present" is true and
// "health_driver.nodes" lists "vtqd". Like the driver, the device reaches
// request packets and reply areas only through the 32-bit addresses of the
// request block, and only after vsx::low_range_ok has vouched for the whole
// range (else EFAULT).
//
// Profile, section "board" (all optional but "present"):
//   class "zbk" | "yqp"          board class, SMIF flags 0x10000 / 0x20000
//   model 3 | 4                  model byte of the status (class yqp)
//   model_valid                  model-valid byte of the status (default 1)
//   serial, rom_revision "M.m", rom_date "YYYY-MM-DD", system_id
//   last_update "YYYY-MM-DD HH:MM:SS"   last data update (class zbk), until
//                                the host sets the board time
//   flags, battery, self_test_errors, self_test_mask   status words
//   driver {name, version, date "YYYY-MM-DD", description}   TQM_DRVINFO
//   comm {port {type, serial, reset, init, dial_prefix},
//         modem {type, serial, reset, init, dial_prefix, port_init},
//         options, traps, paging, pager, bad_login_threshold}
//                                communication settings: command 6 (class
//                                zbk: port is port 1, modem port 2) and
//                                command 55 (class yqp: the modem's)
//   pcmcia {card_type, model}    the PCMCIA card of command 54 (class yqp)
//   events [{number, time "YYYY-MM-DD HH:MM:SS", text}]   the board's event
//                                log, newest first (command 15)
//   nic {flags, mac "00:50:8B:..", ip, mask, gateway (dotted or a number),
//        host, model, condition, mtu, dhcp, domain (model 4: command 61),
//        speed, duplex, counters [14 numbers], error62}
//                                the network interface (class yqp,
//                                commands 50, 52 and 61); the 14 counters of
//                                command 52 advance by 1 to 14 per read, and
//                                error62 gives its reply error code 62
// The state's "board" object overrides any of these status values by the
// same key (also "events" as a whole), and its "comm", "pcmcia" and "nic"
// objects are laid over the profile's (vsxsim inject board.battery 0x8064).
//
// State, object "board" of the run's state (what the host changed, and
// counters tests look at):
//   flags          status flags (set-status stores the low half)
//   time           board time (tqm_time) last given by set-status
//   system_id      system id last given by set-server-info
//   smif_control   SMIF control word last written
//   smif_flags     SMIF flags to report instead of the class's bit
//   events         the board's event log (set-status bit 9 empties it)
//   traps          trap records taken (each one a line of board.log)
//   inbox [{seq, message "hex", length}]   packets the board sends the host
//                  (vsxsim board-packet): TQM_GETPKT takes the oldest, framed
//                  {length, seq, 13, 0, message}, length the entry's length
//                  word when it has one; with none it waits, and a signal
//                  ends the wait with EINTR. Each answer of the host (code
//                  0x800D) is a line "snmp-answer seq S status X length N HEX"
//                  of board.log
//   nic_reads      command-52 reads so far
//   resets, quiesces   TQM_RESET and request 0x5A03 taken
//
// Injected faults, also in "board" (vsxsim inject board.<name> <value>);
// counts go down by one per request they spoil, and each spoilt request
// is logged to requests.log:
//   busy N         the next N requests of any kind fail with EBUSY
//   fail N         the next N requests of any kind fail with EIO
//   dead 1         every request fails with EIO until the fault is removed
//   error_reply N  the next N TQM_SENDPKT replies are code 0xFFFF, error 0
//   nic_quirk N    the next N TQM_SENDPKT replies are code 0x8034, error 62;
//                  with fail pending too, that reply is written and the
//                  request still fails with EIO
//   wrong_code N   the next N TQM_SENDPKT replies carry a code that does
//                  not answer the command (0x8000 + command + 1)
//   getsmif_fail N / setsmif_fail N   TQM_GETSMIF / TQM_SETSMIF fail EIO
//   reset_fail 1   TQM_RESET fails with EIO until the fault is removed
//   drvinfo_fail N the next N TQM_DRVINFO requests fail with EIO
//   open_error NAME  every open fails with that errno (EPERM, EACCES, EIO,
//                  ENOENT, ENODEV, ENXIO, EBUSY) until the fault is removed
//   open_fail N    the next N opens fail with EIO
//   events_short N a full read of the event log (more than one entry
//                  asked) holds N fewer entries than its count says
//   getpkt_fail N  the next N TQM_GETPKT requests fail with EIO
//   answer_fail N  the next N answers (code 0x800D) fail with EIO
//   quiesce_fail N the next N requests 0x5A03 fail with EIO
//   only_cmd C, only_skip N   aim busy, fail, error_reply, nic_quirk and
//                  wrong_code at TQM_SENDPKT packets of command C alone,
//                  once N of them have passed (only_skip counts down)
#include <sys/vtqd.h>

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "sim_device.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

const json &section(const json &doc, const char *key) {
    static const json empty = json::object();
    if (!doc.is_object())
        return empty;
    auto it = doc.find(key);
    return it != doc.end() && it->is_object() ? *it : empty;
}

int errno_by_name(const std::string &name) {
    static const std::pair<const char *, int> names[] = {
        {"EPERM", EPERM}, {"EACCES", EACCES}, {"EIO", EIO},     {"ENOENT", ENOENT},
        {"ENODEV", ENODEV}, {"ENXIO", ENXIO}, {"EBUSY", EBUSY},
    };
    for (const auto &[n, e] : names)
        if (name == n)
            return e;
    return EIO;
}

int64_t number(const json &obj, const char *key, int64_t fallback) {
    auto it = obj.find(key);
    if (it == obj.end())
        return fallback;
    if (it->is_number_integer())
        return it->get<int64_t>();
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_string()) {  // "0x21" and the like
        const std::string s = it->get<std::string>();
        char *end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 0);
        return end && end != s.c_str() && *end == '\0' ? v : fallback;
    }
    return fallback;
}

std::string text(const json &obj, const char *key, const std::string &fallback) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// A value of the board section: the state's when the host or a test set
// one, else the profile's.
int64_t board_number(const json &state, const json &profile, const char *key, int64_t fallback) {
    return number(state, key, number(profile, key, fallback));
}

std::string board_text(const json &state, const json &profile, const char *key, const std::string &fallback) {
    return text(state, key, text(profile, key, fallback));
}

// A section of the board laid over by the state's section of that name.
json merged_section(const json &state, const json &profile, const char *key) {
    json merged = section(profile, key);
    merged.merge_patch(section(state, key));
    return merged;
}

// "YYYY-MM-DD HH:MM:SS" (the time optional) as tqm_time; 0 when it does not
// parse.
uint32_t parse_time(const std::string &s) {
    tqm_time_fields t{};
    const int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                              &t.second);
    if (n != 3 && n != 6)
        return 0;
    return tqm_time_pack(t);
}

// "YYYY-MM-DD" into its fields; the fallback when it does not parse.
tqm_time_fields parse_date(const std::string &s, tqm_time_fields fallback) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return fallback;
    return tqm_time_fields{y, m, d, 0, 0, 0};
}

void copy_text(char *dst, size_t cap, const std::string &s) {
    std::memset(dst, 0, cap);
    std::memcpy(dst, s.data(), std::min(cap, s.size()));
}

std::string hex_bytes(const uint8_t *p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

int32_t get_i32(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One trap record as one line: "generic 6 specific 9005 enterprise
// 1.3.6.1.4.1.30187 vars 1: 1.3.6.1.2.1.1.5=STRING:\"host\"". False when the
// record is malformed: a length, count or offset leads outside it.
bool decode_trap(const uint8_t *pkt, size_t pkt_len, std::string &line) {
    if (pkt_len < sizeof(tqm_trap_record))
        return false;
    tqm_trap_record rec;
    std::memcpy(&rec, pkt, sizeof rec);
    const size_t total = rec.hdr.length;
    if (total < sizeof rec || total > pkt_len)
        return false;
    if (rec.enterprise_len < 0 || rec.enterprise_len > 7 || rec.var_count < 0)
        return false;
    // Every variable takes at least its 12-byte head.
    if (static_cast<size_t>(rec.var_count) > (total - sizeof rec) / sizeof(tqm_trap_var))
        return false;

    line = "generic " + std::to_string(rec.generic) + " specific " + std::to_string(rec.specific) + " enterprise ";
    for (int i = 0; i < rec.enterprise_len; ++i)
        line += (i ? "." : "") + std::to_string(rec.enterprise[i]);
    line += " vars " + std::to_string(rec.var_count) + ":";

    size_t off = sizeof rec;
    for (int v = 0; v < rec.var_count; ++v) {
        if (total - off < sizeof(tqm_trap_var))
            return false;
        tqm_trap_var var;
        std::memcpy(&var, pkt + off, sizeof var);
        off += sizeof var;
        // An OID has at most 128 arcs.
        if (var.arc_count < 0 || var.arc_count > 128 || var.value_len < 0)
            return false;
        const size_t arcs_len = static_cast<size_t>(var.arc_count) * 4;
        const size_t value_len = static_cast<size_t>(var.value_len);
        if (arcs_len > total - off || value_len > total - off - arcs_len)
            return false;
        line += " ";
        for (int a = 0; a < var.arc_count; ++a)
            line += (a ? "." : "") + std::to_string(static_cast<uint32_t>(get_i32(pkt + off + 4 * a)));
        off += arcs_len;
        const uint8_t *value = pkt + off;
        off += value_len;

        line += "=";
        switch (var.type) {
        case 0x02:  // INTEGER (Counter and Gauge come as INTEGER too)
            line += value_len == 4 ? "INTEGER:" + std::to_string(get_i32(value))
                                   : "INTEGER:?" + hex_bytes(value, value_len);
            break;
        case 0x43:  // TimeTicks
            line += value_len == 4 ? "TIMETICKS:" + std::to_string(static_cast<uint32_t>(get_i32(value)))
                                   : "TIMETICKS:?" + hex_bytes(value, value_len);
            break;
        case 0x04: {  // OCTET STRING
            line += "STRING:\"";
            for (size_t i = 0; i < value_len; ++i) {
                unsigned char c = value[i];
                if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
                    line += static_cast<char>(c);
                } else {
                    char b[8];
                    std::snprintf(b, sizeof b, "\\x%02X", c);
                    line += b;
                }
            }
            line += "\"";
            break;
        }
        case 0x06:  // OBJECT IDENTIFIER, 4 bytes per arc
            line += "OID:";
            for (size_t i = 0; i + 4 <= value_len; i += 4)
                line += (i ? "." : "") + std::to_string(static_cast<uint32_t>(get_i32(value + i)));
            break;
        default:
            line += "TYPE" + std::to_string(var.type) + ":" + hex_bytes(value, value_len);
            break;
        }
    }
    return true;
}

class VtqdDevice final : public SimDevice {
public:
    int open_check(SimContext &ctx, int /*flags*/) override {
        int refused = 0;
        ctx.state.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            json &board = doc["board"];
            if (!board.is_object())
                board = json::object();
            const std::string name = text(board, "open_error", "");
            if (!name.empty()) {
                ctx.log_request("vtqd: injected open_error: open fails " + name);
                refused = errno_by_name(name);
            } else if (take(ctx, board, "open_fail", "open fails EIO")) {
                refused = EIO;
            }
        });
        return refused;
    }

    bool waits(unsigned long request) const override { return request == TQM_GETPKT; }

    int ioctl(SimContext &ctx, unsigned long request, void *arg) override {
        if (request == TQM_GETPKT)
            return wait_packet(ctx, static_cast<tqm_sendpkt_req *>(arg));
        int result = 0;
        int error = 0;
        ctx.state.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            json &board = doc["board"];
            if (!board.is_object())
                board = json::object();
            result = handle(ctx, board, request, static_cast<tqm_sendpkt_req *>(arg), error);
        });
        errno = error;
        return result;
    }

private:
    // Takes one of a counted fault: true when one was left.
    static bool take(SimContext &ctx, json &board, const char *name, const char *what) {
        int64_t n = number(board, name, 0);
        if (n <= 0)
            return false;
        board[name] = n - 1;
        ctx.log_request(std::string("vtqd: injected ") + name + " (" + std::to_string(n - 1) + " left): " + what);
        return true;
    }
    // A standing fault: true while it is set.
    static bool standing(SimContext &ctx, json &board, const char *name, const char *what) {
        if (number(board, name, 0) == 0)
            return false;
        ctx.log_request(std::string("vtqd: injected ") + name + ": " + what);
        return true;
    }

    static int refuse(int &error, int e) {
        error = e;
        return -1;
    }

    // Checks the areas of a request block: the request (at least min_req
    // bytes) and the reply area (any length, none when 0).
    static int check_block(const tqm_sendpkt_req *req, size_t min_req, int &error) {
        if (!req)
            return refuse(error, EFAULT);
        if (min_req && req->request_len < min_req)
            return refuse(error, EINVAL);
        if (req->request_len && !vsx::low_range_ok(req->request, req->request_len))
            return refuse(error, EFAULT);
        if (req->reply_len && !vsx::low_range_ok(req->reply, req->reply_len))
            return refuse(error, EFAULT);
        return 0;
    }

    // Copies a reply into the reply area, cut to the area's length.
    static void put_reply(const tqm_sendpkt_req *req, const void *reply, size_t len) {
        size_t n = std::min<size_t>(len, req->reply_len);
        if (n)
            std::memcpy(vsx::low_ptr(req->reply), reply, n);
    }

    static void put_header(uint8_t *reply, size_t len, uint16_t sequence, uint16_t code, uint32_t error) {
        tqm_reply_hdr h{static_cast<uint16_t>(len), sequence, code, 0, error};
        std::memcpy(reply, &h, sizeof h);
    }

    static bool yqp(const json &profile) {
        return text(section(profile, "board"), "class", "zbk") == "yqp";
    }

    // Whether the counted faults apply to this request: always, unless they
    // are aimed at one command (only_cmd), then only at its packets once
    // only_skip of them have passed.
    static bool aimed(SimContext &ctx, json &board, unsigned long request, const tqm_sendpkt_req *req) {
        const int64_t only = number(board, "only_cmd", -1);
        if (only < 0)
            return true;
        if (request != TQM_SENDPKT || !req || req->request_len < TQM_PKT_HDR_LEN ||
            !vsx::low_range_ok(req->request, TQM_PKT_HDR_LEN))
            return false;
        tqm_pkt_hdr h;
        std::memcpy(&h, vsx::low_ptr(req->request), sizeof h);
        if (h.command != only)
            return false;
        return !take(ctx, board, "only_skip", "aimed command passes");
    }

    int handle(SimContext &ctx, json &board, unsigned long request, tqm_sendpkt_req *req, int &error) {
        if (standing(ctx, board, "dead", "request fails EIO"))
            return refuse(error, EIO);
        const bool faults = aimed(ctx, board, request, req);
        if (faults && take(ctx, board, "busy", "request fails EBUSY"))
            return refuse(error, EBUSY);
        if (faults && number(board, "fail", 0) > 0) {
            // A quirky reply pending is written before the request fails.
            if (request == TQM_SENDPKT && number(board, "nic_quirk", 0) > 0 && check_block(req, 0, error) == 0 &&
                req->request_len >= TQM_PKT_HDR_LEN && take(ctx, board, "nic_quirk", "reply 0x8034/62 before EIO")) {
                uint8_t reply[TQM_REPLY_HDR_LEN];
                tqm_pkt_hdr h;
                std::memcpy(&h, vsx::low_ptr(req->request), sizeof h);
                put_header(reply, sizeof reply, h.sequence, TQM_REPLY_NIC_QUIRK, TQM_ERROR_NIC_QUIRK);
                put_reply(req, reply, sizeof reply);
            }
            take(ctx, board, "fail", "request fails EIO");
            return refuse(error, EIO);
        }

        const json &profile = section(ctx.profile, "board");
        switch (request) {
        case TQM_SENDPKT:
            return send_packet(ctx, board, profile, req, error, faults);
        case TQM_GETSMIF:
        case TQM_SETSMIF: {
            const bool set = request == TQM_SETSMIF;
            if (take(ctx, board, set ? "setsmif_fail" : "getsmif_fail", "request fails EIO"))
                return refuse(error, EIO);
            if (check_block(req, set ? sizeof(uint32_t) : 0, error) != 0)
                return -1;
            if (!set && req->reply_len < sizeof(smif_block))
                return refuse(error, EINVAL);
            if (set) {
                uint32_t control;
                std::memcpy(&control, vsx::low_ptr(req->request), sizeof control);
                board["smif_control"] = control;
            }
            smif_block smif{};
            smif.control = static_cast<uint32_t>(number(board, "smif_control", 0));
            smif.flags = static_cast<uint32_t>(
                number(board, "smif_flags", yqp(ctx.profile) ? SMIF_FLAG_CLASS_YQP : SMIF_FLAG_CLASS_ZBK));
            put_reply(req, &smif, sizeof smif);
            return 0;
        }
        case TQM_RESET:
            // The argument, when one comes, is not looked at.
            if (standing(ctx, board, "reset_fail", "TQM_RESET fails EIO"))
                return refuse(error, EIO);
            board["resets"] = number(board, "resets", 0) + 1;
            return 0;
        case TQM_REQ_5A03:
            if (take(ctx, board, "quiesce_fail", "request 0x5A03 fails EIO"))
                return refuse(error, EIO);
            board["quiesces"] = number(board, "quiesces", 0) + 1;
            return 0;
        case TQM_DRVINFO: {
            if (take(ctx, board, "drvinfo_fail", "request fails EIO"))
                return refuse(error, EIO);
            if (check_block(req, 0, error) != 0)
                return -1;
            const json &drv = section(profile, "driver");
            tqm_drvinfo info{};
            copy_text(info.name, sizeof info.name - 1, text(drv, "name", "vtqd"));
            copy_text(info.version, sizeof info.version, text(drv, "version", "2.1.4-sim"));
            tqm_time_fields d = parse_date(text(drv, "date", "2001-05-17"), {2001, 5, 17, 0, 0, 0});
            info.date = tqm_drv_date_pack(static_cast<uint32_t>(d.year), static_cast<uint32_t>(d.month),
                                          static_cast<uint32_t>(d.day));
            copy_text(info.description, sizeof info.description - 1,
                      text(drv, "description", "Varden Remote Tessary Board driver"));
            put_reply(req, &info, sizeof info);
            return 0;
        }
        default:
            return refuse(error, ENOTTY);
        }
    }

    int send_packet(SimContext &ctx, json &board, const json &profile, tqm_sendpkt_req *req, int &error,
                    bool faults) {
        if (check_block(req, TQM_PKT_HDR_LEN, error) != 0)
            return -1;
        tqm_pkt_hdr h;
        std::memcpy(&h, vsx::low_ptr(req->request), sizeof h);
        // A packet is as long as its length word says, within its request;
        // the host's answer to the board's SNMP packet (code 0x800D) goes
        // with request length 12 and is sized by its length word alone.
        size_t len = h.length;
        const bool snmp_answer = h.command == TQM_SNMP_ANSWER_CODE;
        if (snmp_answer)
            return snmp_answer_taken(ctx, board, req, len, error);
        if (len < TQM_PKT_HDR_LEN || len > TQM_PKT_MAX || len > req->request_len)
            return refuse(error, EINVAL);
        uint8_t pkt[TQM_PKT_MAX];
        std::memcpy(pkt, vsx::low_ptr(req->request), len);

        // Replies up to the largest reply area a request block can name.
        std::vector<uint8_t> buffer(0xFFFF, 0);
        uint8_t *reply = buffer.data();
        size_t rlen = TQM_REPLY_HDR_LEN;
        uint16_t code = static_cast<uint16_t>(TQM_REPLY_BASE + h.command);
        uint32_t err = 0;

        if (faults && take(ctx, board, "error_reply", "reply 0xFFFF")) {
            code = TQM_REPLY_ERROR;
        } else if (faults && take(ctx, board, "nic_quirk", "reply 0x8034/62")) {
            code = TQM_REPLY_NIC_QUIRK;
            err = TQM_ERROR_NIC_QUIRK;
        } else if (faults && take(ctx, board, "wrong_code", "reply with a code of another command")) {
            code = static_cast<uint16_t>(code + 1);
        } else {
            switch (h.command) {
            case TQM_CMD_STATUS:
                rlen = status(board, profile, reply);
                break;
            case TQM_CMD_SET_STATUS:
                if (!set_status(ctx, board, profile, pkt, len)) {
                    code = TQM_REPLY_ERROR;
                    err = 1;
                }
                break;
            case TQM_CMD_SERVER_INFO: {
                rlen = yqp(ctx.profile) ? TQM_SERVER_INFO_LEN_YQP : TQM_SERVER_INFO_LEN_ZBK;
                std::string id = text(board, "system_id", text(profile, "system_id", ""));
                copy_text(reinterpret_cast<char *>(reply) + TQM_SYSTEM_ID_OFFSET, TQM_SYSTEM_ID_LEN, id);
                break;
            }
            case TQM_CMD_SET_SERVER_INFO:
                if (len < TQM_SYSTEM_ID_OFFSET + TQM_SYSTEM_ID_LEN) {
                    code = TQM_REPLY_ERROR;
                    err = 1;
                } else {
                    const char *id = reinterpret_cast<const char *>(pkt) + TQM_SYSTEM_ID_OFFSET;
                    board["system_id"] = std::string(id, strnlen(id, TQM_SYSTEM_ID_LEN));
                }
                break;
            case TQM_CMD_COMM_PARAMS:
                if (yqp(ctx.profile)) {
                    code = TQM_REPLY_ERROR;
                    err = 1;
                } else {
                    rlen = comm_params(board, profile, reply);
                }
                break;
            case TQM_CMD_COMM_PARAMS_YQP:
            case TQM_CMD_PCMCIA_INFO:
                if (!yqp(ctx.profile)) {
                    code = TQM_REPLY_ERROR;
                    err = 1;
                } else {
                    rlen = h.command == TQM_CMD_PCMCIA_INFO ? pcmcia_info(board, profile, reply)
                                                            : comm_params_yqp(board, profile, reply);
                }
                break;
            case TQM_CMD_EVENT_LOG:
                if (len < sizeof(tqm_event_req)) {
                    code = TQM_REPLY_ERROR;
                    err = 1;
                } else {
                    rlen = event_log(ctx, board, profile, pkt, req->reply_len, reply);
                }
                break;
            case TQM_CMD_NIC_CONFIG:
            case TQM_CMD_NIC_STATS:
            case TQM_CMD_DNS:
                if (!yqp(ctx.profile) ||
                    (h.command == TQM_CMD_DNS && board_number(board, profile, "model", 3) != 4)) {
                    code = TQM_REPLY_ERROR;
                    err = 1;
                } else if (h.command == TQM_CMD_NIC_CONFIG) {
                    rlen = nic_config(board, profile, reply);
                } else if (h.command == TQM_CMD_DNS) {
                    rlen = nic_dns(board, profile, reply);
                } else {
                    rlen = nic_stats(board, profile, reply, err);
                }
                break;
            case TQM_CMD_TRAP: {
                std::string line;
                if (!decode_trap(pkt, len, line)) {
                    ctx.log_request("vtqd: malformed trap record of " + std::to_string(len) + " bytes refused");
                    code = TQM_REPLY_ERROR;
                    err = 1;
                } else {
                    ctx.state.append_log("board", "trap " + line);
                    board["traps"] = number(board, "traps", 0) + 1;
                }
                break;
            }
            default:
                code = TQM_REPLY_ERROR;
                err = 1;
                break;
            }
        }
        put_header(reply, rlen, h.sequence, code, err);
        put_reply(req, reply, rlen);
        return 0;
    }

    // The host's answer to a packet of the board: taken whole as its length
    // word says (at most 4108 bytes), logged.
    static int snmp_answer_taken(SimContext &ctx, json &board, const tqm_sendpkt_req *req, size_t len, int &error) {
        if (len < sizeof(tqm_snmp_answer_hdr) || len > TQM_SNMP_ANSWER_MAX)
            return refuse(error, EINVAL);
        if (!vsx::low_range_ok(req->request, len))
            return refuse(error, EFAULT);
        if (take(ctx, board, "answer_fail", "SNMP answer fails EIO"))
            return refuse(error, EIO);
        const auto *p = static_cast<const uint8_t *>(vsx::low_ptr(req->request));
        tqm_snmp_answer_hdr h;
        std::memcpy(&h, p, sizeof h);
        ctx.state.append_log("board", "snmp-answer seq " + std::to_string(h.sequence) + " status " +
                                          std::to_string(h.status) + " length " + std::to_string(len) + " " +
                                          hex_bytes(p + sizeof h, len - sizeof h));
        board["answers"] = number(board, "answers", 0) + 1;
        return 0;
    }

    // The event log: the state's when it has one, else the profile's.
    static json events_of(const json &board, const json &profile) {
        auto it = board.find("events");
        if (it != board.end() && it->is_array())
            return *it;
        it = profile.find("events");
        return it != profile.end() && it->is_array() ? *it : json::array();
    }

    static size_t event_log(SimContext &ctx, json &board, const json &profile, const uint8_t *pkt,
                            size_t reply_area, uint8_t *reply) {
        tqm_event_req req;
        std::memcpy(&req, pkt, sizeof req);
        const json events = events_of(board, profile);
        const size_t count = std::min<size_t>(events.size(), 0xFFFF);
        size_t n = std::min<size_t>(req.wanted, count);
        if (req.wanted > 1 && number(board, "events_short", 0) > 0) {
            const size_t fewer = static_cast<size_t>(number(board, "events_short", 0));
            n = n > fewer ? n - fewer : 0;
            ctx.log_request("vtqd: injected events_short: " + std::to_string(n) + " of " + std::to_string(count) +
                            " entries");
        }
        // Cut to the area offered and to what a reply's length word holds.
        const size_t room = std::min<size_t>(reply_area, 0xFFFF);
        const size_t head = sizeof(tqm_event_reply_hdr);
        n = std::min(n, room > head ? (room - head) / sizeof(tqm_event_entry) : 0);
        ctx.log_request("vtqd: event log read asks " + std::to_string(req.wanted) + ", gives " + std::to_string(n) +
                        " of " + std::to_string(count));
        tqm_event_reply_hdr h{};
        h.count = static_cast<uint16_t>(count);
        std::memcpy(reply, &h, sizeof h);
        for (size_t i = 0; i < n; ++i) {
            const json &e = events[i];
            tqm_event_entry entry{};
            if (e.is_object()) {
                entry.number = static_cast<uint32_t>(number(e, "number", static_cast<int64_t>(i)));
                entry.time = parse_time(text(e, "time", ""));
                const std::string t = text(e, "text", "");
                std::memcpy(entry.text, t.data(), std::min(t.size(), sizeof entry.text));
            }
            std::memcpy(reply + head + i * sizeof entry, &entry, sizeof entry);
        }
        return head + n * sizeof(tqm_event_entry);
    }

    // An address as a word whose most significant byte is the first octet.
    static uint32_t address(const json &nic, const char *key, uint32_t fallback) {
        auto it = nic.find(key);
        if (it != nic.end() && it->is_string()) {
            in_addr a{};
            if (inet_pton(AF_INET, it->get<std::string>().c_str(), &a) == 1)
                return ntohl(a.s_addr);
        }
        return static_cast<uint32_t>(number(nic, key, fallback));
    }

    static size_t nic_config(const json &board, const json &profile, uint8_t *reply) {
        const json nic = merged_section(board, profile, "nic");
        tqm_nic_config c{};
        c.flags = static_cast<uint32_t>(number(nic, "flags", 1));
        c.condition = static_cast<uint8_t>(number(nic, "condition", 2));
        c.mtu = static_cast<uint16_t>(number(nic, "mtu", 1500));
        std::string mac;
        const std::string mac_text = text(nic, "mac", "");
        if (sim_decode_hex(mac_text, mac, sizeof c.mac))
            std::memcpy(c.mac, mac.data(), mac.size());
        c.ip = address(nic, "ip", 0);
        c.mask = address(nic, "mask", 0);
        c.gateway = address(nic, "gateway", 0);
        copy_text(c.host, sizeof c.host, text(nic, "host", ""));
        copy_text(c.model, sizeof c.model, text(nic, "model", ""));
        std::memcpy(reply, &c, sizeof c);
        return sizeof c;
    }

    static size_t nic_dns(const json &board, const json &profile, uint8_t *reply) {
        const json nic = merged_section(board, profile, "nic");
        tqm_dns d{};
        d.dhcp = static_cast<uint32_t>(number(nic, "dhcp", 0));
        copy_text(d.domain, sizeof d.domain, text(nic, "domain", ""));
        std::memcpy(reply, &d, sizeof d);
        return sizeof d;
    }

    static size_t nic_stats(json &board, const json &profile, uint8_t *reply, uint32_t &err) {
        const json nic = merged_section(board, profile, "nic");
        const int64_t reads = number(board, "nic_reads", 0) + 1;
        board["nic_reads"] = reads;
        tqm_nic_stats st{};
        st.speed = static_cast<uint32_t>(number(nic, "speed", 100));
        st.duplex = static_cast<uint8_t>(number(nic, "duplex", 1));
        auto counters = nic.find("counters");
        for (size_t i = 0; i < std::size(TQM_NIC_COUNTERS); ++i) {
            int64_t base = 0;
            if (counters != nic.end() && counters->is_array() && i < counters->size() && (*counters)[i].is_number())
                base = (*counters)[i].get<int64_t>();
            const uint32_t v = static_cast<uint32_t>(base + reads * static_cast<int64_t>(i + 1));
            std::memcpy(reinterpret_cast<uint8_t *>(&st) + TQM_NIC_COUNTERS[i], &v, sizeof v);
        }
        std::memcpy(reply, &st, sizeof st);
        if (number(nic, "error62", 0) != 0)
            err = TQM_ERROR_NIC_QUIRK;
        return sizeof st;
    }

    // Identity of state.json as last looked at, to skip unchanged looks.
    struct FileKey {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        int64_t mtime_ns = -1;
        bool operator==(const FileKey &) const = default;
    };
    // Every signal blocked for the life of the object; outside is the mask
    // the thread had, given back at the end.
    struct SignalsHeld {
        sigset_t outside;
        SignalsHeld() {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &outside);
        }
        ~SignalsHeld() {
            const int saved = errno;
            pthread_sigmask(SIG_SETMASK, &outside, nullptr);
            errno = saved;
        }
        SignalsHeld(const SignalsHeld &) = delete;
        SignalsHeld &operator=(const SignalsHeld &) = delete;
    };

    static FileKey state_key(const SimContext &ctx) {
        struct stat st {};
        FileKey k;
        if (::stat((ctx.state.directory() + "/state.json").c_str(), &st) == 0)
            k = FileKey{st.st_dev, st.st_ino, st.st_size,
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        return k;
    }

    // TQM_GETPKT: the oldest packet of the inbox, else a wait for one. The
    // state is looked at only when its file changed, and locked only then.
    //
    // Signals are held back while the state is looked at and let in only
    // during the pause (ppoll sets the thread's own mask for its wait), so a
    // signal that comes while the state is read ends the wait at the next
    // pause instead of being lost.
    int wait_packet(SimContext &ctx, tqm_sendpkt_req *req) {
        SignalsHeld held;
        int error = 0;
        FileKey seen;
        bool first = true;
        for (;;) {
            const FileKey now = state_key(ctx);
            if (first || !(now == seen)) {
                first = false;
                seen = now;
                const json doc = ctx.state.read();
                const json &b = section(doc, "board");
                const bool something = number(b, "dead", 0) != 0 || number(b, "getpkt_fail", 0) > 0 ||
                                       (b.contains("inbox") && b["inbox"].is_array() && !b["inbox"].empty());
                if (something) {
                    int result = 1;
                    ctx.state.update([&](json &d) {
                        if (!d.is_object())
                            d = json::object();
                        json &board = d["board"];
                        if (!board.is_object())
                            board = json::object();
                        result = take_packet(ctx, board, req, error);
                    });
                    seen = state_key(ctx);
                    if (result < 0) {
                        errno = error;
                        return -1;
                    }
                    if (result == 0)
                        return 0;
                }
            }
            const timespec pause{0, 2 * 1000 * 1000};
            if (::ppoll(nullptr, 0, &pause, &held.outside) != 0 && errno == EINTR) {
                errno = EINTR;
                return -1;
            }
        }
    }

    // 0 a packet taken, -1 a failed request (error), 1 nothing yet.
    static int take_packet(SimContext &ctx, json &board, tqm_sendpkt_req *req, int &error) {
        if (standing(ctx, board, "dead", "TQM_GETPKT fails EIO")) {
            error = EIO;
            return -1;
        }
        if (take(ctx, board, "getpkt_fail", "TQM_GETPKT fails EIO")) {
            error = EIO;
            return -1;
        }
        json &inbox = board["inbox"];
        if (!inbox.is_array() || inbox.empty())
            return 1;
        if (check_block(req, 0, error) != 0)
            return -1;
        const json entry = inbox[0];
        inbox.erase(inbox.begin());
        std::string message;
        if (!entry.is_object() || !sim_decode_hex(text(entry, "message", ""), message, TQM_SNMP_MSG_MAX)) {
            ctx.log_request("vtqd: inbox entry that is no packet dropped");
            return 1;
        }
        uint8_t frame[TQM_PKT_MAX] = {};
        const tqm_pkt_hdr h{static_cast<uint16_t>(number(entry, "length",
                                                         static_cast<int64_t>(TQM_PKT_HDR_LEN + message.size()))),
                            static_cast<uint16_t>(number(entry, "seq", 0)), TQM_CMD_SNMP, 0};
        std::memcpy(frame, &h, sizeof h);
        std::memcpy(frame + sizeof h, message.data(), message.size());
        put_reply(req, frame, TQM_PKT_HDR_LEN + message.size());
        ctx.state.append_log("board", "snmp-packet seq " + std::to_string(h.sequence) + " length " +
                                          std::to_string(h.length));
        return 0;
    }

    static size_t status(const json &board, const json &profile, uint8_t *reply) {
        const bool is_yqp = text(profile, "class", "zbk") == "yqp";
        tqm_status st{};
        st.flags = static_cast<uint32_t>(board_number(board, profile, "flags",
                                                       TQM_STS_BATTERY_ENABLED | TQM_STS_KEYBOARD_CABLE |
                                                           TQM_STS_MOUSE_CABLE));
        int major = 0, minor = 0;
        std::sscanf(board_text(board, profile, "rom_revision", "1.0").c_str(), "%d.%d", &major, &minor);
        st.rom_revision = static_cast<uint16_t>((major & 0xFF) << 8 | (minor & 0xFF));
        st.rom_date = tqm_time_pack(
            parse_date(board_text(board, profile, "rom_date", "2000-11-06"), {2000, 11, 6, 0, 0, 0}));
        st.self_test_errors = static_cast<uint32_t>(board_number(board, profile, "self_test_errors", 0));
        if (!is_yqp)
            st.last_update = static_cast<uint32_t>(
                number(board, "time", parse_time(board_text(board, profile, "last_update", ""))));
        copy_text(st.serial, sizeof st.serial, board_text(board, profile, "serial", ""));
        st.battery = static_cast<uint16_t>(board_number(board, profile, "battery", 100));
        if (is_yqp) {
            st.self_test_mask = static_cast<uint32_t>(board_number(board, profile, "self_test_mask", 0));
            st.model_valid = static_cast<uint8_t>(board_number(board, profile, "model_valid", 1));
            st.model = board_number(board, profile, "model", 3) == 4 ? 1 : 0;
        }
        std::memcpy(reply, &st, sizeof st);
        return is_yqp ? TQM_STATUS_LEN_YQP : TQM_STATUS_LEN_ZBK;
    }

    static uint16_t word(const json &obj, const char *key) {
        return static_cast<uint16_t>(number(obj, key, 0));
    }

    static size_t comm_params(const json &board, const json &profile, uint8_t *reply) {
        const json comm = merged_section(board, profile, "comm");
        const json &port = section(comm, "port");
        const json &modem = section(comm, "modem");
        tqm_comm_params c{};
        c.port1_type = word(port, "type");
        c.port1_serial = word(port, "serial");
        copy_text(c.port1_reset, sizeof c.port1_reset, text(port, "reset", ""));
        copy_text(c.port1_init, sizeof c.port1_init, text(port, "init", ""));
        copy_text(c.port1_dial_prefix, sizeof c.port1_dial_prefix, text(port, "dial_prefix", ""));
        c.port2_type = word(modem, "type");
        c.port2_serial = word(modem, "serial");
        copy_text(c.port2_reset, sizeof c.port2_reset, text(modem, "reset", ""));
        copy_text(c.port2_init, sizeof c.port2_init, text(modem, "init", ""));
        copy_text(c.port2_dial_prefix, sizeof c.port2_dial_prefix, text(modem, "dial_prefix", ""));
        copy_text(c.port2_port_init, sizeof c.port2_port_init, text(modem, "port_init", ""));
        c.bad_login_threshold = word(comm, "bad_login_threshold");
        c.options = word(comm, "options");
        c.traps = word(comm, "traps");
        c.paging = word(comm, "paging");
        c.pager = word(comm, "pager");
        std::memcpy(reply, &c, sizeof c);
        return sizeof c;
    }

    static size_t comm_params_yqp(const json &board, const json &profile, uint8_t *reply) {
        const json comm = merged_section(board, profile, "comm");
        const json &modem = section(comm, "modem");
        tqm_comm_params_yqp c{};
        c.type = word(modem, "type");
        c.serial = word(modem, "serial");
        copy_text(c.reset, sizeof c.reset, text(modem, "reset", ""));
        copy_text(c.init, sizeof c.init, text(modem, "init", ""));
        copy_text(c.dial_prefix, sizeof c.dial_prefix, text(modem, "dial_prefix", ""));
        copy_text(c.port_init, sizeof c.port_init, text(modem, "port_init", ""));
        c.bad_login_threshold = word(comm, "bad_login_threshold");
        c.options = word(comm, "options");
        c.pager = static_cast<uint32_t>(number(comm, "pager", 0));
        std::memcpy(reply, &c, sizeof c);
        return sizeof c;
    }

    static size_t pcmcia_info(const json &board, const json &profile, uint8_t *reply) {
        const json card = merged_section(board, profile, "pcmcia");
        tqm_pcmcia_info p{};
        p.card_type = word(card, "card_type");
        copy_text(p.model, sizeof p.model, text(card, "model", ""));
        std::memcpy(reply, &p, sizeof p);
        return sizeof p;
    }

    static bool set_status(SimContext &ctx, json &board, const json &profile, const uint8_t *pkt, size_t len) {
        const bool is_yqp = text(profile, "class", "zbk") == "yqp";
        if (len < (is_yqp ? TQM_STATUS_LEN_YQP : TQM_STATUS_LEN_ZBK))
            return false;
        tqm_set_status set{};
        std::memcpy(&set, pkt, std::min(len, sizeof set));
        uint32_t flags = static_cast<uint32_t>(board_number(board, profile, "flags",
                                                             TQM_STS_BATTERY_ENABLED | TQM_STS_KEYBOARD_CABLE |
                                                                 TQM_STS_MOUSE_CABLE));
        uint16_t low = set.flags_low;
        if (low & TQM_STS_CLEAR_EVENT_LOG) {
            board["events"] = json::array();
            ctx.log_request("vtqd: event log cleared");
        }
        low = static_cast<uint16_t>(low & ~TQM_STS_CLEAR_EVENT_LOG);
        board["flags"] = (flags & 0xFFFF0000u) | low;
        const uint32_t board_time = set.board_time;
        if (board_time != 0)
            board["time"] = board_time;
        return true;
    }
};

}  // namespace

void register_vtqd_device() {
    // The board agent takes its version from the line "echo" prints: plain
    // words are printed as the shell would; anything the shell would expand
    // is left to the profile.
    register_sim_command("echo", [](SimContext &, const std::string &command, std::string &output, int &status) {
        if (command.find_first_of("$`\\\"'|;&<>*?()[]{}~") != std::string::npos)
            return false;
        std::string words;
        size_t at = command.find_first_not_of(' ', 4);
        while (at != std::string::npos) {
            const size_t end = command.find(' ', at);
            words += (words.empty() ? "" : " ") + command.substr(at, end == std::string::npos ? end : end - at);
            at = end == std::string::npos ? end : command.find_first_not_of(' ', end);
        }
        output = words + "\n";
        status = 0;
        return true;
    });
    register_sim_device("/dev/vdnhealth/vtqd", [](const json &profile) -> std::unique_ptr<SimDevice> {
        const json &board = section(profile, "board");
        auto present = board.find("present");
        if (present == board.end() || !present->is_boolean() || !present->get<bool>())
            return nullptr;
        const json &driver = section(profile, "health_driver");
        auto nodes = driver.find("nodes");
        if (nodes == driver.end() || !nodes->is_array())
            return nullptr;
        for (const json &n : *nodes)
            if (n.is_string() && n.get<std::string>() == "vtqd")
                return std::make_unique<VtqdDevice>();
        return nullptr;
    });
}

}  // namespace vsx::sim
