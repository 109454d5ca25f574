// The simulated server: profiles, nodes, commands, memory, ports, state.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform.h"
#include "sim_device.h"
#include "sim_internal.h"
#include "sim_platform.h"
#include "sim_scratch.h"

using nlohmann::json;

namespace {

// A request of the test device: a 32-bit buffer address and length, as the
// health driver's blocks carry them.
struct FillRequest {
    uint32_t address;
    uint32_t length;
};
constexpr unsigned long kFill = 0x7601;

// Writes 'a', 'b', 'c'... through the address once low_range_ok allows it.
class FillDevice : public vsx::sim::SimDevice {
public:
    // Fails as a driver does, with -1 and errno set; the platform's request log then shows that
    // errno by name.
    int ioctl(vsx::sim::SimContext &ctx, unsigned long request, void *arg) override {
        if (request != kFill) {
            errno = EINVAL;
            return -1;
        }
        auto *req = static_cast<FillRequest *>(arg);
        // The address comes from the caller's block, so it is checked before low_ptr turns it into
        // a pointer to write through.
        if (!vsx::low_range_ok(req->address, req->length)) {
            errno = EFAULT;
            return -1;
        }
        auto *out = static_cast<char *>(vsx::low_ptr(req->address));
        for (uint32_t i = 0; i < req->length; ++i)
            out[i] = static_cast<char>('a' + i % 26);
        // Reached only by a successful fill, so the count in the shared state leaves out refused
        // requests.
        ctx.state.update([](json &s) { s["fills"] = s.value("fills", 0) + 1; });
        return 0;
    }
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool ends_with(const std::string &s, const std::string &tail) {
    // The size test comes first because the subtraction would wrap around if the tail were longer
    // than the string.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A temporary profile and state directory for each test.
class SimTest : public SimScratchTest {
protected:
    void SetUp() override {
        SimScratchTest::SetUp();
        // The factory sees the profile and may return null, in which case opening the node fails
        // with ENOENT as if it were not there.
        vsx::sim::register_sim_device("/dev/vsxtest/fill", [](const json &profile) {
            return profile.value("fill_device", false) ? std::make_unique<FillDevice>() : nullptr;
        });
        // A command's value is either its output, with status 0, or an object whose output and
        // status may each be left out: mount then ends with 0 and grep prints nothing. A file is
        // either its whole text or a list of lines, each of which gets a newline when read.
        profile_ = {
            {"name", "testbox"},
            {"sleep_scale", 0.01},
            {"fill_device", true},
            {"commands",
             {{"uname -r", "2.4.18-test\n"},
              {"uname", "Linux\n"},
              {"lspci", {{"output", "00:00.0 Host bridge\n"}, {"status", 0}}},
              {"grep -q vdnasrd /tmp/none", {{"status", 1}}},
              {"mount", {{"output", "/dev/sda1 on / type ext3 (rw)\n"}}}}},
            {"files", {{"/proc/vdnpci", {"Bus Dev Fn", "0 1f 0 8086 2410 0 1"}}, {"/proc/meminfo", "MemTotal: 1 kB\n"}}},
        };
        start();
    }

    std::vector<std::string> log(const char *name) { return lines_of(slurp(state_dir_ + "/" + name + ".log")); }
    // Only the end of a record is compared, because the text before it, such as the process id in
    // brackets, differs from run to run.
    bool logged(const char *name, const std::string &tail) {
        for (const std::string &line : log(name))
            if (ends_with(line, tail))
                return true;
        return false;
    }
};

TEST_F(SimTest, CommandsAreAnsweredOrRecordedButNeverRun) {
    std::string marker = dir_ + "/touched";
    // Destructive programs are recognised behind a path, after a semicolon or pipe, and inside a
    // quoted su command. An answer in the profile still wins over the empty default: plain mount
    // prints its table, while mount with arguments matches no exact key and gets status 0 with no
    // output. Both are logged as destructive.
    struct Case {
        std::string command;
        int status;
        std::string output;
        const char *kind;
    } cases[] = {
        {"reboot", 0, "", "destructive"},
        {"/sbin/init 6", 0, "", "destructive"},
        {"wall msg", 0, "", "destructive"},
        {"mount /dev/x /mnt", 0, "", "destructive"},
        {"umount /CFmnt", 0, "", "destructive"},
        {"sync; /sbin/shutdown -r now", 0, "", "destructive"},
        {"/bin/su root -c '/sbin/halt'", 0, "", "destructive"},
        {"echo x | telinit q", 0, "", "destructive"},
        // Answered exactly, then by the program's base name.
        {"mount", 0, "/dev/sda1 on / type ext3 (rw)\n", "destructive"},
        {"uname -r", 0, "2.4.18-test\n", "answered"},
        {"/bin/uname -s", 0, "Linux\n", "answered"},
        {"lspci -n", 0, "00:00.0 Host bridge\n", "answered"},
        {"grep -q vdnasrd /tmp/none", 1, "", "answered"},
        // Not destructive, but not simulated either: still not run.
        {"touch " + marker, 127, "not simulated: touch " + marker + "\n", "unsimulated"},
        {"sh -c 'touch " + marker + "'", 127, "not simulated: sh -c 'touch " + marker + "'\n", "unsimulated"},
    };
    for (const Case &c : cases) {
        // The old text must be replaced even when the command's output is empty.
        std::string out = "stale";
        EXPECT_EQ(sim_->run_command(c.command, out), c.status) << c.command;
        EXPECT_EQ(out, c.output) << c.command;
        EXPECT_TRUE(logged("commands", std::string(c.kind) + " " + std::to_string(c.status) + " " + c.command))
            << c.command;
    }
    // The two touch commands would have created the marker, so its absence shows that neither
    // reached a shell.
    struct stat st {};
    EXPECT_NE(::stat(marker.c_str(), &st), 0) << "a command ran";
}

TEST_F(SimTest, NodesAndFilesComeOnlyFromTheSimulation) {
    // Absent: unregistered, real but not simulated, or left out by the profile.
    for (const char *path : {"/dev/vdnhealth/ccsm", "/dev/null", "/dev/mem", "/proc/vdnpci", "/sys/class"}) {
        errno = 0;
        // The profile does list /proc/vdnpci, yet open refuses it; its text is reached through
        // read_file below.
        EXPECT_EQ(sim_->open(path, O_RDONLY), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
        EXPECT_TRUE(logged("requests", std::string("open ") + path + " = -1 ENOENT")) << path;
    }
    int h = sim_->open("/dev/vsxtest/fill", O_RDWR);
    ASSERT_GE(h, 0);
    EXPECT_EQ(sim_->close(h), 0);
    // The first close ended the handle, so a second one has to fail.
    EXPECT_EQ(sim_->close(h), -1);

    std::string text;
    ASSERT_TRUE(sim_->read_file("/proc/meminfo", text));
    EXPECT_EQ(text, "MemTotal: 1 kB\n");
    ASSERT_TRUE(sim_->read_file("/proc/vdnpci", text));
    EXPECT_EQ(text, "Bus Dev Fn\n0 1f 0 8086 2410 0 1\n");
    errno = 0;
    EXPECT_FALSE(sim_->read_file("/proc/cpuinfo", text));  // real, but not in the profile
    EXPECT_EQ(errno, ENOENT);

    // An ordinary file is opened for real; a device node under another name is not.
    std::string plain = dir_ + "/plain";
    // The temporary stream is closed at the end of this statement, so the data is in the file
    // before it is opened below.
    std::ofstream(plain) << "data";
    h = sim_->open(plain.c_str(), O_RDONLY);
    ASSERT_GE(h, 0);
    // The zeroed buffer supplies the NUL after the 4 bytes read, which EXPECT_STREQ needs.
    char buf[8] = {};
    EXPECT_EQ(sim_->read(h, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "data");
    EXPECT_EQ(sim_->ioctl(h, kFill, nullptr), -1);
    EXPECT_EQ(sim_->close(h), 0);
    // The link's own path looks like an ordinary file's, so the refusal has to rest on what the
    // path leads to.
    std::string link = dir_ + "/null-link";
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    EXPECT_EQ(sim_->open(link.c_str(), O_RDONLY), -1);
}

TEST_F(SimTest, DeviceReachesLowMemoryThroughThe32BitAddress) {
    int h = sim_->open("/dev/vsxtest/fill", O_RDWR);
    ASSERT_GE(h, 0);
    auto *buf = static_cast<char *>(vsx::low_alloc(64));
    ASSERT_NE(buf, nullptr);

    // 30 of the 64 bytes are filled, so the letters run from a to z and start again with abcd. The
    // byte after them is still the zero that low_alloc left there.
    FillRequest req{vsx::low_addr(buf), 30};
    ASSERT_EQ(sim_->ioctl(h, kFill, &req), 0);
    EXPECT_EQ(std::string(buf, 30), "abcdefghijklmnopqrstuvwxyzabcd");
    EXPECT_EQ(buf[30], 0);
    EXPECT_TRUE(logged("requests", "ioctl /dev/vsxtest/fill 0x7601 = 0"));

    // Past the allocation's end, and outside any allocation: refused.
    FillRequest past{vsx::low_addr(buf) + 60, 8};
    // The request above starts inside the block, but 60 + 8 = 68 passes its 64 bytes; this one
    // names an address that was never allocated.
    FillRequest stray{0x10000, 4};
    for (FillRequest *r : {&past, &stray}) {
        errno = 0;
        EXPECT_EQ(sim_->ioctl(h, kFill, r), -1);
        EXPECT_EQ(errno, EFAULT);
    }
    EXPECT_TRUE(logged("requests", "ioctl /dev/vsxtest/fill 0x7601 = -1 EFAULT"));
    EXPECT_EQ(sim_->ioctl(h, 0x42, &req), -1);
    EXPECT_TRUE(logged("requests", "ioctl /dev/vsxtest/fill 0x42 = -1 EINVAL"));
    // A separate SimState reads the count from the directory, so it was stored there and not just
    // held by the platform. It is 1 because the two EFAULT requests and the EINVAL one never
    // reached the update.
    EXPECT_EQ(vsx::sim::SimState(state_dir_).read()["fills"], 1);
    vsx::low_free(buf);
    sim_->close(h);
}

TEST_F(SimTest, ProfileIsReReadWhenItChanges) {
    std::string out;
    sim_->run_command("uname -r", out);
    EXPECT_EQ(out, "2.4.18-test\n");
    EXPECT_EQ(sim_->name(), "sim:testbox");

    profile_["commands"]["uname -r"] = "2.6.9\n";
    // With this off, the device's factory returns null, which turns the registered node into a
    // missing one.
    profile_["fill_device"] = false;
    profile_["name"] = "otherbox";
    write_profile();
    // The platform was not started again: this call itself has to notice the rewritten profile.
    sim_->run_command("uname -r", out);
    EXPECT_EQ(out, "2.6.9\n");
    errno = 0;
    EXPECT_EQ(sim_->open("/dev/vsxtest/fill", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(sim_->name(), "sim:otherbox");

    // A damaged profile leaves the last good one in place.
    std::ofstream(profile_path_) << "{ not json";
    sim_->run_command("uname -r", out);
    EXPECT_EQ(out, "2.6.9\n");
}

TEST_F(SimTest, MemoryAndPortsFollowTheProfile) {
    // An address may be a number or a hex string, and the bytes may be given as hex pairs or as
    // text. The first region's 4 bytes end at 0xF0004, just where the 6 letters of the second
    // begin.
    profile_["memory"] = {
        {{"address", "0xF0000"}, {"hex", "5f 33 32 5f"}},
        {{"address", 0xF0004}, {"text", "VARDEN"}},
        {{"address", "0x400"}, {"hex", "f8 03"}},
        {{"address", "0x500"}, {"hex", "abc"}},  // odd digits: ignored
    };
    // Port numbers are strings in hex or decimal, so "113" is port 0x71, and values may be numbers
    // or strings. 0x10000 lies beyond the last port, 0xFFFF, and 300 doesn't fit in a byte.
    profile_["ports"] = {{"0x70", 7}, {"113", "0x2f"}, {"0x10000", 1}, {"0x72", 300}};
    write_profile();

    char buf[16] = {};
    // One read crosses from the first region into the second, 4 + 6 = 10 bytes, so adjoining
    // regions behave as continuous memory.
    ASSERT_EQ(sim_->read_phys(0xF0000, buf, 10), 0);
    EXPECT_EQ(std::string(buf, 10), "_32_VARDEN");
    // EIO means that some byte of the range is not described; EINVAL means that the range itself
    // is unacceptable. Four bytes from two below the top of the 64-bit range would wrap past zero.
    // The 1 GiB length is far larger than buf, so it must be refused before anything is copied.
    struct Case {
        uint64_t address;
        size_t len;
        int err;
    } failing[] = {
        {0xF0000, 11, EIO},  // runs past the end of the described bytes
        {0x3FF, 2, EIO},     // starts before a region
        {0x500, 1, EIO},     // the ignored region
        {0x1000, 4, EIO},
        {~0ull - 1, 4, EINVAL},
        {0, size_t(1) << 30, EINVAL},
    };
    for (const Case &c : failing) {
        errno = 0;
        EXPECT_EQ(sim_->read_phys(c.address, buf, c.len), -1) << std::hex << c.address;
        EXPECT_EQ(errno, c.err) << std::hex << c.address;
    }

    EXPECT_EQ(sim_->iopl(3), 0);
    EXPECT_EQ(sim_->ioperm(0x70, 2, 1), 0);
    // Two ports from 0xFFFF would include 0x10000, which doesn't exist.
    EXPECT_EQ(sim_->ioperm(0xFFFF, 2, 1), -1);
    EXPECT_EQ(sim_->inb(0x70), 7);
    EXPECT_EQ(sim_->inb(0x71), 0x2f);
    EXPECT_EQ(sim_->inb(0x72), 0xFF);  // out-of-range value: ignored
    // A port that the profile doesn't mention reads as all ones.
    EXPECT_EQ(sim_->inb(0xC94), 0xFF);
    // outb takes the value first and the port second, but the log record puts the port first.
    sim_->outb(0x8f, 0x70);
    EXPECT_TRUE(logged("ports", "iopl 3 = 0"));
    EXPECT_TRUE(logged("ports", "ioperm 0x70 2 1 = 0"));
    EXPECT_TRUE(logged("ports", "outb 0x70 0x8f"));

    profile_["port_access"] = false;
    write_profile();
    errno = 0;
    EXPECT_EQ(sim_->iopl(3), -1);
    EXPECT_EQ(errno, EPERM);
}

TEST_F(SimTest, SleepIsScaledAndClockOffset) {
    auto start = std::chrono::steady_clock::now();
    // The profile's scale of 0.01 turns 2 seconds into 20 milliseconds. The result is the unslept
    // remainder, so 0 means that the sleep ran to its end.
    EXPECT_EQ(sim_->sleep(2), 0u);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(20));
    // The upper bound only has to tell a scaled sleep from a real one, which leaves plenty of room
    // for a slow machine.
    EXPECT_LT(elapsed, std::chrono::seconds(2));

    profile_["clock_offset"] = 3600;
    write_profile();
    // The real clock is read on both sides of the simulated one, so a second that ticks over in
    // between doesn't fail the test.
    std::time_t before = ::time(nullptr);
    std::time_t sim = sim_->time();
    EXPECT_GE(sim, before + 3600);
    EXPECT_LE(sim, ::time(nullptr) + 3600);
}

TEST_F(SimTest, StateIsSharedBetweenProcessesUnderTheLock) {
    constexpr int kRounds = 200;
    // Made before the fork, so parent and child each work through a copy of the same object, and
    // the lock must still keep the two processes apart.
    vsx::sim::SimState state(state_dir_);
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i)
            state.update([&](json &s) {
                // Reading and adding are separate steps: without the lock, two processes could
                // read the same number and one round would be lost, leaving the total under 400.
                s["counter"] = s.value("counter", 0) + 1;
                state.append_log("board", "round");  // nested under the held lock
            });
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never runs the checks below or the fixture's clean-up,
    // which belong to the parent.
    if (child == 0) {
        work();
        ::_exit(0);
    }
    work();
    int status = 0;
    // The counter and the log are final only once the child has ended, so the wait comes before
    // the checks.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(state.read()["counter"], 2 * kRounds);
    // Both processes appended to the same log at once: every record whole,
    // each process's all there.
    std::map<std::string, int> per_pid;
    for (const std::string &line : log("board")) {
        // A record ends in the process id in brackets and then the message. "] round" is 7
        // characters, so the first "] " must stand exactly 7 from the end; if two records had run
        // together on one line, it would stand earlier and the check would fail.
        size_t open = line.find(" ["), close = line.find("] ");
        ASSERT_TRUE(ends_with(line, "] round") && open != std::string::npos && close == line.size() - 7) << line;
        ++per_pid[line.substr(open + 2, close - open - 2)];
    }
    EXPECT_EQ(per_pid, (std::map<std::string, int>{{std::to_string(::getpid()), kRounds}, {std::to_string(child), kRounds}}));
}

// A log stays open between records; when its file goes (vsxsim reset, the
// state directory removed and made again) or the program closes the
// descriptor and reuses its number, the next record still reaches the log
// by its name, and nothing else.
TEST_F(SimTest, LogsFollowTheirFileWhenItGoesOrTheDescriptorIsLost) {
    const std::string path = state_dir_ + "/board.log";
    const std::string stranger = dir_ + "/stranger";
    // The descriptor of this process that is open on the board log.
    auto log_descriptor = [&] {
        // A descriptor belongs to the log if device and inode match those of the path, whatever
        // number it has. The search starts at 3 to skip the standard streams, and gives -1 if the
        // log is missing or not open.
        struct stat want {};
        if (::stat(path.c_str(), &want) != 0)
            return -1;
        for (int fd = 3; fd < 1024; ++fd) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino)
                return fd;
        }
        return -1;
    };
    struct Case {
        const char *what;
        // An ASSERT that fails inside one of these returns from the lambda only, not from the
        // test.
        std::function<void()> lose;
        bool earlier_kept;  // the record before the loss is still in the log
    } cases[] = {
        {"log removed", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }, false},
        {"state directory removed",
         [&] { ASSERT_EQ(std::system(("rm -rf '" + state_dir_ + "'").c_str()), 0); }, false},
        {"descriptor reused",
         [&] {
             int fd = log_descriptor();
             ASSERT_GE(fd, 0);
             int other = ::open(stranger.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
             ASSERT_GE(other, 0);
             // dup2 closes the log behind this number and puts the stranger there in one step,
             // without the log's owner being told.
             ASSERT_EQ(::dup2(other, fd), fd);  // the log's number now names another file
             ::close(other);
         },
         true},
    };
    vsx::sim::SimState state(state_dir_);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        state.append_log("board", std::string("before ") + c.what);
        // This record makes sure that the log is open before the case takes it away.
        c.lose();
        state.append_log("board", std::string("after ") + c.what);
        std::vector<std::string> lines = log("board");
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(ends_with(lines.back(), std::string("] after ") + c.what)) << lines.back();
        // The size test guards the index. After a removal the new log holds only the "after" line,
        // so the left side is false. In the last case the log has three lines: the "after" of the
        // previous case, then this case's "before" and "after".
        EXPECT_EQ(lines.size() >= 2 && ends_with(lines[lines.size() - 2], std::string("] before ") + c.what),
                  c.earlier_kept);
        // A record written through the reused number would turn up in this file.
        EXPECT_EQ(slurp(stranger), "");
    }
}

TEST_F(SimTest, ChosenFromVsxSim) {
    ::setenv("VSX_SIM", profile_path_.c_str(), 1);
    // The choice is kept once made, so the current platform has to be dropped before the new value
    // of VSX_SIM can count.
    delete vsx::set_platform_for_tests(nullptr);
    EXPECT_EQ(vsx::platform().name(), "sim:testbox");
    EXPECT_TRUE(vsx::platform_is_simulated());
    ::unsetenv("VSX_SIM");
    // Drops the simulated platform again, so that it doesn't stay in place for the tests that
    // follow.
    delete vsx::set_platform_for_tests(nullptr);
    EXPECT_FALSE(vsx::platform_is_simulated());
}

TEST(SimLocation, PathsAndBundledNames) {
    ::unsetenv("VSX_SIM_STATE");
    // A choice with a slash or a .json ending is a path: its state directory is that path plus
    // ".state", and its name is the last part without .json. A bare word picks a bundled profile,
    // whose state goes under /tmp/vsxsim. The null profile marks that case, since its directory is
    // known only at run time.
    struct Case {
        const char *choice, *profile, *name, *state;
    } cases[] = {
        {"/x/box.json", "/x/box.json", "box", "/x/box.json.state"},
        {"rel/box", "rel/box", "box", "rel/box.state"},
        {"box.json", "box.json", "box", "box.json.state"},
        {"server", nullptr, "server", "/tmp/vsxsim/server"},
    };
    for (const Case &c : cases) {
        vsx::sim::SimLocation loc = vsx::sim::locate_profile(c.choice);
        std::string profile = c.profile ? c.profile : std::string(vsx::sim::bundled_profile_dir()) + "/server.json";
        EXPECT_EQ(loc.profile_path, profile) << c.choice;
        EXPECT_EQ(loc.name, c.name) << c.choice;
        EXPECT_EQ(loc.state_dir, c.state) << c.choice;
    }
    ::setenv("VSX_SIM_STATE", "/tmp/elsewhere", 1);
    // When set, VSX_SIM_STATE takes the place of the directory derived from the choice.
    EXPECT_EQ(vsx::sim::locate_profile("server").state_dir, "/tmp/elsewhere");
}

TEST(SimProfiles, BundledProfilesParseAndDescribeTheServer) {
    for (const char *name : {"server", "test-fast"}) {
        std::string text;
        ASSERT_TRUE(vsx::sim::read_whole_file(vsx::sim::locate_profile(name).profile_path, text, 1 << 20)) << name;
        // The last two arguments turn exceptions off and allow comments in the JSON. Malformed
        // text then gives a discarded value, which the is_object check rejects.
        json p = json::parse(text, nullptr, false, true);
        ASSERT_TRUE(p.is_object()) << name;
        EXPECT_EQ(p["name"], name);
        EXPECT_TRUE(vsx::sim::health_node_listed(p, "vtqd")) << name;
        EXPECT_TRUE(vsx::sim::health_node_listed(p, "ccsm")) << name;
        EXPECT_EQ(p["board"]["present"], true) << name;
    }
}

TEST(SimJson, DottedKeys) {
    json doc = {{"board", {{"present", true}}}, {"n", 3}};
    std::string error;
    // The cases run in order on one document. Setting fans.1.status creates an array whose slot 0
    // is empty until fans.0 fills it. A key is refused when it goes through a plain number (n.x),
    // uses a word as an array index (fans.x), has an index that is too large, or has an empty
    // part.
    struct Case {
        const char *key;
        const char *value;
        bool ok;
    } cases[] = {
        {"board.present", "false", true}, {"fans.1.status", "\"failed\"", true}, {"fans.0", "{\"a\": 1}", true},
        {"board.serial", "ABC 1", true},  {"n.x", "1", false},                  {"fans.x", "1", false},
        {"fans.5000", "1", false},        {"board..x", "1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vsx::sim::set_dotted(doc, c.key, vsx::sim::parse_value(c.value), error), c.ok) << c.key;
    EXPECT_EQ(doc["board"]["present"], false);
    // The value is not valid JSON, so parse_value keeps it as a plain string.
    EXPECT_EQ(doc["board"]["serial"], "ABC 1");
    // The exact match also shows that the refused keys fans.x and fans.5000 left the array as it
    // was.
    EXPECT_EQ(doc["fans"], json::parse(R"([{"a": 1}, {"status": "failed"}])"));
}

}  // namespace

// The bundled server's /proc/scsi/scsi lists the fibre adapter's array
// controllers after the SCSI host's devices, as a host of its own: the
// Direct-Access entries then count sda for the SCSI disk and sdb, sdc for
// the controllers, the letters the fibre section gives them.
class SimScsiListing : public SimScratchTest {};

TEST_F(SimScsiListing, FibreControllersFollowTheScsiHosts) {
    std::string text;
    ASSERT_TRUE(vsx::sim::read_whole_file(vsx::sim::locate_profile("server").profile_path, text, 1 << 20));
    // The bundled profile is loaded into profile_, so the test can alter it and write it out again
    // without touching the bundled file.
    profile_ = json::parse(text, nullptr, false, true);
    ASSERT_TRUE(profile_.is_object());
    start();
    ASSERT_TRUE(sim_->read_file("/proc/scsi/scsi", text));
    EXPECT_EQ(text,
              "Attached devices:\n"
              "Host: scsi0 Channel: 00 Id: 00 Lun: 00\n"
              "  Vendor: SEAGATE  Model: ST39102LW        Rev: 0004\n"
              "  Type:   Direct-Access                    ANSI  SCSI revision: 02\n"
              "Host: scsi0 Channel: 00 Id: 04 Lun: 00\n"
              "  Vendor: TOSHIBA  Model: CD-ROM XM-6702B  Rev: 1017\n"
              "  Type:   CD-ROM                           ANSI  SCSI revision: 02\n"
              "Host: scsi0 Channel: 00 Id: 05 Lun: 00\n"
              "  Vendor: VARDEN   Model: DAT24-X          Rev: A010\n"
              "  Type:   Sequential-Access                ANSI  SCSI revision: 02\n"
              "Host: scsi1 Channel: 00 Id: 00 Lun: 00\n"
              "  Vendor: VARDEN   Model: FC ARRAY         Rev: 3.01\n"
              "  Type:   Direct-Access                    ANSI  SCSI revision: 02\n"
              "Host: scsi1 Channel: 00 Id: 01 Lun: 00\n"
              "  Vendor: VARDEN   Model: FC ARRAY         Rev: 3.01\n"
              "  Type:   Direct-Access                    ANSI  SCSI revision: 02\n");

    // Without its driver the fibre adapter shows no controllers.
    profile_["fibre"]["driver"]["loaded"] = false;
    write_profile();
    ASSERT_TRUE(sim_->read_file("/proc/scsi/scsi", text));
    EXPECT_EQ(text.find("scsi1"), std::string::npos) << text;
}
