// The simulated event log node /dev/vdnhealth/cevt: EVT_PRESENT, EVT_JALOG
// (the status with its change counter) and EVT_PASSTHROUGH (read one entry,
// read all, modify an entry's severity). Every other request answers ENOTTY.
//
// Profile, section "event_log" (overlaid by the run's state, see
// health_node.h):
//   present N             EVT_PRESENT (absent: 0, no event log)
//   entries [{number, severity, class, code, initial "YYYY-MM-DD hh:mm",
//             updated "YYYY-MM-DD hh:mm", count, data "hex from byte 28"}]
// A time packs as century, year within the century, month, day, hour,
// minute.
//
// The device notices changes of the entries (profile or state) between
// requests: the counter moves by 1 when one entry was added or changed (it
// becomes the last changed one), by 2 when several were or one went. What it
// has seen lives in the state at cevt.seen.
//
// EVT_PASSTHROUGH: operation 2 answers the entry named at offset 12 (error 3
// with the needed capacity at offset 16 when the block is short, ENOENT
// when there is none), 7 all entries with their total length at offset 12
// (error 3 while short), 3 writes the severity byte of the block's entry
// into the state's overlay (logged). Error 3 is -1 with errno 3.
//
// Faults below "cevt": fail.<request> N, dead 1 (health_node.h), and
//   fail_read_all N   the next N reads of all entries fail with EIO
//   fail_modify N     the next N modify requests fail with EIO
//   wrong_number N    the next N reads of one entry answer another number
//   counter_step N    the next change moves the counter by N (0 and
//                     negative included); taken when used
//   total_length N    read-all replies give N as their total length
//   entry_length N    the first entry of a reply carries the length N
#include <sys/cevt.h>

#include <cstring>
#include <map>
#include <string>

#include "health_node.h"

namespace vsx::sim {

namespace {

using nlohmann::json;
using Bytes = std::string;

constexpr char kSeen[] = "cevt.seen";

void put16(Bytes &b, size_t at, uint32_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

// "YYYY-MM-DD hh:mm" into the six time bytes; zeros where it does not parse.
void put_time(Bytes &b, size_t at, const json *text) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0;
    if (text && text->is_string())
        std::sscanf(text->get<std::string>().c_str(), "%u-%u-%u %u:%u", &y, &mo, &d, &h, &mi);
    const unsigned parts[6] = {y / 100, y % 100, mo, d, h, mi};
    for (int i = 0; i < 6; ++i)
        b[at + i] = static_cast<char>(parts[i] & 0xFF);
}

uint32_t field(const json &e, const char *key) {
    const json *v = json_member(e, key);
    return v ? static_cast<uint32_t>(json_number(*v, 0)) : 0;
}

// One entry as the driver returns it.
Bytes encode_entry(const json &e) {
    Bytes data;
    if (const json *hex = json_member(e, "data"); hex && hex->is_string())
        sim_decode_hex(hex->get<std::string>(), data, 0xFFFF - EVT_ENTRY_HEADER);
    Bytes b(EVT_ENTRY_HEADER, '\0');
    put16(b, 0, static_cast<uint32_t>(EVT_ENTRY_HEADER + data.size()));
    put32(b, 2, field(e, "number"));
    b[7] = static_cast<char>(field(e, "severity"));
    put16(b, 8, field(e, "class"));
    put16(b, 10, field(e, "code"));
    put_time(b, 12, json_member(e, "initial"));
    put_time(b, 18, json_member(e, "updated"));
    put32(b, 24, field(e, "count"));
    return b + data;
}

// The log as the hardware holds it now: entry number to its bytes, and to
// its index in the entries array.
struct Log {
    std::map<uint32_t, Bytes> entries;
    std::map<uint32_t, size_t> index;
};

Log current_log(const json &section) {
    Log log;
    const json *list = json_member(section, "entries");
    if (!list || !list->is_array())
        return log;
    for (size_t i = 0; i < list->size(); ++i) {
        const json &e = (*list)[i];
        if (!e.is_object())
            continue;
        const uint32_t n = field(e, "number");
        log.entries[n] = encode_entry(e);
        log.index[n] = i;
    }
    return log;
}

class CevtDevice final : public HealthNode {
public:
    CevtDevice() : HealthNode("cevt") {}

private:
    int serve(Request &req) override {
        if (!req.arg)
            return refuse(EFAULT);
        const json section = req.hardware("event_log");
        if (req.number == EVT_PRESENT) {
            const uint32_t present = field(section, "present");
            std::memcpy(req.arg, &present, sizeof present);
            return 0;
        }
        if (req.number != EVT_JALOG && req.number != EVT_PASSTHROUGH)
            return refuse(ENOTTY);
        const Log log = current_log(section);
        const json seen = notice(req, log);
        if (req.number == EVT_JALOG) {
            uint8_t block[EVT_STATUS_BLOCK] = {};
            const uint32_t last = static_cast<uint32_t>(json_number(seen.value("last", json(0)), 0));
            const uint32_t counter = static_cast<uint32_t>(json_number(seen.value("counter", json(0)), 0));
            std::memcpy(block, &last, 4);
            std::memcpy(block + 5, &counter, 4);
            std::memcpy(req.arg, block, sizeof block);
            return 0;
        }
        return passthrough(req, log);
    }

    // Compares the log with what the device saw before and moves the
    // counter; the state keeps what it saw. Returns that record.
    static json notice(Request &req, const Log &log) {
        json now = json::object();
        for (const auto &[n, bytes] : log.entries)
            now[std::to_string(n)] = sim_encode_hex(bytes.data(), bytes.size());
        const json *before = find_dotted(req.state(), kSeen);
        if (before && before->is_object() && before->value("entries", json()) == now)
            return *before;
        json record;
        req.update([&](json &doc) {
            if (!doc.is_object())
                doc = json::object();
            json &cevt = doc["cevt"];
            if (!cevt.is_object())
                cevt = json::object();
            json &rec = cevt["seen"];
            if (!rec.is_object() || !rec.contains("entries")) {
                // First sight: the log as it is, no change.
                rec = {{"entries", now}, {"counter", 1}, {"last", log.entries.empty() ? 0 : log.entries.rbegin()->first}};
                record = rec;
                return;
            }
            const json &old = rec["entries"];
            size_t changed = 0;
            uint32_t last = 0;
            bool removed = false;
            for (const auto &[key, value] : now.items())
                if (!old.contains(key) || old[key] != value) {
                    ++changed;
                    last = static_cast<uint32_t>(std::stoul(key));
                }
            for (const auto &[key, value] : old.items())
                if (!now.contains(key))
                    removed = true;
            if (changed == 0 && !removed) {
                record = rec;
                return;
            }
            int64_t step = changed == 1 && !removed ? 1 : 2;
            if (const json *forced = json_member(cevt, "counter_step")) {
                step = json_number(*forced, step);
                cevt.erase("counter_step");
            }
            const uint32_t counter = static_cast<uint32_t>(json_number(rec.value("counter", json(0)), 0));
            rec["counter"] = static_cast<uint32_t>(counter + static_cast<uint32_t>(step));
            if (changed > 0)
                rec["last"] = last;
            rec["entries"] = now;
            record = rec;
        });
        if (record.is_object())
            req.log("log changed: counter " + record["counter"].dump() + ", last entry " + record["last"].dump());
        return record;
    }

    static std::optional<int64_t> standing_value(const Request &req, const char *key) {
        const json *v = find_dotted(req.state(), std::string("cevt.") + key);
        if (!v || v->is_null())
            return std::nullopt;
        return json_number(*v, 0);
    }

    static int too_small(Request &req, uint8_t *block, uint32_t needed, const std::string &what) {
        req.log(what + ": error 3, needs " + std::to_string(needed));
        put_u16(block + EVT_REQUEST_HEADER, needed > 0xFFFF ? 0xFFFF : needed);
        return refuse(EVT_ERR_TOO_SMALL);
    }
    static void put_u16(uint8_t *p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }

    static int passthrough(Request &req, const Log &log) {
        auto *block = static_cast<uint8_t *>(req.arg);
        evt_request head;
        std::memcpy(&head, block, sizeof head);
        if (head.size < sizeof head)
            return refuse(EINVAL);
        const uint32_t area = head.size - EVT_REQUEST_HEADER;   // bytes the block holds from 16
        const std::optional<int64_t> entry_length = standing_value(req, "entry_length");
        switch (head.operation) {
        case EVT_OP_READ_ONE: {
            const std::string what = "read entry " + std::to_string(head.number);
            const auto it = log.entries.find(head.number);
            if (it == log.entries.end()) {
                req.log(what + ": no such entry");
                return refuse(ENOENT);
            }
            Bytes entry = it->second;
            if (entry.size() > area - 2u || entry.size() > head.capacity)
                return too_small(req, block, static_cast<uint32_t>(entry.size()), what);
            if (entry.size() >= 6 && req.take("wrong_number"))
                put32(entry, 2, head.number + 1);
            if (entry_length)
                put16(entry, 0, static_cast<uint32_t>(*entry_length));
            std::memcpy(block + EVT_REQUEST_HEADER, entry.data(), entry.size());
            req.log(what + ": " + std::to_string(entry.size()) + " bytes");
            return 0;
        }
        case EVT_OP_READ_ALL: {
            if (req.take("fail_read_all"))
                return refuse(EIO);
            Bytes all;
            for (const auto &[n, bytes] : log.entries)
                all += bytes;
            if (all.size() + 2 > area)
                return too_small(req, block, static_cast<uint32_t>(all.size()), "read all, block " +
                                                                                   std::to_string(head.size));
            if (entry_length && all.size() >= 2)
                put16(all, 0, static_cast<uint32_t>(*entry_length));
            std::memcpy(block + EVT_REQUEST_HEADER, all.data(), all.size());
            block[EVT_REQUEST_HEADER + all.size()] = 0;
            block[EVT_REQUEST_HEADER + all.size() + 1] = 0;
            uint32_t total = static_cast<uint32_t>(all.size());
            if (const std::optional<int64_t> forced = standing_value(req, "total_length"))
                total = static_cast<uint32_t>(*forced);
            std::memcpy(block + 12, &total, 4);
            req.log("read all, block " + std::to_string(head.size) + ": " + std::to_string(log.entries.size()) +
                    " entries, " + std::to_string(all.size()) + " bytes");
            return 0;
        }
        case EVT_OP_MODIFY: {
            const std::string what = "modify entry " + std::to_string(head.number);
            if (req.take("fail_modify"))
                return refuse(EIO);
            const auto at = log.index.find(head.number);
            if (at == log.index.end() || area < 8) {
                req.log(what + ": no such entry");
                return refuse(ENOENT);
            }
            const uint8_t severity = block[EVT_REQUEST_HEADER + 7];
            const std::string key = "event_log.entries." + std::to_string(at->second) + ".severity";
            bool written = false;
            req.update([&](json &doc) {
                if (!doc.is_object())
                    doc = json::object();
                std::string error;
                written = set_dotted(doc, key, severity, error);
            });
            if (!written)
                return refuse(EIO);
            req.log(what + ": severity " + std::to_string(severity));
            return 0;
        }
        default:
            req.log("operation " + std::to_string(head.operation) + " refused");
            return refuse(EINVAL);
        }
    }
};

}  // namespace

void register_cevt_device() { register_health_node<CevtDevice>("cevt"); }

}  // namespace vsx::sim
