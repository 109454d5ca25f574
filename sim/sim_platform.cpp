// The simulated server. Every request first checks whether the profile file
// changed (and re-reads it), then answers from the device registry, the
// registered models and the profile. Nothing here opens a real device node,
// runs a command or executes firmware bytes.
#include "sim_platform.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "sim_internal.h"

#ifndef VSX_SIM_PROFILE_DIR
// Used when the build does not define the directory. It is relative, so it resolves against the
// working directory of the process.
#define VSX_SIM_PROFILE_DIR "sim/profiles"
#endif

namespace vsx::sim {

using nlohmann::json;

namespace {

// Bounds on what a profile may ask for.
constexpr off_t kMaxProfileBytes = 64 << 20;
// Limit for a single region; four regions of this size fill kMaxMemoryBytes.
constexpr size_t kMaxRegionBytes = 16 << 20;
constexpr size_t kMaxMemoryBytes = 64 << 20;
// Far below the top of 64 bits, so adding a permitted length to a permitted address cannot wrap.
constexpr uint64_t kMaxPhysAddress = 1ull << 52;
constexpr size_t kMaxPhysRead = 16 << 20;
constexpr size_t kMaxCommandBytes = 64 << 10;
// A hundred years of 366 days, 3162240000 seconds in either direction.
constexpr double kMaxClockOffset = 100.0 * 366 * 86400;

// Programs that change the machine: recorded, never run.
const char *const kDestructive[] = {"reboot", "halt",   "poweroff", "shutdown", "init",
                                    "telinit", "wall", "mount",    "umount"};

// strerrorname_np returns the symbol, such as "ENOENT", or null for a number it does not know.
const char *err_name(int e) {
    const char *n = strerrorname_np(e);
    return n ? n : "E?";
}

// The result as the logs show it: "-1 ENOENT" for a failure, the bare number otherwise, in which
// case e is not used.
std::string result_text(long r, int e) {
    char buf[64];
    if (r < 0)
        std::snprintf(buf, sizeof buf, "%ld %s", r, err_name(e));
    else
        std::snprintf(buf, sizeof buf, "%ld", r);
    return buf;
}

// A number from a profile: a JSON number or a decimal or 0x-hex string.
bool profile_number(const json &v, uint64_t &out) {
    // Tested before the signed case, because is_number_integer is true for unsigned numbers too
    // and int64_t cannot hold values from 2^63 up.
    if (v.is_number_unsigned()) {
        out = v.get<uint64_t>();
        return true;
    }
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i < 0)
            return false;
        out = static_cast<uint64_t>(i);
        return true;
    }
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        // strtoull would accept "-1" and turn it into a huge positive number, so a leading minus
        // is refused first.
        if (s.empty() || s[0] == '-')
            return false;
        errno = 0;
        char *end = nullptr;
        unsigned long long n = std::strtoull(s.c_str(), &end, 0);
        // Out of range, no digits at all, or text after the number: each of these makes the value
        // invalid.
        if (errno != 0 || end == s.c_str() || *end != '\0')
            return false;
        out = n;
        return true;
    }
    return false;
}


// "a/b.json" gives "a", "/b.json" gives "/" and "b.json" gives ".", so a "/" and a file name can
// be appended to the result.
std::string dirname_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Lets "/sbin/reboot" and "reboot" compare equal. A word that ends in a slash gives an empty name.
std::string base_name(const std::string &word) {
    size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

// Searching backwards from position 0 tests the start of s and nothing else.
bool starts_with(const std::string &s, const char *prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\n");
    return s.substr(b, e - b + 1);
}

// The programs a command line would start: the first word of each part of a
// list or pipeline, past variable assignments and wrappers such as nohup,
// and the word after "-c" (su root -c reboot). Quotes are dropped, so a
// quoted inner command counts as well.
std::vector<std::string> programs_of(const std::string &command) {
    // A wrapper leaves at_start as it was, so the word after it is still tested: "nohup sudo
    // reboot" yields reboot.
    static const char *const wrappers[] = {"exec", "nohup", "setsid", "sudo", "command", "env", "nice", "time",
                                           "then", "do",    "else",   "if",   "while",   "!",   "{"};
    std::vector<std::string> programs;
    std::string word;
    bool at_start = true, after_c = false;
    // Judges the word collected so far; it runs at each separator and once more at the end. An
    // empty word changes nothing, so repeated blanks do no harm to at_start or after_c.
    auto finish_word = [&] {
        if (word.empty())
            return;
        bool wrapper = std::find_if(std::begin(wrappers), std::end(wrappers),
                                    [&](const char *w) { return word == w; }) != std::end(wrappers);
        // "LANG=C reboot" skips its first word. A word that starts with a slash is taken as a path
        // even when it contains an equals sign.
        bool assignment = word.find('=') != std::string::npos && word[0] != '=' && word[0] != '/';
        if ((at_start || after_c) && !wrapper && !assignment) {
            programs.push_back(base_name(word));
            // The words that follow are arguments until the next list or pipe character: "echo
            // reboot" yields echo alone.
            at_start = false;
        }
        // Holds for one word. In "su root -c reboot" the root is passed over as an argument, and
        // reboot counts because it follows "-c".
        after_c = word == "-c";
        word.clear();
    };
    for (char c : command) {
        // The characters are dropped without ending the word, so a name with quotes inside it is
        // still put together.
        if (c == '\'' || c == '"' || c == '`' || c == '\\')
            continue;
        if (c == ' ' || c == '\t') {
            // Blanks end a word within the same command; the characters of the next branch also
            // start a new one. The "$" and "(" are among them so that "echo $(reboot)" yields
            // reboot as well.
            finish_word();
        } else if (c == ';' || c == '|' || c == '&' || c == '\n' || c == '(' || c == ')' || c == '$') {
            finish_word();
            at_start = true;
        } else {
            word += c;
        }
    }
    finish_word();
    return programs;
}

// Compares whole names with any directory removed, for every program of the line and not just the
// first.
bool is_destructive(const std::string &command) {
    for (const std::string &p : programs_of(command))
        for (const char *d : kDestructive)
            if (p == d)
                return true;
    return false;
}

// Identifies one version of a file. Replacing the file by a rename shows in the inode, rewriting
// it in place in the size or the times; refresh compares all the fields at once.
struct FileKey {
    dev_t dev;
    ino_t ino;
    off_t size;
    long mtime_s, mtime_ns, ctime_s, ctime_ns;
    bool operator==(const FileKey &) const = default;
};

// An empty result leaves the errno of stat in place, which refresh prints.
std::optional<FileKey> key_of(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileKey{st.st_dev,          st.st_ino,           st.st_size,          st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// The profile's "pci" section: the configuration source of the PCI BIOS
// behind the BIOS32 gate.
//   "pci": {
//     "functions": [{"bdf": "00:0f.1", "vendor": "0x1166", "device": "0x0211",
//                    "class": "0x01018a", "revision": 0, "subsystem_vendor": ...,
//                    "subsystem": ..., "command": 7, "status": "0x0200",
//                    "header_type": 0 | 1 | 2, "multifunction": true|false,
//                    "bars": [...], "rom": ..., "irq_line": 14, "irq_pin": 1,
//                    "primary_bus": 0, "secondary_bus": 1, "subordinate_bus": 1,
//                    "config": {"0x40": "hex bytes"}}, ...],
//     "routing": [{"bdf": "00:03", "slot": 1, "links": ["0x60", 0, 0, 0],
//                  "irqs": "0xDEB8"}, ...]
//   }
// bdf is bus:device.function in hexadecimal, as lspci prints it; vendor is
// required, command defaults to 7 (I/O, memory, bus master), status to
// 0x0200, the rest to 0. Functions that are not listed are not there; without
// a "pci" object the machine has no configuration source at all, without
// "routing" no routing table. Type 0 headers take six bars and the
// subsystem ids, type 1 (PCI-to-PCI bridges) two bars and the bus numbers;
// "config" bytes are laid over the header last. "multifunction" defaults to
// whether the device lists more than one function. Routing entries name a
// bus and device (a function only to set the low bits of the device byte);
// each link that is not 0 may route to the "irqs" bitmap (default 0xDEB8).
struct SimPci {
    bool present = false;  // the profile has a "pci" object
    // The map is ordered, which keeps the functions of one device next to each other; load_pci
    // relies on that to count them.
    std::map<uint32_t, std::array<uint8_t, 256>> functions;  // bus << 8 | devfn
    bool has_routing = false;
    // Entries of 16 bytes, one after the other, as pci_route appends them.
    std::string routing;
};

// 4095 entries make 65520 bytes, so the length of the table fits in 16 bits.
constexpr size_t kMaxRoutingEntries = 0xFFF0 / 16;

// "00:0f.1" gives bus 0, device 15, function 1. With function_optional, "00:03" is accepted too
// and gives function 0. The three results are written only on success.
bool parse_bdf(const json &v, bool function_optional, uint32_t &bus, uint32_t &dev, uint32_t &fn) {
    if (!v.is_string())
        return false;
    const std::string &s = v.get_ref<const std::string &>();
    unsigned b, d, f = 0;
    int used = 0;
    // %n tells how many characters were used; anything left over makes the sizes differ and fails
    // the match.
    bool full = std::sscanf(s.c_str(), "%2x:%2x.%1x%n", &b, &d, &f, &used) == 3 && static_cast<size_t>(used) == s.size();
    if (!full) {
        f = 0, used = 0;
        if (!function_optional || std::sscanf(s.c_str(), "%2x:%2x%n", &b, &d, &used) != 2 ||
            static_cast<size_t>(used) != s.size())
            return false;
    }
    // %x by itself would skip blanks and accept a sign, so those characters are refused here. Two
    // hex digits can also exceed the 5 bits of a device number.
    if (s.find_first_of(" +-") != std::string::npos || b > 0xFF || d > 0x1F || f > 7)
        return false;
    bus = b, dev = d, fn = f;
    return true;
}

// A field of a pci entry: absent gives fallback; a value that is not a number
// up to limit fails.
bool pci_field(const json &entry, const char *key, uint64_t limit, uint64_t fallback, uint64_t &out) {
    // The fallback is not held against limit, so a caller can pass one outside the range to
    // recognise an absent field. A member that is present but null fails.
    auto it = entry.find(key);
    if (it == entry.end()) {
        out = fallback;
        return true;
    }
    return profile_number(*it, out) && out <= limit;
}

// Least significant byte first: 0x1166 with width 2 is stored as 66 11. The caller must keep at +
// width within 256.
void put_le(std::array<uint8_t, 256> &cfg, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
        cfg[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Builds the 256 bytes of one function's configuration space from its profile entry. On failure
// key and cfg may already be partly set, so the caller drops both.
bool pci_function(const json &f, uint32_t &key, std::array<uint8_t, 256> &cfg, int &multifunction) {
    uint32_t bus, dev, fn;
    if (!f.is_object() || !f.contains("bdf") || !parse_bdf(f["bdf"], false, bus, dev, fn))
        return false;
    // The same packing as in pci_config_read: "00:0f.1" gives 15 << 3 | 1 = 0x79.
    key = bus << 8 | dev << 3 | fn;
    cfg.fill(0);
    uint64_t vendor, device, cls, rev, command, status, type, line, pin, rom;
    // 0xFFFF is what a read of an absent function returns on PCI, so it cannot be a vendor. As the
    // fallback it also marks a missing vendor, which fails the entry.
    if (!pci_field(f, "vendor", 0xFFFE, 0xFFFF, vendor) || vendor == 0xFFFF || !pci_field(f, "device", 0xFFFF, 0, device) ||
        !pci_field(f, "class", 0xFFFFFF, 0, cls) || !pci_field(f, "revision", 0xFF, 0, rev) ||
        !pci_field(f, "command", 0xFFFF, 7, command) || !pci_field(f, "status", 0xFFFF, 0x0200, status) ||
        !pci_field(f, "header_type", 2, 0, type) || !pci_field(f, "irq_line", 0xFF, 0, line) ||
        !pci_field(f, "irq_pin", 4, 0, pin) || !pci_field(f, "rom", 0xFFFFFFFF, 0, rom))
        return false;
    put_le(cfg, 0x00, vendor, 2);
    put_le(cfg, 0x02, device, 2);
    put_le(cfg, 0x04, command, 2);
    put_le(cfg, 0x06, status, 2);
    put_le(cfg, 0x08, rev, 1);
    // Three bytes from 0x09: class 0x01018a puts 8a at 0x09, 01 at 0x0A and 01 at 0x0B.
    put_le(cfg, 0x09, cls, 3);
    cfg[0x0E] = static_cast<uint8_t>(type);
    cfg[0x3C] = static_cast<uint8_t>(line);
    cfg[0x3D] = static_cast<uint8_t>(pin);
    // Header type 2 takes no bars here, so an entry of that type with a non-empty list is refused.
    size_t bar_count = type == 0 ? 6 : type == 1 ? 2 : 0;
    if (auto bars = f.find("bars"); bars != f.end()) {
        if (!bars->is_array() || bars->size() > bar_count)
            return false;
        for (size_t i = 0; i < bars->size(); ++i) {
            uint64_t bar;
            if (!profile_number((*bars)[i], bar) || bar > 0xFFFFFFFF)
                return false;
            // Each bar takes four bytes; the sixth one lands at 0x24.
            put_le(cfg, 0x10 + 4 * i, bar, 4);
        }
    }
    // The rest of the header depends on its type: the ROM address is at 0x30 in type 0 and at 0x38
    // in type 1. For type 2 a valid "rom" is accepted but not stored.
    if (type == 0) {
        uint64_t sub_vendor, sub;
        if (!pci_field(f, "subsystem_vendor", 0xFFFF, 0, sub_vendor) || !pci_field(f, "subsystem", 0xFFFF, 0, sub))
            return false;
        put_le(cfg, 0x2C, sub_vendor, 2);
        put_le(cfg, 0x2E, sub, 2);
        put_le(cfg, 0x30, rom, 4);
    } else if (type == 1) {
        uint64_t primary, secondary, subordinate;
        // The primary bus defaults to the bus the bridge sits on, and the subordinate bus to the
        // secondary one. The secondary has to be read before it serves as that fallback, which the
        // left-to-right order of || ensures.
        if (!pci_field(f, "primary_bus", 0xFF, bus, primary) || !pci_field(f, "secondary_bus", 0xFF, 0, secondary) ||
            !pci_field(f, "subordinate_bus", 0xFF, secondary, subordinate))
            return false;
        cfg[0x18] = static_cast<uint8_t>(primary);
        cfg[0x19] = static_cast<uint8_t>(secondary);
        cfg[0x1A] = static_cast<uint8_t>(subordinate);
        put_le(cfg, 0x38, rom, 4);
    }
    // -1 means the profile does not say. load_pci settles it once all functions are known.
    multifunction = -1;
    if (auto m = f.find("multifunction"); m != f.end()) {
        if (!m->is_boolean())
            return false;
        multifunction = m->get<bool>() ? 1 : 0;
    }
    if (auto raw = f.find("config"); raw != f.end()) {
        if (!raw->is_object())
            return false;
        for (auto it = raw->begin(); it != raw->end(); ++it) {
            uint64_t at;
            std::string bytes;
            // The key is the offset, and the bytes have to end within the 256: at 0xF0 at most 16
            // of them fit. These bytes may replace any header field set above; load_pci can still
            // add the multifunction bit afterwards.
            if (!profile_number(json(it.key()), at) || at > 0xFF || !it->is_string() ||
                !sim_decode_hex(it->get<std::string>(), bytes) || bytes.size() > 0x100 - at)
                return false;
            std::memcpy(cfg.data() + at, bytes.data(), bytes.size());
        }
    }
    return true;
}

// Appends exactly 16 bytes on success and nothing on failure, so the table stays a whole number of
// entries.
bool pci_route(const json &r, std::string &out) {
    uint32_t bus, dev, fn;
    uint64_t slot, irqs;
    if (!r.is_object() || !r.contains("bdf") || !parse_bdf(r["bdf"], true, bus, dev, fn) ||
        !pci_field(r, "slot", 0xFF, 0, slot) || !pci_field(r, "irqs", 0xFFFF, 0xDEB8, irqs))
        return false;
    uint8_t e[16] = {};
    e[0] = static_cast<uint8_t>(bus);
    // Device in the upper five bits, function in the lower three: "00:03" gives 0x18.
    e[1] = static_cast<uint8_t>(dev << 3 | fn);
    if (auto links = r.find("links"); links != r.end()) {
        if (!links->is_array() || links->size() > 4)
            return false;
        for (size_t i = 0; i < links->size(); ++i) {
            uint64_t link;
            if (!profile_number((*links)[i], link) || link > 0xFF)
                return false;
            // Each link takes three bytes, its value and then its bitmap, low byte first. Link
            // 0x60 with 0xDEB8 in first place gives 60 B8 DE at bytes 2 to 4. Links that are not
            // listed stay 0.
            e[2 + 3 * i] = static_cast<uint8_t>(link);
            uint16_t map = link ? static_cast<uint16_t>(irqs) : 0;
            e[3 + 3 * i] = static_cast<uint8_t>(map);
            e[4 + 3 * i] = static_cast<uint8_t>(map >> 8);
        }
    }
    // The four links end at byte 13. Byte 15 keeps the 0 from the initialiser.
    e[14] = static_cast<uint8_t>(slot);
    out.append(reinterpret_cast<const char *>(e), sizeof e);
    return true;
}

// A bad entry is reported on stderr and skipped while the others still load. A profile without a
// "pci" object gives the default SimPci, with present false.
SimPci load_pci(const json &profile) {
    SimPci pci;
    auto section = profile.find("pci");
    if (section == profile.end() || !section->is_object())
        return pci;
    pci.present = true;
    std::map<uint32_t, int> explicit_multi;
    if (auto functions = section->find("functions"); functions != section->end() && functions->is_array()) {
        for (const json &f : *functions) {
            uint32_t key;
            std::array<uint8_t, 256> cfg;
            int multi;
            // The first entry for an address wins; a later one with the same bdf is reported and
            // ignored.
            if (!pci_function(f, key, cfg, multi) || pci.functions.count(key)) {
                std::fprintf(stderr, "vsxsim: profile: pci function %s ignored\n", f.dump().substr(0, 80).c_str());
                continue;
            }
            pci.functions.emplace(key, cfg);
            explicit_multi[key] = multi;
        }
    }
    // A second pass, because whether a device has several functions is known only after the whole
    // list has been read.
    for (auto &[key, cfg] : pci.functions) {
        int multi = explicit_multi[key];
        if (multi < 0) {  // from the functions the device lists
            // Functions of one device differ only in the low three bits of the key. lower_bound
            // finds the first of them, and a neighbour with the same upper bits means there are
            // more: 0x78 and 0x79 both get the bit.
            auto first = pci.functions.lower_bound(key & ~7u);
            auto next = std::next(first);
            multi = next != pci.functions.end() && (next->first & ~7u) == (key & ~7u);
        }
        // The bit is only ever added. With "multifunction": false the header type byte stays as
        // the entry, including its "config" bytes, left it.
        if (multi)
            cfg[0x0E] |= 0x80;
    }
    if (auto routing = section->find("routing"); routing != section->end() && routing->is_array()) {
        // True for an empty array as well: the machine then has a routing table with no entries,
        // which is not the same as having none.
        pci.has_routing = true;
        for (const json &r : *routing) {
            // Checked before each entry is added, so the table stops at the limit and the rest is
            // dropped with one message.
            if (pci.routing.size() / 16 >= kMaxRoutingEntries) {
                std::fprintf(stderr, "vsxsim: profile: pci routing entries past %zu ignored\n", kMaxRoutingEntries);
                break;
            }
            if (!pci_route(r, pci.routing))
                std::fprintf(stderr, "vsxsim: profile: pci routing entry %s ignored\n", r.dump().substr(0, 80).c_str());
        }
    }
    return pci;
}

// Every live simulated platform, for the fork handlers.
std::mutex g_instances_mutex;
// Guarded by g_instances_mutex. The pointers own nothing: the constructor adds a platform and the
// destructor takes it out.
std::vector<class SimPlatform *> g_instances;

// Each request takes mu_, calls refresh and then answers from what apply stored. Results go back
// as with system calls, with the reason in errno. errno is set after the log line is written,
// since logging may change it.
class SimPlatform final : public Platform {
public:
    // loc_ is declared before state_ and so is initialised first; state_ reads its directory from
    // there. The profile is not read yet, the first request does that.
    explicit SimPlatform(SimLocation loc) : loc_(std::move(loc)), state_(loc_.state_dir) {
        std::lock_guard<std::mutex> g(g_instances_mutex);
        g_instances.push_back(this);
    }
    ~SimPlatform() override {
        {
            // Removed from the list first, so that a fork in another thread does not reach a
            // platform whose members are going away.
            std::lock_guard<std::mutex> g(g_instances_mutex);
            g_instances.erase(std::remove(g_instances.begin(), g_instances.end(), this), g_instances.end());
        }
        // Plain file descriptors have to be closed by hand; the devices are freed together with
        // the map.
        for (auto &[h, handle] : handles_)
            if (handle.real_fd >= 0)
                ::close(handle.real_fd);
    }

    // Fork handlers: the child must not inherit a lock that another thread
    // of the parent held.
    void fork_prepare() { mu_.lock(); }
    void fork_parent() { mu_.unlock(); }
    // The child starts with a newly built, unlocked mutex in the same place instead of unlocking
    // the one it inherited.
    void fork_child() { new (&mu_) std::recursive_mutex(); }

    std::string name() const override {
        // The function is const, but a changed profile can change the name, so the refresh has to
        // be able to write.
        auto *self = const_cast<SimPlatform *>(this);
        std::lock_guard<std::recursive_mutex> g(self->mu_);
        self->refresh();
        return "sim:" + profile_name_;
    }

    // Tries the device registry, then refuses what is left of /dev, /proc and /sys, and passes
    // only other paths on to the host. The result is a handle of this class, not a descriptor of
    // the process.
    int open(const char *path, int flags) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        // Null gives EFAULT and a path of PATH_MAX characters or more ENAMETOOLONG. Both return
        // before the request is logged.
        if (!path || std::strlen(path) >= PATH_MAX) {
            errno = path ? ENAMETOOLONG : EFAULT;
            return -1;
        }
        std::string p = path;
        int r = -1, e = 0;
        Handle handle;
        handle.path = p;
        // A factory that returns null makes the device absent (ENOENT); one that throws gives
        // ENODEV.
        if (SimDeviceFactory factory = find_sim_device(p)) {
            try {
                handle.device = factory(profile_);
                e = handle.device ? 0 : ENOENT;
                if (handle.device) {
                    const long refused =
                        call_device(handle, [&](SimContext &ctx) { return handle.device->open_check(ctx, flags); });
                    // 0 lets the open go on and a positive result is the errno to report. A
                    // negative one, which call_device also returns after an exception, becomes
                    // EIO.
                    e = refused > 0 ? static_cast<int>(refused) : refused < 0 ? EIO : 0;
                }
            } catch (const std::exception &ex) {
                log_request("open " + p + ": device refused the profile: " + ex.what());
                e = ENODEV;
            }
        } else if (p == "/dev" || starts_with(p, "/dev/") || starts_with(p, "/proc/") || starts_with(p, "/sys/")) {
            e = ENOENT;  // absent: never the real node
        } else {
            handle.real_fd = open_plain_file(p, flags);
            e = handle.real_fd >= 0 ? 0 : errno;
        }
        // Only a successful open uses up a number. After a refusal the device is destroyed with
        // the local handle.
        if (e == 0) {
            r = next_handle();
            handles_.emplace(r, std::move(handle));
        }
        log_request("open " + p + " = " + result_text(r, e));
        errno = e;
        return r;
    }

    // The entry is erased last, because on_close still runs on the device it owns. An exception
    // from on_close is logged by call_device and the close still returns 0.
    int close(int h) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        auto it = handles_.find(h);
        if (it == handles_.end()) {
            errno = EBADF;
            return -1;
        }
        if (it->second.real_fd >= 0)
            ::close(it->second.real_fd);
        if (it->second.device)
            call_device(it->second, [&](SimContext &ctx) {
                it->second.device->on_close(ctx);
                return 0L;
            });
        log_request("close " + it->second.path + " = 0");
        handles_.erase(it);
        return 0;
    }

    int ioctl(int h, unsigned long request, void *arg) override {
        // A unique_lock, because waiting_ioctl has to release it before the device runs.
        std::unique_lock<std::recursive_mutex> g(mu_);
        refresh();
        Handle *handle = find_handle(h);
        if (!handle)
            return -1;
        char req[32];
        std::snprintf(req, sizeof req, "0x%lx", request);
        // An ordinary file answers ENOTTY here; the request is not passed on to the real
        // descriptor.
        if (!handle->device) {
            log_request("ioctl " + handle->path + " " + req + " = -1 ENOTTY");
            errno = ENOTTY;
            return -1;
        }
        // The device itself decides which requests may wait. The path goes along by value, since
        // it is needed for the log after the lock is gone.
        if (handle->device->waits(request))
            return waiting_ioctl(g, handle->device.get(), handle->path, request, arg, req);
        long r = call_device(*handle, [&](SimContext &ctx) { return handle->device->ioctl(ctx, request, arg); });
        // Saved at once, because writing the log line may overwrite errno.
        int e = errno;
        log_request("ioctl " + handle->path + " " + req + " = " + result_text(r, e));
        errno = e;
        return static_cast<int>(r);
    }

    // A request that may wait: made without the process lock, on a copy of
    // the profile, so that other threads of the process (and a refresh of
    // the profile) go on meanwhile.
    int waiting_ioctl(std::unique_lock<std::recursive_mutex> &g, SimDevice *device, std::string path,
                      unsigned long request, void *arg, const char *req) {
        // Taken while the lock is still held; after the unlock another thread's refresh may
        // replace profile_.
        const json profile = profile_;
        g.unlock();
        // Built by hand because context() uses profile_ itself, which must not be read without the
        // lock. For the same reason call_device cannot be used, and its exception handling is
        // repeated below.
        SimContext ctx{profile, state_, [this](const std::string &line) { log_request(line); }};
        long r;
        try {
            errno = 0;
            r = device->ioctl(ctx, request, arg);
        } catch (const std::exception &ex) {
            log_request(path + ": device failed: " + ex.what());
            errno = EIO;
            r = -1;
        }
        const int e = errno;
        log_request("ioctl " + path + " " + req + " = " + result_text(r, e));
        errno = e;
        return static_cast<int>(r);
    }

    // Ordinary files go straight to the host's read and leave no log line. Device reads are logged
    // with the length asked for and the result.
    ssize_t read(int h, void *buf, size_t len) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        Handle *handle = find_handle(h);
        if (!handle)
            return -1;
        if (!handle->device)
            return ::read(handle->real_fd, buf, len);
        long r = call_device(*handle, [&](SimContext &ctx) { return handle->device->read(ctx, buf, len); });
        int e = errno;
        log_request("read " + handle->path + " " + std::to_string(len) + " = " + result_text(r, e));
        errno = e;
        return r;
    }

    // Works as read does: a plain file is really written, while a device gets the bytes through
    // its model and a log line.
    ssize_t write(int h, const void *buf, size_t len) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        Handle *handle = find_handle(h);
        if (!handle)
            return -1;
        if (!handle->device)
            return ::write(handle->real_fd, buf, len);
        long r = call_device(*handle, [&](SimContext &ctx) { return handle->device->write(ctx, buf, len); });
        int e = errno;
        log_request("write " + handle->path + " " + std::to_string(len) + " = " + result_text(r, e));
        errno = e;
        return r;
    }

    // Asks a registered handler first and then the profile's "files". A path known to neither
    // fails with ENOENT, even when the host has such a file.
    bool read_file(const char *path, std::string &out) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        out.clear();
        if (!path) {
            errno = EFAULT;
            return false;
        }
        std::string p = path;
        bool ok = false;
        int e = ENOENT;
        // Once a handler is found its answer is final: a failure does not fall through to "files"
        // below. It reports the reason in errno.
        if (SimFileHandler handler = find_sim_file(p)) {
            SimContext ctx = context();
            try {
                ok = handler(ctx, p, out);
                e = ok ? 0 : errno;
            } catch (const std::exception &ex) {
                log_request("read_file " + p + ": " + ex.what());
                e = EIO;
            }
        } else if (const json *text = member(profile_, "files", p)) {
            // A string is the whole text and an array its lines, with a newline added to each. An
            // entry of any other type counts as absent.
            if (text->is_string()) {
                out = text->get<std::string>();
                ok = true;
            } else if (text->is_array()) {  // lines
                ok = true;
                for (const json &line : *text)
                    if (line.is_string())
                        out += line.get<std::string>() + "\n";
            }
        }
        // A handler may have written part of the text before it failed; the caller gets an empty
        // string instead.
        if (!ok)
            out.clear();
        log_request("read_file " + p + " = " + (ok ? std::to_string(out.size()) + " bytes" : result_text(-1, e)));
        errno = e;
        return ok;
    }

    // Memory models are asked first, then the profile's regions. The read succeeds as a whole or
    // fails as a whole.
    int read_phys(uint64_t address, void *buf, size_t len) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        char where[64];
        std::snprintf(where, sizeof where, "read_phys 0x%llx %zu = ", static_cast<unsigned long long>(address), len);
        // The end is checked by subtraction, so that no sum can wrap. The test before it ensures
        // that address does not exceed the bound.
        if (!buf || len > kMaxPhysRead || address > kMaxPhysAddress || len > kMaxPhysAddress - address) {
            log_request(std::string(where) + "-1 EINVAL");
            errno = EINVAL;
            return -1;
        }
        if (!physical_memory_) {  // "physical_memory": false: /dev/mem cannot be opened
            log_request(std::string(where) + "-1 EACCES");
            errno = EACCES;
            return -1;
        }
        SimContext ctx = context();
        // The first model that returns true has answered the entire range. One that throws is
        // logged and the next is asked.
        for (const SimMemoryHandler &handler : sim_memory_handlers()) {
            try {
                if (handler(ctx, address, buf, len)) {
                    log_request(std::string(where) + "0");
                    return 0;
                }
            } catch (const std::exception &ex) {
                log_request(std::string(where) + "model failed: " + ex.what());
            }
        }
        // The profile's regions; a byte that none of them holds fails the read.
        std::vector<bool> covered(len, false);
        // Counts distinct bytes; covered keeps overlaps from counting twice. For 16 bytes at
        // 0x1000, regions of 12 bytes at 0x1000 and 8 at 0x1008 give 12 + 4 = 16. Where regions
        // overlap, the later one in the profile wins.
        size_t have = 0;
        auto *out = static_cast<unsigned char *>(buf);
        for (const Region &region : memory_) {
            // The part that the request and the region share. Without one, lo is not below hi and
            // the inner loop does not run.
            uint64_t lo = std::max(address, region.start);
            uint64_t hi = std::min<uint64_t>(address + len, region.start + region.bytes.size());
            for (uint64_t a = lo; a < hi; ++a) {
                size_t i = static_cast<size_t>(a - address);
                out[i] = static_cast<unsigned char>(region.bytes[static_cast<size_t>(a - region.start)]);
                if (!covered[i]) {
                    covered[i] = true;
                    ++have;
                }
            }
        }
        // One missing byte fails the read, though buf may already hold the others. A length of 0
        // succeeds.
        if (have != len) {
            log_request(std::string(where) + "-1 EIO");
            errno = EIO;
            return -1;
        }
        log_request(std::string(where) + "0");
        return 0;
    }

    // Bad arguments give EINVAL, a profile without a "pci" object ENOENT, and a function that is
    // not listed ENODEV. Successful reads and failures alike leave no log line.
    int pci_config_read(int bus, int device, int function, int offset, void *buf, size_t len) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        // Offset 256 passes only together with length 0, because 256 - offset bytes are left. A
        // null buf is accepted for that length too.
        if (bus < 0 || bus > 255 || device < 0 || device > 31 || function < 0 || function > 7 || offset < 0 ||
            offset > 256 || len > static_cast<size_t>(256 - offset) || (len > 0 && !buf)) {
            errno = EINVAL;
            return -1;
        }
        if (!pci_.present) {
            errno = ENOENT;
            return -1;
        }
        auto it = pci_.functions.find(static_cast<uint32_t>(bus << 8 | device << 3 | function));
        if (it == pci_.functions.end()) {
            errno = ENODEV;
            return -1;
        }
        if (len > 0)
            std::memcpy(buf, it->second.data() + offset, len);
        return 0;
    }

    // ENOENT means the profile has no "routing" array. An empty array succeeds with no bytes.
    int pci_routing_table(std::string &bytes) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        bytes.clear();
        if (!pci_.has_routing) {
            errno = ENOENT;
            return -1;
        }
        bytes = pci_.routing;
        return 0;
    }

    // Only reports whether access would be granted: inb and outb do not depend on an earlier iopl
    // or ioperm.
    int iopl(int level) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        int r = 0, e = 0;
        // The range is tested before the permission, so level 4 gives EINVAL even with
        // "port_access": false.
        if (level < 0 || level > 3)
            r = -1, e = EINVAL;
        else if (!port_access_)
            r = -1, e = EPERM;
        state_.append_log("ports", "iopl " + std::to_string(level) + " = " + result_text(r, e));
        errno = e;
        return r;
    }

    int ioperm(unsigned long from, unsigned long count, int turn_on) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        int r = 0, e = 0;
        // from is tested first, which keeps the subtraction from going below 0. From 0xFFFF a
        // count of 1 is the most that passes.
        if (from > 0xFFFF || count > 0x10000 - from)
            r = -1, e = EINVAL;
        else if (!port_access_)
            r = -1, e = EPERM;
        char line[96];
        std::snprintf(line, sizeof line, "ioperm 0x%lx %lu %d = ", from, count, turn_on);
        state_.append_log("ports", line + result_text(r, e));
        errno = e;
        return r;
    }

    // A port model that covers the port answers first, then the fixed value from "ports". A port
    // known to neither reads 0xFF, and so does one whose model throws.
    uint8_t inb(uint16_t port) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        if (SimPorts *model = port_model(port)) {
            SimContext ctx = context();
            try {
                return model->inb(ctx, port);
            } catch (const std::exception &ex) {
                state_.append_log("ports", "inb " + std::to_string(port) + ": model failed: " + ex.what());
                return 0xFF;
            }
        }
        auto it = ports_.find(port);
        return it == ports_.end() ? 0xFF : it->second;
    }

    // The value is not stored: a port without a model keeps reading what the profile gives it.
    void outb(uint8_t value, uint16_t port) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        char line[64];
        std::snprintf(line, sizeof line, "outb 0x%x 0x%02x", port, value);
        // Logged before the model runs, so the write is on record even when the model fails.
        state_.append_log("ports", line);
        if (SimPorts *model = port_model(port)) {
            SimContext ctx = context();
            try {
                model->outb(ctx, value, port);
            } catch (const std::exception &ex) {
                state_.append_log("ports", std::string(line) + ": model failed: " + ex.what());
            }
        }
    }

    // Sources in order: the profile's entry for the exact line, the model of the first program,
    // the silent success of a destructive command, the profile's entry for the program name. If
    // none answers, the status is 127, as a shell gives for an unknown command.
    int run_command(const std::string &command, std::string &output) override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        output.clear();
        // A command this long is not examined; its first 200 characters go into the log.
        if (command.size() > kMaxCommandBytes) {
            state_.append_log("commands", "refused -1 " + command.substr(0, 200) + "...");
            errno = E2BIG;
            return -1;
        }
        std::string line = trim(command);
        std::vector<std::string> programs = programs_of(line);
        // Models and entries by name go by the first program, while the destructive test looks at
        // every program in the line.
        std::string program = programs.empty() ? "" : programs.front();
        bool destructive = is_destructive(line);
        int status = 0;
        bool answered = false;
        const json *commands = member(profile_, "commands");
        // Comes before everything else, so a profile can script the output of one exact line, even
        // of a destructive one. The line is compared with outer blanks removed.
        if (commands && commands->is_object() && commands->contains(line))
            answered = profile_answer((*commands)[line], output, status);
        if (!answered && !program.empty()) {
            if (SimCommandHandler handler = find_sim_command(program)) {
                SimContext ctx = context();
                try {
                    answered = handler(ctx, line, output, status);
                } catch (const std::exception &ex) {
                    state_.append_log("commands", "model of " + program + " failed: " + ex.what());
                }
            }
        }
        // Placed before the look-up by name: with an entry "reboot", the line "reboot" gets that
        // entry above, but "reboot -f" ends here with status 0 and no output. Text left by a model
        // that declined is cleared.
        if (!answered && destructive) {
            output.clear();
            status = 0;
            answered = true;
        }
        if (!answered && commands && commands->is_object() && !program.empty() && commands->contains(program))
            answered = profile_answer((*commands)[program], output, status);
        // A destructive command keeps that label in the log even when the profile or a model
        // answered it.
        const char *kind = destructive ? "destructive" : answered ? "answered" : "unsimulated";
        if (!answered) {
            output = "not simulated: " + line + "\n";
            status = 127;
        }
        state_.append_log("commands", std::string(kind) + " " + std::to_string(status) + " " + line);
        return status;
    }

    unsigned sleep(unsigned seconds) override {
        double scale;
        {
            // The lock covers only the reading of the scale. Holding it through the sleep would
            // stop the other threads' requests.
            std::lock_guard<std::recursive_mutex> g(mu_);
            refresh();
            scale = sleep_scale_;
        }
        // 5 seconds at scale 0.25 make 1.25, which is tv_sec 1 and tv_nsec 250000000. At scale 0
        // the call returns without sleeping.
        double wanted = seconds * scale;
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(wanted);
        ts.tv_nsec = static_cast<long>((wanted - static_cast<double>(ts.tv_sec)) * 1e9);
        struct timespec rest {};
        if (ts.tv_sec == 0 && ts.tv_nsec == 0)
            return 0;
        if (::nanosleep(&ts, &rest) == 0)
            return 0;
        // Interrupted: what is left, in the caller's unscaled seconds.
        double left = (static_cast<double>(rest.tv_sec) + rest.tv_nsec / 1e9) / (scale > 0 ? scale : 1);
        // Rounded up, so 0.3 s left at scale 0.25 is 1.2 and reports 2. The minimum keeps the
        // rounding from returning more than was asked for.
        return std::min(seconds, static_cast<unsigned>(std::ceil(left)));
    }

    // The host's clock moved by "clock_offset" seconds; it keeps running at normal speed whatever
    // the sleep scale is.
    std::time_t time() override {
        std::lock_guard<std::recursive_mutex> g(mu_);
        refresh();
        return ::time(nullptr) + clock_offset_;
    }

private:
    // After a successful open either device is set, or real_fd holds a host descriptor and device
    // is null. Requests tell the two kinds apart by device.
    struct Handle {
        std::string path;
        std::unique_ptr<SimDevice> device;
        int real_fd = -1;
    };
    struct Region {
        uint64_t start;
        std::string bytes;
    };

    // Unlike json_member, this returns a pointer to a null member as well, so callers check the
    // type before using the value.
    static const json *member(const json &doc, const std::string &key) {
        if (!doc.is_object())
            return nullptr;
        auto it = doc.find(key);
        return it == doc.end() ? nullptr : &*it;
    }
    static const json *member(const json &doc, const std::string &key, const std::string &sub) {
        const json *outer = member(doc, key);
        return outer ? member(*outer, sub) : nullptr;
    }

    // A string is the output with status 0; an object may give "output" and "status". Any other
    // type is no answer, and run_command goes on to its next source.
    static bool profile_answer(const json &answer, std::string &output, int &status) {
        if (answer.is_string()) {
            output = answer.get<std::string>();
            status = 0;
            return true;
        }
        if (!answer.is_object())
            return false;
        const json *out = member(answer, "output");
        output = out && out->is_string() ? out->get<std::string>() : "";
        const json *st = member(answer, "status");
        // Held within -1 to 255: a status of 300 becomes 255, and anything but an integer becomes
        // 0.
        status = st && st->is_number_integer() ? static_cast<int>(std::clamp<int64_t>(st->get<int64_t>(), -1, 255)) : 0;
        return true;
    }

    // Made anew for each call, after refresh, so that a model works with the current profile.
    SimContext context() {
        return SimContext{profile_, state_, [this](const std::string &line) { log_request(line); }};
    }

    void log_request(const std::string &line) { state_.append_log("requests", line); }

    // Numbers count upwards from 1000 and one that is still open is passed over, so a closed
    // number is not handed out again at once.
    int next_handle() {
        // Well above the descriptors a process has, so a handle is never
        // mistaken for one.
        while (handles_.count(next_handle_) || next_handle_ < 1000)
            next_handle_ = next_handle_ < 1000 || next_handle_ == INT_MAX ? 1000 : next_handle_ + 1;
        return next_handle_++;
    }

    // On failure errno is already EBADF and the caller just returns -1. The pointer stays valid
    // until that handle is erased, since a map does not move its entries when others are added.
    Handle *find_handle(int h) {
        auto it = handles_.find(h);
        if (it == handles_.end()) {
            errno = EBADF;
            return nullptr;
        }
        return &it->second;
    }

    template <typename Fn>
    long call_device(Handle &handle, Fn fn) {
        // Runs one device call. errno starts at 0, so what is found there afterwards comes from
        // the call. An exception is logged and becomes -1 with EIO, so it does not reach the
        // caller of the platform.
        SimContext ctx = context();
        try {
            errno = 0;
            return fn(ctx);
        } catch (const std::exception &ex) {
            log_request(handle.path + ": device failed: " + ex.what());
            errno = EIO;
            return -1;
        }
    }

    // An ordinary file outside /dev, /proc and /sys; never a device node,
    // whatever link or name leads to it.
    static int open_plain_file(const std::string &path, int flags) {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a peer, and O_NOCTTY keeps a
        // terminal from becoming the controlling one. The mode matters only when flags create the
        // file.
        int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
        if (fd < 0)
            return -1;
        struct stat st {};
        // Tested on the open descriptor and not on the path, so the answer is about the very file
        // that was opened. Anything but a regular file or a directory is closed again and reported
        // as absent.
        if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            ::close(fd);
            errno = ENOENT;
            return -1;
        }
        // The flag was needed for the open alone; it is removed unless the caller asked for it.
        if (!(flags & O_NONBLOCK))
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }

    // Re-reads the profile when its file changed; a profile that vanished or
    // does not parse leaves the last good one in place.
    void refresh() {
        // The caller holds mu_. An unchanged profile costs one stat per request.
        std::optional<FileKey> key = key_of(loc_.profile_path);
        // Until a profile has loaded, a matching key is not enough and the file is tried again on
        // each request.
        if (loaded_ && key == key_)
            return;
        if (!key) {
            // The warning is printed once and an empty profile is applied. loaded_ stays false, so
            // the file is picked up when it appears.
            if (!loaded_ && !warned_missing_) {
                std::fprintf(stderr, "vsxsim: profile %s: %s\n", loc_.profile_path.c_str(), std::strerror(errno));
                warned_missing_ = true;
                apply(json::object());
            }
            return;
        }
        // Stored before the file is read, so a change during the read is noticed by the next
        // request. Once a profile has loaded, a broken version is reported once and not read again
        // until the file changes.
        key_ = key;
        std::string text;
        if (!read_whole_file(loc_.profile_path, text, kMaxProfileBytes)) {
            std::fprintf(stderr, "vsxsim: cannot read profile %s: %s\n", loc_.profile_path.c_str(), std::strerror(errno));
            if (!loaded_)
                apply(json::object());
            return;
        }
        // No callback and no exceptions; the last argument lets the profile contain comments.
        json doc = json::parse(text, nullptr, false, true);
        if (doc.is_discarded() || !doc.is_object()) {
            std::fprintf(stderr, "vsxsim: profile %s is not a JSON object; %s\n", loc_.profile_path.c_str(),
                         loaded_ ? "keeping the previous one" : "starting empty");
            if (!loaded_)
                apply(json::object());
            return;
        }
        apply(std::move(doc));
        loaded_ = true;
    }

    // Every setting goes back to its default before its member is looked up, so deleting a member
    // from the profile undoes its effect. Port models are not rebuilt here.
    void apply(json doc) {
        profile_ = std::move(doc);
        const json *name = member(profile_, "name");
        profile_name_ = name && name->is_string() ? name->get<std::string>() : loc_.name;

        sleep_scale_ = 1.0;
        if (const json *s = member(profile_, "sleep_scale"); s && s->is_number()) {
            double v = s->get<double>();
            // A profile can shorten sleeps down to nothing but cannot lengthen them.
            sleep_scale_ = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0;
        }
        clock_offset_ = 0;
        if (const json *c = member(profile_, "clock_offset"); c && c->is_number()) {
            double v = c->get<double>();
            // Clamped before the cast, since converting a double that time_t cannot hold is
            // undefined.
            clock_offset_ = std::isfinite(v) ? static_cast<std::time_t>(std::clamp(v, -kMaxClockOffset, kMaxClockOffset)) : 0;
        }
        port_access_ = true;
        if (const json *a = member(profile_, "port_access"); a && a->is_boolean())
            port_access_ = a->get<bool>();
        physical_memory_ = true;
        if (const json *m = member(profile_, "physical_memory"); m && m->is_boolean())
            physical_memory_ = m->get<bool>();

        ports_.clear();
        if (const json *ports = member(profile_, "ports"); ports && ports->is_object()) {
            for (auto it = ports->begin(); it != ports->end(); ++it) {
                uint64_t port, value;
                // Keys of a JSON object are strings; wrapping one in a json value lets
                // profile_number read "0x3F8" and "1016" alike. A bad entry is reported and the
                // rest still load.
                if (!profile_number(json(it.key()), port) || port > 0xFFFF || !profile_number(it.value(), value) ||
                    value > 0xFF) {
                    std::fprintf(stderr, "vsxsim: profile: port entry \"%s\" ignored\n", it.key().c_str());
                    continue;
                }
                ports_[static_cast<uint16_t>(port)] = static_cast<uint8_t>(value);
            }
        }
        // Both read profile_, so they come after it has been replaced.
        load_memory();
        pci_ = load_pci(profile_);
    }

    // "memory": [{"address": A, "hex": "..."} | {"address": A, "text": "..."}
    //            | {"address": A, "file": F, "offset": O, "length": L}]
    void load_memory() {
        memory_.clear();
        const json *regions = member(profile_, "memory");
        if (!regions || !regions->is_array())
            return;
        // Counts accepted regions only; a region that is turned away takes nothing from the limit.
        size_t total = 0;
        for (const json &r : *regions) {
            uint64_t address;
            const json *a = member(r, "address");
            if (!a || !profile_number(*a, address) || address > kMaxPhysAddress) {
                std::fprintf(stderr, "vsxsim: profile: memory region without a valid address ignored\n");
                continue;
            }
            Region region{address, {}};
            // The first of "hex", "text" and "file" that holds a string is used. With none of them
            // ok stays false and the region is ignored.
            bool ok = false;
            if (const json *hex = member(r, "hex"); hex && hex->is_string()) {
                ok = sim_decode_hex(hex->get<std::string>(), region.bytes, kMaxRegionBytes);
            } else if (const json *text = member(r, "text"); text && text->is_string()) {
                region.bytes = text->get<std::string>();
                ok = region.bytes.size() <= kMaxRegionBytes;
            } else if (const json *file = member(r, "file"); file && file->is_string()) {
                ok = load_region_file(r, file->get<std::string>(), region.bytes);
            }
            // The region has to end at or below kMaxPhysAddress, and together with those before it
            // stay within kMaxMemoryBytes.
            if (!ok || region.bytes.size() > kMaxPhysAddress - address || total + region.bytes.size() > kMaxMemoryBytes) {
                std::fprintf(stderr, "vsxsim: profile: memory region at 0x%llx ignored\n",
                             static_cast<unsigned long long>(address));
                continue;
            }
            total += region.bytes.size();
            memory_.push_back(std::move(region));
        }
    }

    // A relative name is taken from the directory of the profile, not from the working directory,
    // so a profile and its images can be moved together.
    bool load_region_file(const json &r, const std::string &name, std::string &bytes) {
        std::string path = name.empty() || name[0] == '/' ? name : dirname_of(loc_.profile_path) + "/" + name;
        // Without a "length" the file is read to its end, but no further than kMaxRegionBytes; a
        // longer one is cut there.
        uint64_t offset = 0, length = kMaxRegionBytes;
        if (const json *o = member(r, "offset"); o && !profile_number(*o, offset))
            return false;
        if (const json *l = member(r, "length"); l && (!profile_number(*l, length) || length > kMaxRegionBytes))
            return false;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        // An offset equal to the size is accepted and gives an empty region; one beyond it fails.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || offset > static_cast<uint64_t>(st.st_size)) {
            ::close(fd);
            return false;
        }
        // Cut to what the file holds: 100 bytes with offset 40 and length 80 give 60.
        length = std::min<uint64_t>(length, static_cast<uint64_t>(st.st_size) - offset);
        bytes.resize(static_cast<size_t>(length));
        size_t got = 0;
        // pread may return less than asked, so it is repeated from where it stopped, also after a
        // signal. At an error or the end of the file the bytes read so far are kept.
        while (got < bytes.size()) {
            ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        bytes.resize(got);
        return true;
    }

    // Models are made on the first port access, from the profile of that moment, and then kept
    // with whatever state they hold. Later changes of the profile reach them through the context
    // of each call.
    SimPorts *port_model(uint16_t port) {
        if (!port_models_made_) {
            // Set before the factories run, so one that throws is not tried again. Its range keeps
            // a null model, and the ports in it are answered from "ports".
            port_models_made_ = true;
            for (SimPortsRange &range : sim_port_ranges()) {
                std::unique_ptr<SimPorts> model;
                try {
                    model = range.factory(profile_);
                } catch (const std::exception &ex) {
                    std::fprintf(stderr, "vsxsim: port model at 0x%x: %s\n", range.first, ex.what());
                }
                port_models_.push_back({range.first, range.count, std::move(model)});
            }
        }
        // The first range that covers the port wins. port >= m.first is tested first, so the
        // difference is not negative: first 0x3F8 with count 8 covers up to 0x3FF.
        for (PortModel &m : port_models_)
            if (m.model && port >= m.first && static_cast<uint32_t>(port - m.first) < m.count)
                return m.model.get();
        return nullptr;
    }

    SimLocation loc_;
    SimState state_;
    // Guards the members declared after it. state_ is also used without it, by waiting_ioctl. It
    // is recursive, so a thread that holds it can enter another request.
    std::recursive_mutex mu_;

    bool loaded_ = false, warned_missing_ = false;
    // The version of the file last looked at, which may be one that failed to load.
    std::optional<FileKey> key_;
    json profile_ = json::object();
    std::string profile_name_;
    double sleep_scale_ = 1.0;
    std::time_t clock_offset_ = 0;
    bool port_access_ = true;
    bool physical_memory_ = true;
    std::map<uint16_t, uint8_t> ports_;
    std::vector<Region> memory_;
    SimPci pci_;

    struct PortModel {
        uint16_t first;
        uint32_t count;
        std::unique_ptr<SimPorts> model;
    };
    bool port_models_made_ = false;
    std::vector<PortModel> port_models_;

    std::map<int, Handle> handles_;
    int next_handle_ = 1000;
};

// Handlers of pthread_atfork stay for the life of the process, so they are registered once and go
// through g_instances instead of belonging to one platform.
void install_fork_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Platforms first, then the state lock: the order requests take them.
        ::pthread_atfork(
            [] {
                // Held from here until the handler after the fork, so the same platforms are
                // locked and released and none is added or removed in between.
                g_instances_mutex.lock();
                for (SimPlatform *p : g_instances)
                    p->fork_prepare();
                state_lock_fork(0);
            },
            [] {
                // The parent releases in the reverse order: the state lock, the platforms, then
                // the list.
                state_lock_fork(1);
                for (SimPlatform *p : g_instances)
                    p->fork_parent();
                g_instances_mutex.unlock();
            },
            [] {
                state_lock_fork(2);
                for (SimPlatform *p : g_instances)
                    p->fork_child();
                // Rebuilt last in the child, once the platforms have been gone through, so that
                // new platforms can be added there.
                new (&g_instances_mutex) std::mutex();
            });
    });
}

}  // namespace

const char *bundled_profile_dir() {
    return VSX_SIM_PROFILE_DIR;
}

// A choice with a slash or ending in ".json" is a path: "cfg/a.json" gets the name "a" and the
// state directory "cfg/a.json.state". Any other is a bundled name: "a" means a.json in the profile
// directory, with its state in /tmp/vsxsim/a.
SimLocation locate_profile(const std::string &choice) {
    SimLocation loc;
    bool is_path = choice.find('/') != std::string::npos ||
                   (choice.size() >= 5 && choice.compare(choice.size() - 5, 5, ".json") == 0);
    if (is_path) {
        loc.profile_path = choice;
        std::string base = base_name(choice);
        // More than five characters, so a file called just ".json" keeps its name instead of
        // getting an empty one.
        loc.name = base.size() > 5 && base.compare(base.size() - 5, 5, ".json") == 0 ? base.substr(0, base.size() - 5) : base;
        loc.state_dir = choice + ".state";
    } else {
        loc.profile_path = std::string(bundled_profile_dir()) + "/" + choice + ".json";
        loc.name = choice;
        loc.state_dir = "/tmp/vsxsim/" + choice;
    }
    const char *state = std::getenv("VSX_SIM_STATE");
    // Replaces the directory for both kinds of choice. An empty variable counts as not set.
    if (state && *state)
        loc.state_dir = state;
    return loc;
}

std::unique_ptr<Platform> make_sim_platform(const std::string &choice) {
    // Installed before the platform exists, so there is no instance that a fork could miss. New
    // state directories are open to the owner alone.
    install_fork_handlers();
    SimLocation loc = locate_profile(choice);
    make_dirs(loc.state_dir, 0700);
    return std::make_unique<SimPlatform>(std::move(loc));
}

}  // namespace vsx::sim
