/*
 * Checks the log line prefix, the string and path helpers, directory and registry functions, the
 * shell command runner and the mail sender against real files, child processes and signals. Disk
 * cases share a fixture that makes a fresh directory under /tmp before a test and deletes it
 * afterwards. The prefix tests call agentlog_init first, because the lines they check depend on
 * the program name and pid it records. The registry root case works in two passes: the outer one
 * starts this same program again inside namespaces and judges its output, and the inner one does
 * the real checks.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include "build_config.h"
#include "lib.h"
#include "log.h"

#ifndef VSX_NS
#error "VSX_NS names the namespace helper tests/ns/vsxns"
#endif

namespace fs = std::filesystem;

namespace {

// Rewinding moves back over what the caller has just written and also flushes pending output, so
// callers need no fflush. The stream stays open and the caller closes it.
std::string read_all(FILE *f)
{
    std::rewind(f);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

// A file that cannot be opened gives an empty string, so a test that expects text fails on the
// comparison.
std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string short_host()
{
    struct utsname u;
    if (uname(&u) != 0)
        return "";
    std::string h = u.nodename;
    // Without a dot, find returns npos and min picks the full length, so "node1" stays whole while
    // "node1.lan" is cut at 5.
    h.resize(std::min(h.find('.'), h.size()));
    return h;
}

std::string regex_escape(const std::string &s)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // In the replacement text $& stands for the match and the backslash is literal, so "a.b"
    // becomes "a\.b" and a host name matches only itself.
    return std::regex_replace(s, special, R"(\$&)");
}

// Set in the environment of a test run again inside the namespaces.
const char kInsideEnv[] = "VSX_UNIT_IN_NAMESPACES";

// Runs the current test case alone in this program again, inside fresh
// namespaces (tests/ns/vsxns), and expects it to pass there.
void run_self_in_namespaces()
{
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for the NUL stored below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The variable is set for the started command alone, which is how the inner pass knows where
    // it is. The filter picks just the running test, and 2>&1 brings error output into the
    // captured text.
    const std::string cmd = std::string(kInsideEnv) + "=1 '" + VSX_NS + "' -- '" + self + "' --gtest_filter=" +
                            info->test_suite_name() + "." + info->name() + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    // The pipe is drained before pclose, since closing it early could kill the child with SIGPIPE
    // and lose the output shown on failure.
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, got);
    const int status = pclose(p);
    EXPECT_EQ(status, 0) << out;
    // The exit status alone proves too little: a filter that matches no test can also end with 0,
    // so the summary must report one passed test.
    EXPECT_NE(out.find("\n[  PASSED  ] 1 test.\n"), std::string::npos) << out;
}

// Matches a stamp such as "Jan  5 09:03:07", where a one-digit day may be padded with a space.
const char kStamp[] = "[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}";

class TempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/loglibXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string &rel) const { return (dir_ / rel).string(); }

    fs::path dir_;
};

}  // namespace

TEST(LogPrefix, LineCarriesStampHostProgramAndPid)
{
    struct Case {
        const char *argv0;
        const char *prog;
    };
    const Case cases[] = {
        {"/usr/sbin/prog", "prog"},
        {"prog", "prog"},
        {"../bin/vsxhealthd", "vsxhealthd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argv0);
        ASSERT_EQ(agentlog_init(c.argv0), 0);
        EXPECT_STREQ(agentlog_prog_name(), c.prog);

        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        const int n = agentlog_fprintf(f, "text %d\n", 7);
        const std::string line = read_all(f);
        std::fclose(f);

        // The returned count covers the prefix as well as the text, so it equals the length of the
        // whole line.
        EXPECT_EQ(n, static_cast<int>(line.size()));
        const std::regex want(std::string("^") + kStamp + " " + regex_escape(short_host()) + " " +
                              c.prog + "\\[" + std::to_string(getpid()) + "\\]: text 7\n$");
        EXPECT_TRUE(std::regex_match(line, want)) << line;
    }
}

TEST(LogPrefix, ChildKeepsParentPid)
{
    ASSERT_EQ(agentlog_init("/usr/sbin/prog"), 0);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The fork comes after agentlog_init, so the child's line must carry the pid recorded there
    // and not the child's own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        agentlog_fprintf(f, "from child\n");
        // _exit skips the stdio flush, so the line reaches the shared file only if
        // agentlog_fprintf flushes it. It also keeps the child from running the remaining tests.
        _exit(0);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string line = read_all(f);
    std::fclose(f);
    EXPECT_NE(line.find("prog[" + std::to_string(getpid()) + "]: from child\n"), std::string::npos)
        << line;
}

TEST(LogPrefix, LongProgramNameIsCutToFit)
{
    const std::string argv0 = "/opt/" + std::string(300, 'p');
    ASSERT_EQ(agentlog_init(argv0.c_str()), 0);

    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    agentlog_fprintf(f, "end\n");
    const std::string line = read_all(f);
    std::fclose(f);

    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex(std::string("^") + kStamp + " (.*)end\n$")))
        << line;
    const std::string prefix = m[1];
    // The name gives way when the prefix is too long: the host stays in front and the pid tail
    // stays complete, within 103 characters.
    EXPECT_LE(prefix.size(), 103u);
    EXPECT_EQ(prefix.rfind(short_host() + " p", 0), 0u) << prefix;
    const std::string tail = "p[" + std::to_string(getpid()) + "]: ";
    ASSERT_GE(prefix.size(), tail.size());
    EXPECT_EQ(prefix.substr(prefix.size() - tail.size()), tail);
}

TEST(LibWildMatch, Table)
{
    struct Case {
        const char *text;
        const char *pattern;
        int want;
    };
    // The result is 0 when the pattern covers the whole text and -1 otherwise. A star may match
    // nothing, while a question mark needs one character. "*ab" on "abab" needs a retry: the star
    // first stops before the leading "ab" and must then stretch to the second.
    const Case cases[] = {
        {"ss.1.2stsys", "*stsys*", 0},
        {"stsys", "*stsys*", 0},
        {"ss.1.2stsy", "*stsys*", -1},
        {"abc", "a?c", 0},
        {"ab", "a?c", -1},
        {"abcd", "a?c", -1},
        {"", "*", 0},
        {"", "", 0},
        {"", "?", -1},
        {"abc", "", -1},
        {"axxbyyc", "a*b*c", 0},
        {"axxbyy", "a*b*c", -1},
        {"abab", "*ab", 0},
        {"aXb", "a*", 0},
        {"b", "a*", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wild_match(c.text, c.pattern), c.want) << c.text << " vs " << c.pattern;
}

TEST(LibPathSlice, Table)
{
    struct Case {
        const char *path;
        int8_t n;
        const char *want;
    };
    // With 0 the part after the last slash is returned, and with -1 that part is dropped, which
    // leaves an empty string when there is no slash. A count larger than the path can satisfy
    // gives the whole path.
    const Case cases[] = {
        {"a/b/c", -1, "a/b"},
        {"c", -1, ""},
        {"a/b/c", 0, "c"},
        {"c", 0, "c"},
        {"a/b/", 0, ""},
        {"a/b/c", 1, "b/c"},
        {"c", 1, "c"},
        {"/a", 1, "/a"},
        {"a/b/c/d/e", 2, "d/e"},
        {"a/b/c", 3, "a/b/c"},
    };
    for (const Case &c : cases) {
        // A literal would not do here: the result "a/b" of "a/b/c" lies inside the buffer, so a
        // NUL has to be written over the second slash.
        std::vector<char> buf(c.path, c.path + std::strlen(c.path) + 1);
        const char *got = path_slice(buf.data(), c.n);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, c.want) << c.path << " n=" << int(c.n);
        // The result always lies inside the caller's buffer.
        EXPECT_GE(got, buf.data());
        EXPECT_LT(got, buf.data() + buf.size());
    }
}

using LogFiles = TempDir;

TEST_F(LogFiles, MakePathCreatesLeadingDirectoriesAndOptionallyTheLast)
{
    // With flag 0 the last component is taken as a file name and left alone. The second call shows
    // that leading directories which already exist are no error.
    EXPECT_EQ(make_path(path("x/y/z").c_str(), 0), 0);
    EXPECT_TRUE(fs::is_directory(path("x")));
    EXPECT_TRUE(fs::is_directory(path("x/y")));
    EXPECT_FALSE(fs::exists(path("x/y/z")));

    EXPECT_EQ(make_path(path("x/y/z").c_str(), 1), 0);
    struct stat st;
    ASSERT_EQ(stat(path("x/y/z").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(LogFiles, MakePathRefusesOverlongPath)
{
    const std::string longpath = path("long/" + std::string(260, 'd'));
    // The refusal is silent: the return is still 0, and even the short leading directory "long" is
    // not made, so callers cannot learn of it from the result.
    EXPECT_EQ(make_path(longpath.c_str(), 1), 0);
    EXPECT_FALSE(fs::exists(path("long")));
}

TEST_F(LogFiles, RemoveRegistryEntry)
{
    // A tree goes; links inside it go, what they point to stays.
    fs::create_directories(path("tree/a/b"));
    std::ofstream(path("tree/a/b/f")) << "x";
    fs::create_directories(path("outside"));
    std::ofstream(path("outside/target")) << "keep";
    fs::create_directory_symlink(path("outside"), path("tree/dirlink"));
    fs::create_symlink(path("outside/target"), path("tree/a/filelink"));

    EXPECT_EQ(remove_registry_entry(path("tree").c_str()), 0);
    // symlink_status does not follow links, so even a dangling link left behind would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("tree"))));
    EXPECT_EQ(read_file(path("outside/target")), "keep");

    // A missing entry counts as removed, whereas a name of 260 characters is refused with -1.
    EXPECT_EQ(remove_registry_entry(path("missing").c_str()), 0);
    EXPECT_EQ(remove_registry_entry(path(std::string(260, 'r')).c_str()), -1);
}

// The registry root is shared by every agent of the family and is the peer
// manager's working directory, so remove_registry_entry never removes it,
// empty or not; what lies below it goes as anywhere else. The root exists
// only inside the test namespaces, where /var/spool/varden is a fresh tmpfs:
// run outside, the case runs itself again in there.
TEST(LogRegistry, RootIsNeverRemoved)
{
    if (std::getenv(kInsideEnv) == nullptr) {
        run_self_in_namespaces();
        return;
    }
    struct statfs spool;
    ASSERT_EQ(statfs("/var/spool/varden", &spool), 0);
    // Stops the case before it creates or deletes anything if the variable was set outside the
    // namespaces.
    ASSERT_EQ(spool.f_type, TMPFS_MAGIC) << "not inside the test namespaces";

    const fs::path root = VSX_REGISTRY_ROOT;
    fs::create_directories(root);
    // The return is 0 although the root stays, so success does not mean that the directory is
    // gone.
    EXPECT_EQ(remove_registry_entry(VSX_REGISTRY_ROOT), 0);
    EXPECT_TRUE(fs::is_directory(root)) << "the empty root";

    fs::create_directories(root / "stdeq");
    std::ofstream(root / "stdeq" / "sinfo") << "x";
    std::ofstream(root / "common.1") << "y";
    EXPECT_EQ(remove_registry_entry(VSX_REGISTRY_ROOT), 0);
    EXPECT_EQ(read_file(root / "stdeq" / "sinfo"), "x");
    EXPECT_EQ(read_file(root / "common.1"), "y");

    EXPECT_EQ(remove_registry_entry((root / "stdeq").c_str()), 0);
    EXPECT_FALSE(fs::exists(root / "stdeq"));
    EXPECT_EQ(read_file(root / "common.1"), "y");
}

TEST_F(LogFiles, DirectoryListing)
{
    EXPECT_EQ(dir_is_empty(path("missing").c_str()), 1);
    EXPECT_EQ(dir_is_empty(dir_.c_str()), 1);

    std::ofstream(path("a")) << "";
    std::ofstream(path("bb")) << "";
    EXPECT_EQ(dir_is_empty(dir_.c_str()), 0);

    struct Case {
        size_t cap;
        std::set<std::string> want;
    };
    // A name that does not fit the caller's buffer is skipped, never cut.
    const Case cases[] = {{256, {"a", "bb"}}, {2, {"a"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cap);
        std::vector<char> name(c.cap, '\0');
        DIR *holder = nullptr;
        std::set<std::string> seen;
        // A null holder starts a listing, and it must be null again once the names run out.
        while (next_dir_entry(dir_.c_str(), name.data(), name.size(), &holder) == 0)
            seen.insert(name.data());
        EXPECT_EQ(seen, c.want);
        EXPECT_EQ(holder, nullptr);
    }

    DIR *holder = nullptr;
    char name[16];
    EXPECT_EQ(next_dir_entry(path("missing").c_str(), name, sizeof name, &holder), -1);
    EXPECT_EQ(holder, nullptr);
}

TEST(LibCommand, OutputIsKeptUpToTheBuffer)
{
    struct Case {
        const char *cmd;
        int cap;
        std::string want;
    };
    // The capacity includes the NUL, so 4 keeps "abc" of "abcdef". Error output is stored with
    // standard output, and the command's exit status of 3 does not change the return value.
    const Case cases[] = {
        {"head -c 10000 /dev/zero | tr '\\0' x", 256, std::string(255, 'x')},
        {"echo out; echo err 1>&2", 64, "out\nerr\n"},
        {"printf abcdef; exit 3", 4, "abc"},
        {"echo abc", 1, ""},
        {"true", 16, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        // The '#' filling runs eight bytes past the stated capacity, so a small overrun shows up
        // and still stays inside the vector.
        std::vector<char> out(c.cap + 8, '#');
        int length = c.cap;
        // length goes in as the capacity and comes back as the text length without the NUL.
        EXPECT_EQ(process_linux_cmd(c.cmd, out.data(), &length), 0);
        EXPECT_EQ(length, static_cast<int>(c.want.size()));
        EXPECT_EQ(std::string(out.data()), c.want);
        // Nothing beyond the NUL was written.
        EXPECT_EQ(out[c.want.size() + 1], '#');
        // The child has been waited for.
        errno = 0;
        // With no child left waitpid fails with ECHILD; a zombie would give its pid and a running
        // child 0.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

TEST(LibCommand, ZeroCapacityStoresNothing)
{
    char out[4] = "zzz";
    int length = 0;
    // There is no room even for a NUL, so the old text must stay as it was.
    EXPECT_EQ(process_linux_cmd("echo abc", out, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(out, "zzz");
}

TEST(LibCommand, WorksWhileSigchldIsIgnored)
{
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // While SIGCHLD is ignored the kernel reaps children itself and a later wait fails with
    // ECHILD. The runner must still return 0 with the full output.
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);

    char out[32];
    int length = sizeof out;
    const int rc = process_linux_cmd("echo hi | cat", out, &length);
    sigaction(SIGCHLD, &old, nullptr);

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(out, "hi\n");
}

using LibMail = TempDir;

TEST_F(LibMail, MailCommandReadsTheTextAndFileIsRemoved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the mail command runs through /bin/su root";
    const std::string mail_file = "/tmp/mail." + std::to_string(getpid());
    // cat copies its standard input into the test directory, so the text can be compared after the
    // mail file is gone.
    const std::string cmd = "cat > " + path("got");
    EXPECT_EQ(send_mail(cmd.c_str(), "line one\nline two\n"), 0);
    EXPECT_EQ(read_file(path("got")), "line one\nline two\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(mail_file)));
}

TEST_F(LibMail, LinkAtMailFileIsRemovedAndTargetUntouched)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the mail command runs through /bin/su root";
    const std::string mail_file = "/tmp/mail." + std::to_string(getpid());
    std::ofstream(path("target")) << "keep";
    // A leftover of that name would make create_symlink throw.
    fs::remove(mail_file);
    fs::create_symlink(path("target"), mail_file);

    // If the text were written through the link, the target would read "hello" instead of "keep".
    EXPECT_EQ(send_mail("cat > /dev/null", "hello\n"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(mail_file)));
    EXPECT_EQ(read_file(path("target")), "keep");
}

TEST(LibHelpers, SmallFunctions)
{
    // The result is a heap string that the caller frees.
    char *line = text_with_newline("abc");
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "abc\n");
    std::free(line);
    EXPECT_EQ(text_with_newline(nullptr), nullptr);

    // Only the low 16 bits of the count are used.
    char dst[8] = "-------";
    EXPECT_EQ(byte_copy(dst, "abcdefg", 0x10003), 3);
    EXPECT_STREQ(dst, "abc----");

    struct Case {
        std::vector<int32_t> a, b;
        int32_t n;
        int32_t want;
    };
    // The result is a minus b for the first unequal pair: 5 - 2 = 3 and 2 - 7 = -5. With n = 2 the
    // differing third pair is not reached.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 3, 0},
        {{1, 2, 9}, {1, 2, 3}, 2, 0},
        {{1, 5, 3}, {1, 2, 3}, 3, 3},
        {{1, 2, 3}, {1, 7, 3}, 3, -5},
        {{5}, {3}, 0, 2},  // the first pair is compared even for n below 1
        {{INT32_MIN}, {1}, 1, INT32_MIN},  // the sign survives a difference beyond int32
    };
    for (const Case &c : cases)
        EXPECT_EQ(int_array_cmp(c.a.data(), c.b.data(), c.n), c.want);
}
