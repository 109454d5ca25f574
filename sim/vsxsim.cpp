// vsxsim: looks at and changes the simulated server of a run.
//
//   vsxsim [-p PROFILE] show              profile, state directory, state.json
//   vsxsim [-p PROFILE] set KEY VALUE     changes the profile (board.present false)
//   vsxsim [-p PROFILE] inject KEY VALUE  changes state.json (board.busy 5)
//   vsxsim [-p PROFILE] log NAME          prints a log: requests, commands, ports, board...
//   vsxsim [-p PROFILE] reset             empties the state directory
//   vsxsim [-p PROFILE] board-packet [-s SEQ] [-l LENGTH] [-n COUNT] HEX
//                                         a packet the remote management
//                                         board sends the host (its SNMP
//                                         message in hex), for TQM_GETPKT;
//                                         -l overrides its length word, -n
//                                         queues COUNT of them, sequences
//                                         counting up
//
// PROFILE is a path or a bundled profile's name, by default $VSX_SIM; the
// state directory is $VSX_SIM_STATE when set. VALUE is JSON when it parses,
// else a string.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_internal.h"
#include "sim_platform.h"

using nlohmann::json;
using namespace vsx::sim;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: vsxsim [-p PROFILE] show\n"
                 "       vsxsim [-p PROFILE] set KEY VALUE\n"
                 "       vsxsim [-p PROFILE] inject KEY VALUE\n"
                 "       vsxsim [-p PROFILE] log requests|commands|ports|board|NAME\n"
                 "       vsxsim [-p PROFILE] reset\n"
                 "       vsxsim [-p PROFILE] board-packet [-s SEQ] [-l LENGTH] [-n COUNT] HEX\n"
                 "PROFILE: a profile path or bundled name (default $VSX_SIM); state in $VSX_SIM_STATE if set\n");
    return 2;
}

bool load_profile(const std::string &path, json &doc) {
    std::string text;
    if (!read_whole_file(path, text, 64 << 20)) {
        std::fprintf(stderr, "vsxsim: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    doc = json::parse(text, nullptr, false, true);
    if (doc.is_discarded() || !doc.is_object()) {
        std::fprintf(stderr, "vsxsim: %s is not a JSON object\n", path.c_str());
        return false;
    }
    return true;
}

// Written beside and renamed into place, so that a reader sees the old or
// the new profile, and the new file (a new inode) is always seen as changed.
bool save_profile(const std::string &path, const json &doc) {
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    struct stat st {};
    mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    std::string text = doc.dump(2) + "\n";
    bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::fprintf(stderr, "vsxsim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(tmp.c_str());
    }
    return ok;
}

int show(const SimLocation &loc) {
    json profile;
    std::string name = loc.name;
    bool have = load_profile(loc.profile_path, profile);
    if (have && profile.contains("name") && profile["name"].is_string())
        name = profile["name"].get<std::string>();
    std::printf("profile: %s (%s)\n", name.c_str(), loc.profile_path.c_str());
    std::printf("state:   %s\n", loc.state_dir.c_str());
    std::printf("nodes:\n");
    for (const std::string &path : sim_device_paths()) {
        bool present = false;
        if (have) {
            try {
                present = find_sim_device(path)(profile) != nullptr;
            } catch (const std::exception &) {
            }
        }
        std::printf("  %s %s\n", path.c_str(), present ? "present" : "absent");
    }
    SimState state(loc.state_dir);
    std::printf("state.json:\n%s\n", state.read().dump(2).c_str());
    return 0;
}

int set_profile(const SimLocation &loc, const std::string &key, const std::string &value) {
    json doc;
    if (!load_profile(loc.profile_path, doc))
        return 1;
    std::string error;
    if (!set_dotted(doc, key, parse_value(value), error)) {
        std::fprintf(stderr, "vsxsim: %s\n", error.c_str());
        return 1;
    }
    return save_profile(loc.profile_path, doc) ? 0 : 1;
}

int inject(const SimLocation &loc, const std::string &key, const std::string &value) {
    SimState state(loc.state_dir);
    std::string error;
    bool ok = true;
    state.update([&](json &doc) { ok = set_dotted(doc, key, parse_value(value), error); });
    if (!ok) {
        std::fprintf(stderr, "vsxsim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int print_log(const SimLocation &loc, const std::string &name) {
    if (name.empty() || name.size() > 40 || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-") != std::string::npos) {
        std::fprintf(stderr, "vsxsim: bad log name \"%s\"\n", name.c_str());
        return 2;
    }
    std::string text;
    std::string path = loc.state_dir + "/" + name + ".log";
    if (!read_whole_file(path, text, 1ll << 40)) {
        if (errno == ENOENT)
            return 0;  // nothing logged yet
        std::fprintf(stderr, "vsxsim: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *ftw) {
    if (ftw->level == 0)
        return 0;  // the directory itself stays
    if (::remove(path) != 0)
        std::fprintf(stderr, "vsxsim: cannot remove %s: %s\n", path, std::strerror(errno));
    return 0;
}

int reset(const SimLocation &loc) {
    struct stat st {};
    if (::lstat(loc.state_dir.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "vsxsim: %s is not a directory\n", loc.state_dir.c_str());
        return 1;
    }
    ::nftw(loc.state_dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}

// Queues a packet of the board: {seq, message, length} at the end of the
// state's board.inbox. Without -s the sequence counts on from the last one.
int board_packet(const SimLocation &loc, int argc, char **argv, int i) {
    long seq = -1, length = -1, copies = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        char *end = nullptr;
        const long v = std::strtol(argv[i + 1], &end, 0);
        if (!end || *end != '\0' || v < 0 || v > 0xFFFF)
            return usage();
        if (std::strcmp(argv[i], "-s") == 0)
            seq = v;
        else if (std::strcmp(argv[i], "-l") == 0)
            length = v;
        else if (std::strcmp(argv[i], "-n") == 0 && v >= 1 && v <= 10000)
            copies = v;
        else
            return usage();
    }
    if (i + 1 != argc)
        return usage();
    std::string bytes;
    if (!sim_decode_hex(argv[i], bytes, 4096)) {
        std::fprintf(stderr, "vsxsim: the message must be at most 4096 bytes of hex\n");
        return 1;
    }
    SimState state(loc.state_dir);
    state.update([&](json &doc) {
        if (!doc.is_object())
            doc = json::object();
        json &board = doc["board"];
        if (!board.is_object())
            board = json::object();
        if (seq < 0)
            seq = (board.value("packet_seq", 0L) + 1) & 0xFFFF;
        json &inbox = board["inbox"];
        if (!inbox.is_array())
            inbox = json::array();
        for (long n = 0; n < copies; ++n) {
            json entry = {{"seq", (seq + n) & 0xFFFF}, {"message", sim_encode_hex(bytes.data(), bytes.size())}};
            if (length >= 0)
                entry["length"] = length;
            inbox.push_back(entry);
        }
        board["packet_seq"] = (seq + copies - 1) & 0xFFFF;
    });
    std::printf("%ld\n", seq);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string choice;
    if (const char *env = std::getenv("VSX_SIM"))
        choice = env;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "-p") == 0) {
        choice = argv[i + 1];
        i += 2;
    }
    if (i >= argc)
        return usage();
    if (choice.empty()) {
        std::fprintf(stderr, "vsxsim: no profile: give -p PROFILE or set VSX_SIM\n");
        return 2;
    }
    SimLocation loc = locate_profile(choice);
    std::string cmd = argv[i++];
    int rest = argc - i;
    if (cmd == "show" && rest == 0)
        return show(loc);
    if (cmd == "set" && rest == 2)
        return set_profile(loc, argv[i], argv[i + 1]);
    if (cmd == "inject" && rest == 2)
        return inject(loc, argv[i], argv[i + 1]);
    if (cmd == "log" && rest == 1)
        return print_log(loc, argv[i]);
    if (cmd == "reset" && rest == 0)
        return reset(loc);
    if (cmd == "board-packet" && rest >= 1)
        return board_packet(loc, argc, argv, i);
    return usage();
}
