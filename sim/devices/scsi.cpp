// The simulated SCSI host adapters and their devices: the disk nodes
// /dev/sd[a-z], the tape nodes /dev/st0-31 and /dev/nst0-31 answering the
// pass-through request 1, and the texts the kernel shows of them:
// /proc/scsi/scsi (with the fibre section's array controllers after the
// SCSI hosts' devices), the driver listings of /proc/scsi ("ls"), the
// aic7xxx host files, and /proc/ioports.
//
// Profile, section "scsi":
//   hosts [{number, driver "sym53c8xx"|"ncr53c8xx"|"aic7xxx"|..., pci "bb:dd.f",
//     devices [{channel, id, lun, kind "disk"|"tape"|"cdrom", node "sda"|"st0"
//       (default: the next letter or number in list order), vendor, product,
//       rev, serial (null: no page 0x80), last_lba, block_length, mode_byte2,
//       page_name (a tape's vendor page; null: none), medium (a tape's: false
//       = empty drive), pages {"3E"|"02"|"03": [{code, length, value}]}}]}]
// The I/O base of a host is the I/O BAR of its PCI function. A profile
// "files" entry wins over every text made here.
//
// Faults, "scsi" of the run's state (vsxsim inject scsi.<key> <value>):
//   offline.<node> 1            opens fail with ENXIO until set to 0
//   fail.<node>.<cmd> N         the next N commands (inquiry, vpd80, vpdcc,
//                               capacity, mode, log3e, log02, log03, any) end
//                               in CHECK CONDITION
//   result.<node>.<cmd> R       the next such command returns R instead of 0
//   serial.<node> TEXT          the node answers with another serial number
//   page_length.<node>.<page> L a log page claims length L
// Every request is logged: "scsi <node> cdb <bytes> inlen <n> outlen <n> = R";
// a close of /dev/stN logs "scsi stN rewind".
#include <fcntl.h>
#include <sys/scsi_ioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform.h"
#include "sim_device.h"
#include "sim_internal.h"

namespace vsx::sim {

namespace {

using nlohmann::json;

// One device flattened out of the host and device lists. The profile entry is copied, so the
// struct stays usable on its own.
struct sim_scsi_device {
    int host = 0;
    std::string driver;
    json entry;
    std::string kind;  // disk, tape, cdrom
    std::string node;  // sda, st0, or empty
};

// A missing key, a null and a value of another type all give the fallback. A caller that must tell
// null from an empty string has to look at the member itself.
std::string text_of(const json &v, const char *key, const std::string &fallback = "")
{
    const json *m = json_member(v, key);
    return m && m->is_string() ? m->get<std::string>() : fallback;
}

// Every device of the profile with its node, in list order.
std::vector<sim_scsi_device> devices_of(const json &profile)
{
    std::vector<sim_scsi_device> out;
    const json *scsi = json_member(profile, "scsi");
    const json *hosts = scsi ? json_member(*scsi, "hosts") : nullptr;
    if (!hosts || !hosts->is_array())
        return out;
    // The counters run on across all hosts, so letters and tape numbers don't start again at the
    // second adapter.
    int disks = 0, tapes = 0;
    for (const json &h : *hosts) {
        const json *devs = json_member(h, "devices");
        if (!devs || !devs->is_array())
            continue;
        for (const json &d : *devs) {
            sim_scsi_device s;
            s.host = static_cast<int>(json_number(h.value("number", json(0)), 0));
            s.driver = text_of(h, "driver");
            s.entry = d;
            s.kind = text_of(d, "kind", "disk");
            s.node = text_of(d, "node");
            // The letter comes from the number of disks before this one, named ones included. A
            // list of unnamed, "sdf", unnamed therefore gives sda, sdf, sdc. After 26 disks the
            // node stays empty; the device is still listed but can't be opened.
            if (s.node.empty() && s.kind == "disk" && disks < 26)
                s.node = std::string("sd") + static_cast<char>('a' + disks);
            if (s.node.empty() && s.kind == "tape" && tapes < 32)
                s.node = "st" + std::to_string(tapes);
            // Disks with an explicit node count too; otherwise the defaults after them would
            // shift. A CD-ROM moves neither counter.
            if (s.kind == "disk")
                ++disks;
            if (s.kind == "tape")
                ++tapes;
            out.push_back(s);
        }
    }
    return out;
}

// Bytes 0x12 and 0x00 give "12 00". The four-byte buffer just holds a space, two digits and the
// terminator.
std::string hex_bytes(const uint8_t *p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// Fills a fixed-width field: short text is padded with spaces, long text is cut, and no terminator
// is written. The caller must provide n bytes at the target.
void put_text(uint8_t *at, size_t n, const std::string &text)
{
    std::memset(at, ' ', n);
    std::memcpy(at, text.data(), std::min(n, text.size()));
}

// Writes the low n bytes of v, highest first: 0x0102 in four bytes is 00 00 01 02. n must not
// exceed 8, since a wider shift of a 64-bit value is undefined.
void put_be(uint8_t *at, size_t n, uint64_t v)
{
    for (size_t i = 0; i < n; ++i)
        at[n - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Serves one opened name. Profile and state are looked at again on every request, so a fault
// injected while the node is open takes effect on the next command.
class ScsiNode final : public SimDevice {
public:
    // key_ is built from node_, which works because node_ is declared, and so initialised, before
    // it. "nst3" gives key "st3" while "sda" stays as it is, so both names of a tape share one
    // profile entry and one set of faults.
    ScsiNode(std::string path, std::string node)
        : path_(std::move(path)), node_(std::move(node)), key_(node_[0] == 'n' ? node_.substr(1) : node_) {}

    // Returns an errno value or 0, unlike ioctl, which returns -1 and sets errno. The offline
    // fault is tested first and applies whatever the open flags are.
    int open_check(SimContext &ctx, int flags) override
    {
        const json state = ctx.state.read();
        const json *off = find_dotted(state, "scsi.offline." + key_);
        if (off && json_number(*off, 0) != 0)
            return ENXIO;
        const sim_scsi_device *d = device(ctx);
        // An empty tape drive can still be opened with O_NONBLOCK, which lets a caller send it an
        // inquiry without a medium.
        if (d && d->kind == "tape" && !(flags & O_NONBLOCK)) {
            const json *m = json_member(d->entry, "medium");
            // Only an explicit false means empty; a tape entry without "medium" counts as loaded.
            if (m && m->is_boolean() && !m->get<bool>())
                return ENOMEDIUM;
        }
        return 0;
    }

    void on_close(SimContext &ctx) override
    {
        // "/dev/nst0" and the disk nodes don't have this prefix, so closing them logs nothing.
        if (path_.rfind("/dev/st", 0) == 0)
            ctx.log_request("scsi " + node_ + " rewind");
    }

    // The block's data area holds the CDB on the way in and the reply on the way out. The CDB is
    // therefore copied first, and both the answer and the log line work from the copy.
    int ioctl(SimContext &ctx, unsigned long request, void *arg) override
    {
        if (request != SCSI_IOCTL_SEND_COMMAND || arg == nullptr) {
            errno = EINVAL;
            return -1;
        }
        auto *b = static_cast<scsi_passthru_block *>(arg);
        const uint8_t op = b->data[0];
        const size_t cdb_len = scsi_cdb_length(op);
        uint8_t cdb[16] = {};
        std::memcpy(cdb, b->data, cdb_len);
        const uint32_t inlen = b->inlen, outlen = b->outlen;
        int r;
        // inlen is compared with the room left after the CDB rather than added to the CDB length,
        // so a huge value can't wrap round. The outlen test bounds the copy back into data at the
        // end of answer().
        if (outlen > SCSI_PASSTHRU_DATA || inlen > SCSI_PASSTHRU_DATA - cdb_len) {
            errno = EINVAL;
            r = -1;
        } else {
            r = answer(ctx, b, cdb, inlen, outlen);
        }
        // Logged after the answer so that the line carries the result. Requests refused for their
        // lengths are logged as well.
        ctx.log_request("scsi " + node_ + " cdb " + hex_bytes(cdb, cdb_len) + " inlen " + std::to_string(inlen) +
                        " outlen " + std::to_string(outlen) + " = " + std::to_string(r));
        return r;
    }

private:
    std::string path_, node_, key_;  // key_: the node without the no-rewind n
    // Owns the list that device() points into.
    std::vector<sim_scsi_device> all_;

    // The returned pointer refers to all_, which every call rebuilds. It is valid only until the
    // next call, so answer() asks once and keeps the result for the whole command.
    const sim_scsi_device *device(SimContext &ctx)
    {
        all_ = devices_of(ctx.profile);
        for (const sim_scsi_device &d : all_)
            if (d.node == key_)
                return &d;
        return nullptr;
    }

    // One of a counted fault.
    static bool take(SimContext &ctx, const std::string &path)
    {
        bool taken = false;
        // This first look keeps a request without an injected fault from writing to the state.
        const json state = ctx.state.read();
        if (!find_dotted(state, path))
            return false;
        // The count is found and tested again inside the update, so the decision uses the value
        // being changed. A count of 2 makes two commands fail and then stays at 0, which no longer
        // matches.
        ctx.state.update([&](json &doc) {
            json *n = find_dotted(doc, path);
            const int64_t left = n ? json_number(*n, 0) : 0;
            if (left <= 0)
                return;
            *n = left - 1;
            taken = true;
        });
        return taken;
    }

    // Overwrites the first 16 bytes of data, the CDB among them, with fixed sense bytes. The
    // result is a status value, not -1, and errno isn't set: the request was carried and the
    // device rejected the command.
    static int check_condition(scsi_passthru_block *b)
    {
        static const uint8_t sense[16] = {0x70, 0, 0x05, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0x24, 0x00, 0, 0};
        std::memcpy(b->data, sense, sizeof sense);
        return SCSI_CHECK_CONDITION;
    }

    // Works in a fixed order: find the device, name the command, refuse or fail it, build the
    // reply in a zeroed buffer, copy it out, then apply an injected result. The command's name is
    // also the last part of the fault keys, so renaming one changes what can be injected.
    int answer(SimContext &ctx, scsi_passthru_block *b, const uint8_t *cdb, uint32_t inlen, uint32_t outlen)
    {
        const sim_scsi_device *d = device(ctx);
        if (d == nullptr) {
            errno = ENXIO;
            return -1;
        }
        const std::string &key = key_;
        std::string cmd;
        switch (cdb[0]) {
        // With the low bit of byte 1 clear this is a plain inquiry. Otherwise byte 2 chooses the
        // page; pages other than 0x80 and 0xCC become "vpd", for which no branch below exists, so
        // they end in CHECK CONDITION.
        case 0x12: cmd = !(cdb[1] & 1) ? "inquiry" : cdb[2] == 0x80 ? "vpd80" : cdb[2] == 0xCC ? "vpdcc" : "vpd"; break;
        case 0x25: cmd = "capacity"; break;
        case 0x1A: cmd = "mode"; break;
        case 0x4D: {
            char p[8];
            // The page code is the low six bits. Byte 2 of 0x7E gives 0x3E and so the name
            // "log3e".
            std::snprintf(p, sizeof p, "log%02x", cdb[2] & 0x3F);
            cmd = p;
            break;
        }
        default: cmd = "other";
        }
        if (inlen != 0)  // every command here reads; data sent with one is refused
            return check_condition(b);
        // The specific fault is tried before "any", and the second is not touched when the first
        // applies, so one command never uses up two counts.
        if (take(ctx, "scsi.fail." + key + "." + cmd) || take(ctx, "scsi.fail." + key + ".any"))
            return check_condition(b);
        uint8_t reply[SCSI_PASSTHRU_DATA] = {};
        const json &s = d->entry;
        // Read after the counts were taken. The replacement serial, the page length and the result
        // below all come from this one snapshot.
        const json state = ctx.state.read();
        std::string serial = text_of(s, "serial");
        // Kept apart from the text because a null serial and an empty one both read as "". Null
        // means the page doesn't exist; empty means a page of length 0.
        const bool has_serial = json_member(s, "serial") && json_member(s, "serial")->is_string();
        if (const json *moved = find_dotted(state, "scsi.serial." + key); moved && moved->is_string())
            serial = moved->get<std::string>();
        if (cmd == "inquiry") {
            // Kinds other than tape and cdrom answer as type 0, like a disk.
            reply[0] = d->kind == "tape" ? 1 : d->kind == "cdrom" ? 5 : 0;
            reply[2] = 2;
            reply[4] = 91;
            // The three fields follow each other without a gap: 8 to 15, 16 to 31 and 32 to 35.
            // put_text pads them with spaces, so short names leave no zero bytes.
            put_text(reply + 8, 8, text_of(s, "vendor"));
            put_text(reply + 16, 16, text_of(s, "product"));
            put_text(reply + 32, 4, text_of(s, "rev"));
        } else if (cmd == "vpd80") {
            // An injected serial is enough to make the page available, even when the profile says
            // the device has none.
            if (!has_serial && !find_dotted(state, "scsi.serial." + key))
                return check_condition(b);
            reply[1] = 0x80;
            // The text is cut at 60 bytes and the length byte gives what was really copied, so the
            // two agree.
            const size_t n = std::min<size_t>(serial.size(), 60);
            reply[3] = static_cast<uint8_t>(n);
            std::memcpy(reply + 4, serial.data(), n);
        } else if (cmd == "vpdcc") {
            const json *name = json_member(s, "page_name");
            if (!name || !name->is_string())
                return check_condition(b);
            reply[1] = 0xCC;
            reply[3] = 32;
            put_text(reply + 8, 24, name->get<std::string>());
        } else if (cmd == "capacity" && d->kind == "disk") {
            // Two four-byte numbers, high byte first. The default block length of 512 is sent as
            // 00 00 02 00. On a tape or CD-ROM the command falls through to CHECK CONDITION.
            put_be(reply, 4, static_cast<uint64_t>(json_number(s.value("last_lba", json(0)), 0)));
            put_be(reply + 4, 4, static_cast<uint64_t>(json_number(s.value("block_length", json(512)), 512)));
        } else if (cmd == "mode" && (cdb[2] & 0x3F) == 0x1C) {
            reply[0] = 11;
            reply[2] = static_cast<uint8_t>(json_number(s.value("mode_byte2", json(0)), 0));
        } else if (cdb[0] == 0x4D) {
            char page[4];
            // The profile's page keys have upper-case digits, "3E", while the command names in the
            // fault keys have lower-case ones, "log3e".
            std::snprintf(page, sizeof page, "%02X", cdb[2] & 0x3F);
            const json *pages = json_member(s, "pages");
            const json *params = pages ? json_member(*pages, page) : nullptr;
            if (!params || !params->is_array())
                return check_condition(b);
            reply[0] = cdb[2] & 0x3F;
            // Parameters start after the four-byte page header, whose length field can be filled
            // in only once they are all placed.
            size_t at = 4;
            for (const json &p : *params) {
                // The length goes out in a single byte, hence the limit of 255.
                const size_t n = static_cast<size_t>(std::clamp<int64_t>(json_number(p.value("length", json(4)), 4), 0, 255));
                // A parameter that doesn't fit whole ends the page. The length below then covers
                // just the ones written.
                if (at + 4 + n > sizeof reply)
                    break;
                put_be(reply + at, 2, static_cast<uint64_t>(json_number(p.value("code", json(0)), 0)));
                reply[at + 3] = static_cast<uint8_t>(n);
                // The value takes at most the first eight bytes of the parameter, high byte first:
                // 5 with length 4 is 00 00 00 05. In a longer parameter the rest stays zero.
                put_be(reply + at + 4, std::min<size_t>(n, 8), static_cast<uint64_t>(json_number(p.value("value", json(0)), 0)));
                at += 4 + n;
            }
            // One parameter of length 4 moves at from 4 to 12, which gives a page length of 8. An
            // injected length changes only this claim; the parameters stay as they were built.
            int64_t length = static_cast<int64_t>(at - 4);
            if (const json *l = find_dotted(state, "scsi.page_length." + key + "." + page))
                length = json_number(*l, length);
            put_be(reply + 2, 2, static_cast<uint64_t>(length & 0xFFFF));
        } else {
            return check_condition(b);
        }
        // The caller gets exactly outlen bytes: a shorter request cuts the reply, a longer one
        // sees zeros after it.
        std::memcpy(b->data, reply, outlen);
        int result = 0;
        const std::string rkey = "scsi.result." + key + "." + cmd;
        // Applied after the data was copied, so the caller gets a complete reply together with the
        // unusual return value. The entry is then set to null, which this test reads as used up,
        // so it works once.
        if (const json *r = find_dotted(state, rkey); r && !r->is_null()) {
            result = static_cast<int>(json_number(*r, 0));
            ctx.state.update([&](json &doc) {
                if (json *x = find_dotted(doc, rkey))
                    *x = nullptr;
            });
        }
        return result;
    }
};

// The models of further disk nodes by letter (the fibre array's logical
// drives): asked for a letter no SCSI device claims.
std::vector<SimDiskFactory> &other_disk_models()
{
    // Created on first use, so a model can be added before or after the SCSI nodes are registered.
    static std::vector<SimDiskFactory> models;
    return models;
}

bool node_listed(const json &profile, const std::string &node)
{
    for (const sim_scsi_device &d : devices_of(profile))
        if (d.node == node)
            return true;
    return false;
}

struct pci_address {
    unsigned bus = 0, device = 0, function = 0;
};

// True only when all three hexadecimal numbers were read. Ranges aren't checked here, and on
// failure the address may be partly filled.
bool parse_bdf(const std::string &text, pci_address &a)
{
    return std::sscanf(text.c_str(), "%x:%x.%x", &a.bus, &a.device, &a.function) == 3;
}

// The I/O base of a host's PCI function (0 when its first BAR maps memory).
uint32_t io_base_of(const json &profile, const json &host)
{
    pci_address a;
    if (!parse_bdf(text_of(host, "pci"), a))
        return 0;
    uint8_t bar[4] = {};
    if (vsx::platform().pci_config_read(static_cast<int>(a.bus), static_cast<int>(a.device),
                                        static_cast<int>(a.function), 0x10, bar, 4) != 0)
        return 0;
    (void)profile;
    // The register is stored low byte first: 01 D0 00 00 makes 0xD001. Bit 0 marks an I/O range,
    // and the mask drops the two flag bits, leaving port 0xD000.
    const uint32_t v = bar[0] | bar[1] << 8 | bar[2] << 16 | static_cast<uint32_t>(bar[3]) << 24;
    return (v & 1) ? (v & 0xFFFC) : 0;
}

// Null means there is no host array at all; an empty array still gives a pointer. The pointer
// refers into the profile.
const json *hosts_of(const json &profile)
{
    const json *scsi = json_member(profile, "scsi");
    const json *hosts = scsi ? json_member(*scsi, "hosts") : nullptr;
    return hosts && hosts->is_array() ? hosts : nullptr;
}

// Each text is 17 characters wide, which keeps the "ANSI" column of the listing in line.
const char *type_text(const std::string &kind)
{
    return kind == "disk" ? "Direct-Access    " : kind == "tape" ? "Sequential-Access" : "CD-ROM           ";
}

// One entry of /proc/scsi/scsi.
struct listed_device {
    int host = 0, channel = 0, id = 0, lun = 0;
    std::string vendor, product, rev, kind;
};

// The array controllers of the fibre section while its driver is loaded:
// each adapter is a host numbered after the SCSI section's hosts, in list
// order, its controllers disks of ids 0, 1, ... in the order of its nodes.
// Listed after the SCSI hosts' devices, they take the disk letters after
// theirs, as the profile's letters do.
void add_fibre_controllers(const json &profile, int first_host, std::vector<listed_device> &out)
{
    const json *fibre = json_member(profile, "fibre");
    const json *driver = fibre ? json_member(*fibre, "driver") : nullptr;
    const json *loaded = driver ? json_member(*driver, "loaded") : nullptr;
    const json *hosts = fibre ? json_member(*fibre, "hosts") : nullptr;
    // The driver entry must exist, but a missing "loaded" counts as loaded; only an explicit false
    // hides the controllers.
    if (!driver || (loaded && loaded->is_boolean() && !loaded->get<bool>()) || !hosts || !hosts->is_array())
        return;
    // The firmware revision of the controller on a letter, from the boxes.
    auto firmware = [&](const std::string &letter) {
        // The first controller with that letter wins. A node no box describes gets an empty
        // revision, printed as blanks.
        if (const json *boxes = json_member(*fibre, "boxes"); boxes && boxes->is_array())
            for (const json &b : *boxes)
                if (const json *cs = json_member(b, "controllers"); cs && cs->is_array())
                    for (const json &c : *cs)
                        if (text_of(c, "node") == letter)
                            return text_of(c, "firmware");
        return std::string();
    };
    int host = first_host;
    for (const json &h : *hosts) {
        const json *nodes = json_member(h, "nodes");
        // IDs start at 0 on each adapter, and only accepted nodes use one: "b", 5, "c" gives b ID
        // 0 and c ID 1. IDs stop at 15.
        int id = 0;
        if (nodes && nodes->is_array())
            for (const json &n : *nodes) {
                if (!n.is_string() || id >= 16)
                    continue;
                listed_device d;
                d.host = host;
                d.id = id++;
                d.vendor = "VARDEN";
                d.product = "FC ARRAY";
                d.rev = firmware(n.get<std::string>());
                d.kind = "disk";
                out.push_back(d);
            }
        // An adapter without nodes still takes a host number, so the numbers of later ones don't
        // depend on what is attached.
        ++host;
    }
}

std::string proc_scsi_scsi(const json &profile)
{
    std::vector<listed_device> list;
    int next_host = 0;
    for (const sim_scsi_device &s : devices_of(profile)) {
        listed_device d;
        d.host = s.host;
        d.channel = static_cast<int>(json_number(s.entry.value("channel", json(0)), 0));
        d.id = static_cast<int>(json_number(s.entry.value("id", json(0)), 0));
        d.lun = static_cast<int>(json_number(s.entry.value("lun", json(0)), 0));
        d.vendor = text_of(s.entry, "vendor");
        d.product = text_of(s.entry, "product");
        d.rev = text_of(s.entry, "rev");
        d.kind = s.kind;
        list.push_back(d);
    }
    // Takes the highest host number plus one, over all hosts and not just those with devices.
    // Hosts 0 and 3 make the first fibre adapter scsi4; without SCSI hosts it is scsi0.
    if (const json *hosts = hosts_of(profile))
        for (const json &h : *hosts)
            next_host = std::max(next_host, static_cast<int>(json_number(h.value("number", json(0)), 0)) + 1);
    add_fibre_controllers(profile, next_host, list);
    std::string out = "Attached devices:\n";
    char line[160];
    for (const listed_device &d : list) {
        std::snprintf(line, sizeof line, "Host: scsi%d Channel: %02d Id: %02d Lun: %02d\n", d.host, d.channel, d.id,
                      d.lun);
        out += line;
        // Width and precision are both given, so short texts are padded and long ones cut, and
        // each field keeps its column.
        std::snprintf(line, sizeof line, "  Vendor: %-8.8s Model: %-16.16s Rev: %-4.4s\n", d.vendor.c_str(),
                      d.product.c_str(), d.rev.c_str());
        out += line;
        std::snprintf(line, sizeof line, "  Type:   %s                ANSI  SCSI revision: 02\n", type_text(d.kind));
        out += line;
    }
    return out;
}

std::string proc_ioports(const json &profile)
{
    // The map sorts the lines by port and keeps one entry per base; of two hosts with the same
    // base, the later one stays.
    std::map<uint32_t, std::string> ports;
    if (const json *hosts = hosts_of(profile))
        for (const json &h : *hosts) {
            const std::string driver = text_of(h, "driver");
            const uint32_t base = io_base_of(profile, h);
            // Hosts of other drivers, and those whose first BAR isn't an I/O range, get no line.
            if (base != 0 && (driver == "sym53c8xx" || driver == "ncr53c8xx"))
                ports[base] = driver;
        }
    std::string out;
    char line[80];
    for (const auto &[base, driver] : ports) {
        // Each range covers 256 ports: base 0xD000 prints as d000-d0ff.
        std::snprintf(line, sizeof line, "%04x-%04x : %s\n", base, base + 0xFF, driver.c_str());
        out += line;
    }
    return out;
}

}  // namespace

// Models are asked in the order they were added, and the first to return a device gets the letter.
void add_other_disk_model(SimDiskFactory factory)
{
    other_disk_models().push_back(std::move(factory));
}

void register_scsi_device()
{
    // All 26 names are registered regardless of the profile. Whether a node exists is decided by
    // the factory, from the profile it is handed.
    for (int i = 0; i < 26; ++i) {
        const std::string node = std::string("sd") + static_cast<char>('a' + i);
        register_sim_device("/dev/" + node, [node](const json &profile) -> std::unique_ptr<SimDevice> {
            // A SCSI device has precedence over the other models for its letter. node[2] is that
            // letter, "sdb" giving 'b'.
            if (node_listed(profile, node))
                return std::make_unique<ScsiNode>("/dev/" + node, node);
            for (const SimDiskFactory &other : other_disk_models())
                if (auto d = other(profile, node[2]))
                    return d;
            return nullptr;
        });
    }
    for (int i = 0; i < 32; ++i)
        for (const char *prefix : {"st", "nst"}) {
            const std::string node = prefix + std::to_string(i);
            const std::string plain = "st" + std::to_string(i);
            register_sim_device("/dev/" + node, [node, plain](const json &profile) -> std::unique_ptr<SimDevice> {
                // The profile knows tapes by their plain name only, so the lookup uses "st0" while
                // the device object keeps "nst0" for its path and log lines.
                if (!node_listed(profile, plain))
                    return nullptr;
                return std::make_unique<ScsiNode>("/dev/" + node, node);
            });
        }
    register_sim_file("/proc/scsi/scsi", [](SimContext &ctx, const std::string &path, std::string &out) {
        if (profile_file(ctx.profile, path, out))
            return true;
        // Either section is enough for the file to exist. If neither yields a device, it holds
        // just the heading line.
        if (!hosts_of(ctx.profile) && !json_member(ctx.profile, "fibre")) {
            errno = ENOENT;
            return false;
        }
        out = proc_scsi_scsi(ctx.profile);
        return true;
    });
    register_sim_file("/proc/ioports", [](SimContext &ctx, const std::string &path, std::string &out) {
        if (profile_file(ctx.profile, path, out))
            return true;
        // Succeeds even when no host has a port range; the file is then empty.
        out = proc_ioports(ctx.profile);
        return true;
    });
    // "cat FILE": the file as the platform reads it.
    register_sim_command("cat", [](SimContext &, const std::string &command, std::string &output, int &status) {
        const std::string path = command.size() > 4 ? command.substr(4) : "";
        // Only a single plain path is handled. A space, quote, pipe or other shell character makes
        // the handler decline, since nothing here interprets shell syntax.
        if (path.empty() || path.find_first_of(" |;&<>'\"$`") != std::string::npos)
            return false;
        // Reading through the platform gives the same text a program opening the path would get,
        // generated files included.
        if (vsx::platform().read_file(path.c_str(), output)) {
            status = 0;
        } else {
            output = "cat: " + path + ": No such file or directory\n";
            status = 1;
        }
        return true;
    });
    // "ls /proc/scsi" and "ls /proc/scsi/<driver>".
    register_sim_command("ls", [](SimContext &ctx, const std::string &command, std::string &output, int &status) {
        const std::string path = command.size() > 3 ? command.substr(3) : "";
        if (path.rfind("/proc/scsi", 0) != 0)
            return false;
        const json *hosts = hosts_of(ctx.profile);
        std::vector<std::string> names;
        if (path == "/proc/scsi") {
            if (hosts)
                for (const json &h : *hosts)
                    names.push_back(text_of(h, "driver"));
            // The listing has this entry even without any host, so "/proc/scsi" is never empty.
            names.push_back("scsi");
        } else {
            const std::string driver = path.substr(std::strlen("/proc/scsi/"));
            if (hosts)
                for (const json &h : *hosts)
                    if (text_of(h, "driver") == driver)
                        names.push_back(std::to_string(json_number(h.value("number", json(0)), 0)));
        }
        // unique() removes only neighbours, so the sort must come first; two adapters with one
        // driver then show as one name. Host numbers are sorted as text, which puts "10" before
        // "2".
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        output.clear();
        // A host without a driver text contributes an empty name, which is not printed.
        for (const std::string &n : names)
            if (!n.empty())
                output += n + "\n";
        // A driver that no host uses gives status 2 and no output.
        status = names.empty() && path != "/proc/scsi" ? 2 : 0;
        return true;
    });
    // The aic7xxx host files: a "PCI b/d/f" line of the host's function.
    for (int n = 0; n < 32; ++n)
        register_sim_file("/proc/scsi/aic7xxx/" + std::to_string(n),
                          [n](SimContext &ctx, const std::string &path, std::string &out) {
                              if (profile_file(ctx.profile, path, out))
                                  return true;
                              if (const json *hosts = hosts_of(ctx.profile))
                                  for (const json &h : *hosts) {
                                      // The default of -1 matches no file, so a host without a
                                      // number has none, although the listings above treat it as
                                      // host 0. A host whose PCI address can't be parsed is passed
                                      // over too.
                                      pci_address a;
                                      if (text_of(h, "driver") != "aic7xxx" ||
                                          json_number(h.value("number", json(-1)), -1) != n ||
                                          !parse_bdf(text_of(h, "pci"), a))
                                          continue;
                                      char text[200];
                                      std::snprintf(text, sizeof text,
                                                    "Adaptec AIC7xxx driver version: 6.2.36\n"
                                                    "Adapter Configuration:\n"
                                                    "           Device: PCI %x/%x/%x\n",
                                                    a.bus, a.device, a.function);
                                      out = text;
                                      return true;
                                  }
                              // Reached when no aic7xxx host has this number. All 32 paths are
                              // registered, so the absence has to be reported here.
                              errno = ENOENT;
                              return false;
                          });
}

}  // namespace vsx::sim
