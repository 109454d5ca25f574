// The SNMP master's configuration as the peer manager reads it: the local
// community, the default trap community and the trap sinks from snmpd.conf
// files in a directory of our own, and SNMPCONFPATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "snmp_glue.h"

namespace {

namespace fs = std::filesystem;

// An environment variable set or unset for one test, put back afterwards.
class EnvGuard {
public:
    // Copies the value, because a later setenv may change or free the text getenv points to.
    explicit EnvGuard(const char *name) : name_(name)
    {
        if (const char *v = std::getenv(name))
            saved_ = v;
    }
    // Unset and empty are different states: a variable that was not there is removed again rather
    // than set to an empty string.
    ~EnvGuard()
    {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a value set in between.
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard. String literals do.
    const char *name_;
    // Holds no value when the variable was unset at construction.
    std::optional<std::string> saved_;
};

// Returns text even for an unset variable, so the result can go straight into EXPECT_EQ and be
// printed.
std::string env_or_null(const char *name)
{
    const char *v = std::getenv(name);
    return v != nullptr ? v : "(unset)";
}

// Each test runs with SNMPCONFPATH pointing at one fresh directory, so no configuration of the
// host is read. The module reads once and then keeps its values, so a test that wants new text
// read must go through the reset in read_conf.
class SnmpGlueConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into its argument, so this has to be a modifiable array.
        char pattern[] = "/tmp/snmp_glue_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The path must be in place before anything calls find_community_string.
        setenv("SNMPCONFPATH", dir_.c_str(), 1);
        snmp_glue_reset_for_tests();
    }

    void TearDown() override
    {
        // Drops what this test read, so the next one cannot see its values.
        snmp_glue_reset_for_tests();
        std::error_code ec;
        // The error_code form does not throw when a file cannot be removed, which would fail an
        // otherwise good test.
        fs::remove_all(dir_, ec);
    }

    void write_conf(const std::string &text, const std::string &name = "snmpd.conf")
    {
        // The stream is a temporary: it is flushed and closed at the end of the statement, so the
        // file is complete before the reader opens it. An existing file of that name is replaced.
        std::ofstream(dir_ + "/" + name) << text;
    }

    // Reads text as the only snmpd.conf of the path.
    void read_conf(const std::string &text)
    {
        write_conf(text);
        // Without the reset, the second and later cases of a table-driven test would still see the
        // first case's values.
        snmp_glue_reset_for_tests();
        find_community_string();
    }

    // The sinks as "host" or "host=community".
    static std::vector<std::string> sinks()
    {
        // Starts at a count that cannot be right, so a call that leaves it untouched does not pass
        // for an empty list.
        int count = -1;
        char **hosts = nullptr;
        char **communities = nullptr;
        EXPECT_EQ(trap_sinks(&count, &hosts, &communities), count);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            // A null community means the trapsink line named none, and the text is then the host
            // alone.
            out.push_back(std::string(hosts[i]) + (communities[i] != nullptr ? "=" + std::string(communities[i]) : ""));
            // The caller owns each string as well as both arrays, so the strings are freed first
            // and the arrays after the loop.
            std::free(hosts[i]);
            std::free(communities[i]);
        }
        // With no sinks, both arrays must come back null rather than as empty allocations.
        if (count == 0) {
            EXPECT_EQ(hosts, nullptr);
            EXPECT_EQ(communities, nullptr);
        }
        std::free(hosts);
        std::free(communities);
        return out;
    }

    // Copies the text before freeing it, because the caller owns the returned string. A null
    // result shows up as "(null)" instead of crashing the comparison.
    static std::string trap_community()
    {
        char *c = default_trap_community();
        std::string out = c != nullptr ? c : "(null)";
        std::free(c);
        return out;
    }

    // The guards are members so that they save the variables before SetUp changes them and restore
    // them after TearDown.
    EnvGuard confpath_{"SNMPCONFPATH"};
    EnvGuard home_{"HOME"};
    std::string dir_;
};

TEST_F(SnmpGlueConfig, LocalCommunity)
{
    struct Case {
        const char *what;
        std::string conf;
        const char *community;
        bool rw;
    };
    // A line counts when it has no source or a local one and nothing after it; a network source,
    // an OID or a -V view disqualifies it. The first acceptable line wins whether it is
    // rocommunity or rwcommunity, and only the winner sets the flag. A 65-character community is
    // passed over and the next line is tried.
    const Case cases[] = {
        {"no line", "", "", false},
        {"no source", "rocommunity alpha\n", "alpha", false},
        {"source localhost", "rocommunity alpha localhost\n", "alpha", false},
        {"source 127.0.0.1", "rocommunity   alpha\t127.0.0.1  \n", "alpha", false},
        {"network source", "rocommunity alpha 10.0.0.0/8\n", "", false},
        {"Debian's default line", "rocommunity public default -V systemonly\n", "", false},
        {"local source with an OID", "rocommunity alpha localhost .1.3.6.1.2.1.1\n", "", false},
        {"first acceptable wins",
         "rocommunity alpha 10.0.0.0/8\nrocommunity beta localhost\nrwcommunity gamma\nrocommunity delta\n", "beta",
         false},
        {"rwcommunity sets the flag", "rocommunity alpha 10.0.0.0/8\nrwcommunity gamma 127.0.0.1\nrocommunity beta\n",
         "gamma", true},
        {"rwcommunity not taken", "rwcommunity gamma 10.1.2.3\nrocommunity beta\n", "beta", false},
        {"community too long", "rocommunity " + std::string(65, 'x') + "\nrocommunity beta\n", "beta",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        read_conf(c.conf);
        EXPECT_STREQ(local_community(), c.community);
        EXPECT_EQ(local_community_rw(), c.rw);
    }
}

TEST_F(SnmpGlueConfig, TrapCommunity)
{
    // Here the last valid line wins, unlike the local community, where the first does. An empty or
    // 64-character value does not count as a line and leaves the earlier "one" standing. With no
    // line at all the answer is "public".
    const struct {
        const char *what;
        std::string conf;
        const char *expected;
    } cases[] = {
        {"none: the SNMPv1 default", "rocommunity alpha\n", "public"},
        {"trimmed", "trapcommunity \t traps \t \n", "traps"},
        {"later replaces earlier", "trapcommunity one\ntrapcommunity two\n", "two"},
        {"quoted", "trapcommunity \"two words\" \n", "two words"},
        {"empty is ignored", "trapcommunity one\ntrapcommunity \"\"\n", "one"},
        {"too long is ignored", "trapcommunity one\ntrapcommunity " + std::string(64, 'x') + "\n", "one"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        read_conf(c.conf);
        EXPECT_EQ(trap_community(), c.expected);
    }
}

TEST_F(SnmpGlueConfig, TrapSinks)
{
    // A host is kept once, with the community of its first line. A third token is a port and is
    // joined to the host unless the host text already has one. The colons inside [::1] are not a
    // port, so that host becomes [::1]:1162. Options are dropped together with their values.
    const struct {
        const char *what;
        const char *conf;
        std::vector<std::string> expected;
    } cases[] = {
        {"none", "trapcommunity x\n", {}},
        {"same host once", "trapsink nms.example one\ntrapsink nms.example two\n", {"nms.example=one"}},
        {"different hosts in file order", "trapsink zeta.example\ntrapsink alpha.example secret\n",
         {"zeta.example", "alpha.example=secret"}},
        {"port token", "trapsink 127.0.0.1 c 1162\n", {"127.0.0.1:1162=c"}},
        {"port in the host text wins", "trapsink 127.0.0.1:2162 c 1162\ntrapsink [::1] c 1162\n",
         {"127.0.0.1:2162=c", "[::1]:1162=c"}},
        {"options skipped", "trapsink -profile quiet -s 127.0.0.1 nms.example c\n", {"nms.example=c"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        read_conf(c.conf);
        EXPECT_EQ(sinks(), c.expected);
    }
}

// A file written for Debian's snmpd, with keys of every kind, some unknown
// here: the values come through and the reader prints nothing. An included
// directory is read too.
TEST_F(SnmpGlueConfig, DebianFileReadsQuietly)
{
    // The included directory and its file must exist before the main file is read.
    fs::create_directory(dir_ + "/snmpd.conf.d");
    std::ofstream(dir_ + "/snmpd.conf.d/sinks.conf") << "trapsink 192.0.2.7 fromdir\n";
    // Of the many keys only three kinds matter here. The rocommunity line is refused for its
    // source and view, so the rwcommunity line supplies the community. trap2sink and informsink
    // add nothing to the sinks.
    const std::string conf = "# comment\n"
                             "sysLocation    Sitting on the Dock of the Bay\n"
                             "sysContact     Me <me@example.org>\n"
                             "sysServices    72\n"
                             "sysName        testhost\n"
                             "master  agentx\n"
                             "agentXSocket /tmp/agentx\n"
                             "agentaddress  127.0.0.1,[::1]\n"
                             "view   systemonly  included   .1.3.6.1.2.1.1\n"
                             "rocommunity  public default -V systemonly\n"
                             "rocommunity6 public default -V systemonly\n"
                             "rouser authPrivUser authpriv -V systemonly\n"
                             "com2sec local localhost secret\n"
                             "group g v1 local\n"
                             "access g \"\" any noauth exact all none none\n"
                             "proc sshd\n"
                             "disk / 10%\n"
                             "load 12 10 5\n"
                             "trap2sink 192.0.2.8 v2\n"
                             "informsink 192.0.2.9 inf\n"
                             "frobnicateWidgets yes\n"
                             "rwcommunity localsecret 127.0.0.1\n"
                             "trapcommunity traps\n"
                             "trapsink 192.0.2.1\n"
                             "includeDir " +
                             dir_ + "/snmpd.conf.d\n";
    // The capture wraps only the read, so the silence is checked for the parser and not for the
    // accessors.
    testing::internal::CaptureStderr();
    read_conf(conf);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(local_community(), "localsecret");
    EXPECT_TRUE(local_community_rw());
    EXPECT_EQ(trap_community(), "traps");
    // The sink from the included directory comes second because the includeDir line follows the
    // trapsink line.
    EXPECT_EQ(sinks(), (std::vector<std::string>{"192.0.2.1", "192.0.2.7=fromdir"}));
}

// Only the first call reads; later calls keep what it found.
TEST_F(SnmpGlueConfig, ReadOncePerRun)
{
    read_conf("rocommunity first\ntrapcommunity t1\ntrapsink h1\n");
    // Rewrites the file without a reset, so the next call has new text it could read but must not.
    write_conf("rocommunity second\ntrapcommunity t2\ntrapsink h2\n");
    find_community_string();
    EXPECT_STREQ(local_community(), "first");
    EXPECT_EQ(trap_community(), "t1");
    EXPECT_EQ(sinks(), std::vector<std::string>{"h1"});
}

TEST_F(SnmpGlueConfig, ConfPathEnvironment)
{
    // An empty optional means the variable is unset for the case. The default path is filled in
    // only when SNMPCONFPATH is missing, and without HOME the "~" stays in it literally.
    const struct {
        const char *what;
        std::optional<std::string> confpath;
        std::optional<std::string> home;
        std::string expected;
    } cases[] = {
        {"set: kept", "/somewhere/else", "/home/tester", "/somewhere/else"},
        {"unset", std::nullopt, "/home/tester", "/usr/share/snmp:/usr/lib/snmp:/home/tester/.snmp:/var/ucd-snmp"},
        {"unset, no HOME", std::nullopt, std::nullopt, "/usr/share/snmp:/usr/lib/snmp:~/.snmp:/var/ucd-snmp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the value SetUp put there; the fixture's guards restore both variables
        // afterwards.
        c.confpath ? setenv("SNMPCONFPATH", c.confpath->c_str(), 1) : unsetenv("SNMPCONFPATH");
        c.home ? setenv("HOME", c.home->c_str(), 1) : unsetenv("HOME");
        // The variable is filled in by the first read, so each case needs the module back in its
        // unread state.
        snmp_glue_reset_for_tests();
        find_community_string();
        EXPECT_EQ(env_or_null("SNMPCONFPATH"), c.expected);
    }
}

// Without the application name there is no session, and a GET without a
// session fails plainly.
TEST(SnmpGlueSession, NeedsApplicationName)
{
    // Needs a process in which init_snmp_appname has not been called yet, since the refusal
    // depends on that alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(init_snmp_connection("127.0.0.1"), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("init_snmp_appname () must be called first!"),
              std::string::npos);
    int32_t value = 0;
    int error = 0;
    // The earlier call left no session, so the GET must report failure from its return value
    // without needing an agent to answer.
    EXPECT_EQ(snmp_get_int("1.3.6.1.2.1.1.3.0", &value, &error), SNMP_GLUE_FAILED);
}

}  // namespace
