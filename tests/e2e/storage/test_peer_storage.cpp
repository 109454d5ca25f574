// End-to-end tests of the storage peer manager vsxdiskgated: through the
// real snmpd and vsxagentx it answers its six groups from the storage
// registry and its build table; on the router link (this test playing the
// extension) it registers at base + 3 and copes with bad requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "build_config.h"
#include "child.h"
#include "object_files.h"
#include "router.h"
#include "stack.h"
#include "udp_link.h"

namespace {

using namespace std::chrono_literals;

const std::string kEnt = "1.3.6.1.4.1.30187";

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty())
            out.push_back(line);
    }
    return out;
}

std::string line(const std::string &below_ent, const std::string &value)
{
    return "." + kEnt + "." + below_ent + " = " + value;
}

// Through snmpd: the drive array's logical drive rows (two index arcs) and
// the storage systems' scalars from files, every group's revision objects
// from the build table where no served file holds them; rows not served are
// never answered, though a file holds their items.
TEST(PeerStorage, AnswersFromTheStorageRegistryAndBuildTable)
{
    Stack stack;
    ASSERT_TRUE(stack.start_snmpd());
    ASSERT_TRUE(stack.start_agentx());
    ASSERT_TRUE(stack.start_peer("storage"));
    ASSERT_TRUE(stack.wait_answer(kEnt + ".3.1.1.0", 20s)) << read_file(Stack::log_path("vsxdiskgated"));

    // No drive array file: the minor revision comes from the build table.
    EXPECT_EQ(lines_of(stack.snmp("snmpget", kEnt + ".3.1.2.0")), std::vector<std::string>{line("3.1.2.0", "INTEGER: 17")});

    const auto self = static_cast<uint32_t>(getpid());
    ASSERT_TRUE(write_object("xra/log.3.1",
                             {int_item("vdnDaLogDrvStatus", 2), text_item("vdnDaLogDrvOsName", "c3d1", 16)}, self));
    ASSERT_TRUE(write_object("xra/log.3.2",
                             {int_item("vdnDaLogDrvStatus", 3), text_item("vdnDaLogDrvOsName", "c3d2", 16)}, self));
    ASSERT_TRUE(write_object("stsys/mib",
                             {int_item("vdnSsMibRevMajor", 5), int_item("vdnSsMibRevMinor", 6),
                              int_item("vdnSsMibCondition", 9)},
                             self));

    struct Case {
        const char *what;
        std::string oid;
        std::string value;   // "" for no answer
    };
    const std::vector<Case> cases = {
        {"drive array minor revision", "3.1.2.0", "INTEGER: 17"},
        {"logical drive status", "3.2.3.1.1.4.3.1", "INTEGER: 2"},
        {"one index arc too few", "3.2.3.1.1.4.3", ""},
        {"one index arc too many", "3.2.3.1.1.4.3.1.0", ""},
        {"no such row", "3.2.3.1.1.4.4.1", ""},
        {"column not served", "3.2.3.1.1.14.3.1", ""},
        {"storage systems major revision, from the file", "8.1.1.0", "INTEGER: 5"},
        {"condition not served: from the table, not the file", "8.1.3.0", "INTEGER: 1"},
        {"fibre channel minor revision", "16.1.2.0", "INTEGER: 7"},
    };
    for (const Case &c : cases) {
        const auto out = lines_of(stack.snmp("snmpget", kEnt + "." + c.oid));
        if (c.value.empty()) {
            ASSERT_EQ(out.size(), 1u) << c.what;
            EXPECT_NE(out[0].find("No Such"), std::string::npos) << c.what << ": " << out[0];
        } else {
            EXPECT_EQ(out, std::vector<std::string>{line(c.oid, c.value)}) << c.what;
        }
    }

    std::vector<std::string> expected;
    for (const auto &[group, minor] : std::vector<std::pair<int, int>>{{3, 17}, {5, 18}, {7, 1}, {8, 0}, {14, 4}, {16, 7}}) {
        const std::string g = std::to_string(group) + ".1.";
        if (group == 8) {
            expected.push_back(line(g + "1.0", "INTEGER: 5"));
            expected.push_back(line(g + "2.0", "INTEGER: 6"));
            expected.push_back(line(g + "3.0", "INTEGER: 1"));
            continue;
        }
        expected.push_back(line(g + "1.0", "INTEGER: 1"));
        expected.push_back(line(g + "2.0", "INTEGER: " + std::to_string(minor)));
        expected.push_back(line(g + "3.0", "INTEGER: 1"));
        if (group == 3) {
            expected.push_back(line("3.2.3.1.1.4.3.1", "INTEGER: 2"));
            expected.push_back(line("3.2.3.1.1.4.3.2", "INTEGER: 3"));
        }
    }
    int status = -1;
    const auto walk = lines_of(stack.snmp("snmpwalk", kEnt, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(walk, expected);
    EXPECT_EQ(lines_of(stack.snmp("snmpbulkwalk", kEnt, &status)), walk);
}

router_msg get_request(const std::vector<uint32_t> &below_ent)
{
    router_msg m{};
    m.type = ROUTER_REQUEST;
    m.req.code = ROUTER_GET;
    std::vector<uint32_t> arcs = {1, 3, 6, 1, 4, 1, 30187};
    arcs.insert(arcs.end(), below_ent.begin(), below_ent.end());
    std::copy(arcs.begin(), arcs.end(), m.req.arcs);
    m.req.arc_count = static_cast<int32_t>(arcs.size());
    return m;
}

// This test holds the base port in place of vsxagentx: the storage peer
// manager registers its six groups from base + 3, answers a request it
// cannot carry with an error, ignores requests from other ports and answers
// the rest in order.
TEST(PeerStorage, RouterLinkAtBasePlusThree)
{
    Stack stack;   // prepares the family's directories
    const uint16_t base = 25375, port = base + 3;
    Udp extension(base), stranger(0);
    ASSERT_TRUE(extension.bound());
    ASSERT_TRUE(stranger.bound());
    ASSERT_TRUE(stack.start_peer("storage"));
    Child &peer = stack.peer("storage");

    std::vector<int32_t> groups;
    while (groups.size() < 6) {
        uint16_t from = 0;
        auto m = extension.receive_msg<router_msg>(10s, &from);
        ASSERT_TRUE(m) << read_file(Stack::log_path("vsxdiskgated"));
        ASSERT_EQ(m->type, ROUTER_REGISTER);
        EXPECT_EQ(from, port);
        EXPECT_EQ(m->reg.port, port);
        EXPECT_STREQ(m->reg.app_name, "Storage_Peer");
        EXPECT_EQ(m->reg.pid, peer.pid());
        groups.push_back(m->reg.group);
    }
    EXPECT_EQ(groups, (std::vector<int32_t>{3, 5, 7, 8, 14, 16}));

    const router_msg minor = get_request({3, 1, 2, 0});
    router_msg too_long = minor;
    too_long.req.arc_count = 31;
    router_msg negative = minor;
    negative.req.data_length = -5;
    ASSERT_TRUE(stranger.send_msg(port, minor));   // ignored
    ASSERT_TRUE(extension.send_msg(port, too_long));
    ASSERT_TRUE(extension.send_msg(port, negative));
    ASSERT_TRUE(extension.send_msg(port, minor));

    std::vector<router_msg> got;
    while (got.size() < 3) {
        auto m = extension.receive_msg<router_msg>(5s);
        ASSERT_TRUE(m) << read_file(Stack::log_path("vsxdiskgated"));
        if (m->type == ROUTER_RESPONSE)
            got.push_back(*m);
    }
    EXPECT_EQ(got[0].req.value_type, ROUTER_VAL_ERROR);
    EXPECT_EQ(got[0].req.arc_count, 0);
    EXPECT_EQ(got[1].req.value_type, ROUTER_VAL_ERROR);
    EXPECT_EQ(got[2].req.value_type, ROUTER_VAL_INTEGER);
    EXPECT_EQ(got[2].req.value, 17);
    EXPECT_EQ(got[2].req.arc_count, minor.req.arc_count);
    EXPECT_FALSE(stranger.receive(0ms));
    EXPECT_FALSE(extension.receive(0ms)) << "more responses than requests";
    EXPECT_TRUE(peer.running());
}

}  // namespace
