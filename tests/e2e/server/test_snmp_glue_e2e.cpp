// The peer manager's SNMP client glue against the real Net-SNMP daemons:
// GETs from snmpd with the community of snmpd's own configuration file, and
// SNMPv1 traps to the trap sinks of that file, received by snmptrapd.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "build_config.h"
#include "child.h"
#include "snmp_glue.h"

namespace {

using namespace std::chrono_literals;

const std::string kConfDir = "/tmp/snmp-conf";
const std::string kConf = kConfDir + "/snmpd.conf";
const std::string kSnmpdLog = "/tmp/snmpd.log";
const std::string kTrapdConf = "/tmp/snmptrapd.conf";
const std::string kTrapdLog = "/tmp/snmptrapd.log";
const char kSysName[] = "1.3.6.1.2.1.1.5.0";

class snmp_glue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The daemons and the library read no files of the host and keep
        // their state here; the peer manager reads the file snmpd reads.
        std::filesystem::create_directories(kConfDir);
        std::filesystem::create_directories("/tmp/snmp-state");
        setenv("SNMPCONFPATH", kConfDir.c_str(), 1);
        setenv("SNMP_PERSISTENT_DIR", "/tmp/snmp-state", 1);
        setenv("MIBS", "", 1);
        init_snmp_appname(VSX_PEER_NAME);
        // One try of one second per request.
        netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, 1);
        netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, 0);
        snmp_glue_reset_for_tests();
    }

    void TearDown() override
    {
        close_snmp_connection();
        snmp_glue_reset_for_tests();
        if (HasFailure())
            for (const std::string &log : {kSnmpdLog, kTrapdLog})
                std::cerr << "---- " << log << "\n" << read_file(log);
    }

    static void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

    static int get_sysname(std::string *out = nullptr)
    {
        char buf[128];
        int32_t length = sizeof buf;
        int error = 0;
        const int rc = snmp_get_string(kSysName, buf, &length, &error);
        if (rc == 0 && out != nullptr)
            out->assign(buf, static_cast<size_t>(length));
        return rc;
    }

    // snmpd on 127.0.0.1:161 with kConf; returns once it answers the local
    // session (opened with what the configuration gave).
    void start_snmpd()
    {
        ASSERT_TRUE(snmpd_.start("/usr/sbin/snmpd", {"-f", "-Lo", "-C", "-c", kConf, "127.0.0.1:161"}, kSnmpdLog));
        ASSERT_EQ(init_snmp_connection("127.0.0.1"), 0);
        bool up = false;
        for (int attempt = 0; attempt < 20 && !up; ++attempt)
            up = get_sysname() == 0;
        ASSERT_TRUE(up) << "snmpd does not answer";
    }

    Child snmpd_;
    Child trapd_;
};

TEST_F(snmp_glue, GetsFromTheLocalMaster)
{
    write(kConf, "rocommunity e2eread 127.0.0.1\n"
                 "sysName testhost\n");
    find_community_string();
    ASSERT_STREQ(local_community(), "e2eread");
    ASSERT_NO_FATAL_FAILURE(start_snmpd());

    std::string name;
    EXPECT_EQ(get_sysname(&name), 0);
    EXPECT_EQ(name, "testhost");

    // A buffer shorter than the value gets its first bytes.
    char small[4];
    int32_t length = sizeof small;
    int error = -1;
    EXPECT_EQ(snmp_get_string(kSysName, small, &length, &error), 0);
    EXPECT_EQ(std::string(small, static_cast<size_t>(length)), "test");
    EXPECT_EQ(error, 0);

    std::string too_long = "1";
    for (int i = 0; i < MAX_OID_LEN; ++i)
        too_long += ".1";
    const struct {
        const char *what;
        const char *oid;
        int rc;
        int32_t min_value;   // when rc is 0
    } ints[] = {
        {"INTEGER: ifNumber", "1.3.6.1.2.1.2.1.0", 0, 1},
        {"Counter32: snmpInPkts", "1.3.6.1.2.1.11.1.0", 0, 1},
        {"Gauge32: ifSpeed.1", "1.3.6.1.2.1.2.2.1.5.1", 0, 1},
        {"TimeTicks is another type", "1.3.6.1.2.1.1.3.0", -1, 0},
        {"OCTET STRING is another type", kSysName, -1, 0},
        {"no such object", "1.3.6.1.2.1.1.99.0", -1, 0},
        {"no such instance", "1.3.6.1.2.1.2.1.7", -1, 0},
        {"OID over the arc limit", too_long.c_str(), -999, 0},
    };
    for (const auto &c : ints) {
        SCOPED_TRACE(c.what);
        int32_t value = -12345;
        EXPECT_EQ(snmp_get_int(c.oid, &value, &error), c.rc);
        if (c.rc == 0) {
            EXPECT_GE(value, c.min_value);
        }
    }

    char buf[64];
    length = sizeof buf;
    EXPECT_EQ(snmp_get_string("1.3.6.1.2.1.1.3.0", buf, &length, &error), -1);   // TimeTicks
    length = sizeof buf;
    EXPECT_EQ(snmp_get_string("1.3.6.1.2.1.1.99.0", buf, &length, &error), -1);
    EXPECT_EQ(error, SNMP_ERR_NOSUCHNAME);

    // snmpd gone: the request times out.
    ASSERT_TRUE(snmpd_.signal(SIGTERM));
    ASSERT_NE(snmpd_.wait(20s), -1);
    EXPECT_EQ(get_sysname(), -2);
}

// The session uses the community found in the configuration, "public" before
// (or without) one: snmpd ignores requests with a community it does not know.
TEST_F(snmp_glue, UsesTheLocalCommunity)
{
    write(kConf, "rocommunity other 10.0.0.0/8\nrocommunity e2eread localhost\nsysName testhost\n");
    ASSERT_TRUE(snmpd_.start("/usr/sbin/snmpd", {"-f", "-Lo", "-C", "-c", kConf, "127.0.0.1:161"}, kSnmpdLog));
    // snmpd answers Net-SNMP's own tool with the right community ...
    ASSERT_TRUE(eventually(
        [] {
            return run_capture("snmpget -v1 -c e2eread -t 1 -r 0 -On 127.0.0.1 " + std::string(kSysName) + " 2>&1")
                       .find("testhost") != std::string::npos;
        },
        20s));
    // ... but not the glue's default one.
    ASSERT_EQ(init_snmp_connection("127.0.0.1"), 0);
    EXPECT_EQ(get_sysname(), -2);
    close_snmp_connection();

    find_community_string();
    ASSERT_EQ(init_snmp_connection("127.0.0.1"), 0);
    std::string name;
    EXPECT_EQ(get_sysname(&name), 0);
    EXPECT_EQ(name, "testhost");
}

// Every trap sink of the configuration gets an SNMPv1 trap with its own
// community, else the default trap community, on its own port (162 unless
// the line names one).
TEST_F(snmp_glue, TrapsToTheSinks)
{
    write(kTrapdConf, "disableAuthorization yes\n");
    ASSERT_TRUE(trapd_.start("/usr/sbin/snmptrapd",
                             {"-f", "-Lo", "-C", "-c", kTrapdConf, "-F", "TRAP %P specific=%q to=%b vars=%v\\n",
                              "127.0.0.1:162,127.0.0.1:1162,127.0.0.1:2162"},
                             kTrapdLog));
    ASSERT_TRUE(eventually([] { return read_file(kTrapdLog).find("NET-SNMP version") != std::string::npos; }, 20s))
        << "snmptrapd did not start";

    write(kConf, "trapcommunity deftraps\n"
                 "trapsink 127.0.0.1\n"
                 "trapsink 127.0.0.1:1162 sinksecret\n"
                 "trapsink localhost othersecret 2162\n");
    find_community_string();
    int count = 0;
    char **hosts = nullptr;
    char **communities = nullptr;
    ASSERT_EQ(trap_sinks(&count, &hosts, &communities), 3);
    char *fallback = default_trap_community();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(hosts[i]);
        netsnmp_session *session = snmp_open_trap_session(hosts[i], communities[i] ? communities[i] : fallback);
        ASSERT_NE(session, nullptr);
        netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP);
        ASSERT_NE(pdu, nullptr);
        static const oid enterprise[] = {1, 3, 6, 1, 4, 1, 30187};
        pdu->enterprise = snmp_duplicate_objid(enterprise, OID_LENGTH(enterprise));
        pdu->enterprise_length = OID_LENGTH(enterprise);
        pdu->trap_type = SNMP_TRAP_ENTERPRISESPECIFIC;
        pdu->specific_type = 40 + i;
        const in_addr_t self = htonl(INADDR_LOOPBACK);
        std::memcpy(pdu->agent_addr, &self, sizeof self);
        static const oid sysname[] = {1, 3, 6, 1, 2, 1, 1, 5};
        ASSERT_EQ(snmp_add_var(pdu, sysname, OID_LENGTH(sysname), 's', "testhost"), 0);
        EXPECT_NE(snmp_send(session, pdu), 0);
        snmp_close(session);
        std::free(hosts[i]);
        std::free(communities[i]);
    }
    std::free(hosts);
    std::free(communities);
    std::free(fallback);

    ASSERT_TRUE(eventually(
        [] {
            const std::string log = read_file(kTrapdLog);
            return log.find("specific=.40 ") != std::string::npos && log.find("specific=.41 ") != std::string::npos &&
                   log.find("specific=.42 ") != std::string::npos;
        },
        20s));
    const std::string log = read_file(kTrapdLog);
    const struct {
        const char *community;
        const char *specific;
        const char *port;
    } expected[] = {
        {"deftraps", "specific=.40 ", "->[127.0.0.1]:162 "},
        {"sinksecret", "specific=.41 ", "->[127.0.0.1]:1162 "},
        {"othersecret", "specific=.42 ", "->[127.0.0.1]:2162 "},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.community);
        const size_t at = log.find(std::string("community ") + e.community + " ");
        ASSERT_NE(at, std::string::npos);
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(e.specific), std::string::npos) << line;
        EXPECT_NE(line.find(e.port), std::string::npos) << line;
        EXPECT_NE(line.find("STRING: \"testhost\""), std::string::npos) << line;
    }
}

}  // namespace
