// End-to-end tests of the server peer manager's router link under bad input.
// Without vsxagentx this test plays the extension: it holds 127.0.0.1 at the
// base port, takes the peer manager's registrations and sends it requests
// and garbage, from the base port and from elsewhere. With the whole stack
// running, garbage from strangers to the peer manager and to vsxagentx
// changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child.h"
#include "router.h"
#include "stack.h"
#include "udp_link.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kBasePort = 25375;
constexpr uint16_t kPeerPort = kBasePort + 1;   // base + the family's first group
const std::vector<uint32_t> kEnt = {1, 3, 6, 1, 4, 1, 30187};

std::vector<uint32_t> below(std::initializer_list<uint32_t> arcs)
{
    std::vector<uint32_t> out = kEnt;
    out.insert(out.end(), arcs);
    return out;
}

std::vector<uint8_t> bytes_of(const router_msg &m)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&m);
    return {p, p + sizeof m};
}

router_msg request(int32_t code, const std::vector<uint32_t> &arcs)
{
    router_msg m{};
    m.type = ROUTER_REQUEST;
    m.req.code = code;
    for (size_t i = 0; i < arcs.size() && i < ROUTER_MAX_ARCS; ++i)
        m.req.arcs[i] = arcs[i];
    m.req.arc_count = static_cast<int32_t>(arcs.size());
    return m;
}

std::vector<uint8_t> garbage(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t &b : out)
        b = static_cast<uint8_t>(gen());
    if (!out.empty())
        out[0] = 0x5a;   // no message type the link knows
    return out;
}

// A GET of group 2's minor revision, answered INTEGER 18 from the build table.
const router_msg kControl = request(ROUTER_GET, below({2, 1, 2, 0}));

std::optional<router_msg> as_response(const std::optional<std::vector<uint8_t>> &d)
{
    if (!d || d->size() != ROUTER_MSG_SIZE)
        return std::nullopt;
    router_msg m;
    std::memcpy(&m, d->data(), sizeof m);
    if (m.type != ROUTER_RESPONSE)
        return std::nullopt;
    return m;
}

std::vector<uint32_t> arcs_of(const router_msg &m)
{
    const int32_t n = std::clamp<int32_t>(m.req.arc_count, 0, ROUTER_MAX_ARCS);
    return {m.req.arcs, m.req.arcs + n};
}

bool is_control_answer(const router_msg &m)
{
    return m.req.value_type == ROUTER_VAL_INTEGER && m.req.value == 18 && arcs_of(m) == below({2, 1, 2, 0});
}

class PeerLink : public ::testing::Test {
protected:
    Stack stack;   // made first: it prepares the family's directories
    Udp extension{kBasePort};
    Udp stranger{0};

    void SetUp() override
    {
        ASSERT_TRUE(extension.bound());
        ASSERT_TRUE(stranger.bound());
        ASSERT_TRUE(stack.start_peer("server"));
    }

    Child &peer() { return stack.peer("server"); }
    std::string log() const { return read_file(Stack::log_path("vsxhostgated")); }

    // The next response the extension gets, skipping other messages.
    std::optional<router_msg> response(std::chrono::milliseconds timeout = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            auto d = extension.receive(std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now()));
            if (!d)
                break;
            if (auto m = as_response(d))
                return m;
        }
        return std::nullopt;
    }

    // After whatever was sent before, a control request from the base port:
    // responses come in order, so the next response tells whether the peer
    // manager answered what came before.
    std::optional<router_msg> response_before_control()
    {
        extension.send(kPeerPort, bytes_of(kControl));
        return response();
    }
};

// The peer manager registers its four groups with the extension, at its own
// port and with its process id.
TEST_F(PeerLink, RegistersItsGroupsAtTheBasePort)
{
    std::vector<int32_t> groups;
    while (groups.size() < 4) {
        uint16_t from = 0;
        auto d = extension.receive(10s, &from);
        ASSERT_TRUE(d) << log();
        ASSERT_EQ(d->size(), ROUTER_MSG_SIZE);
        router_msg m;
        std::memcpy(&m, d->data(), sizeof m);
        ASSERT_EQ(m.type, ROUTER_REGISTER);
        EXPECT_EQ(from, kPeerPort);
        EXPECT_STREQ(m.reg.app_name, "Server_Peer");
        EXPECT_EQ(m.reg.port, kPeerPort);
        EXPECT_EQ(m.reg.pid, peer().pid());
        groups.push_back(m.reg.group);
    }
    EXPECT_EQ(groups, (std::vector<int32_t>{1, 2, 6, 9}));

    // ROUTER_REREGISTER: each group unregistered, then each registered, in
    // group order.
    router_msg again{};
    again.type = ROUTER_REREGISTER;
    ASSERT_TRUE(extension.send(kPeerPort, bytes_of(again)));
    std::vector<std::pair<int, int32_t>> seen;
    while (seen.size() < 8) {
        auto d = extension.receive(5s);
        ASSERT_TRUE(d) << log();
        router_msg m;
        std::memcpy(&m, d->data(), sizeof m);
        seen.emplace_back(m.type, m.type == ROUTER_UNREGISTER ? m.unreg.group : m.reg.group);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int32_t>>{{2, 1}, {2, 2}, {2, 6}, {2, 9}, {1, 1}, {1, 2}, {1, 6}, {1, 9}}));
}

// Each datagram from the base port gets exactly the answer its content
// calls for: none for what is not a whole request, an error (value type 0,
// no OID, no data) for a request the message cannot carry, an answer for
// the rest. The peer manager survives all of it.
TEST_F(PeerLink, BadDatagramsFromTheExtension)
{
    enum class Expect { Nothing, Error, Answer };
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        Expect expect;
        std::vector<uint32_t> arcs = {};   // of the answer
        int32_t value_type = 0;
        int32_t value = 0;
    };
    auto with = [](router_msg m, auto change) {
        change(m);
        return bytes_of(m);
    };
    const router_msg get = kControl;
    std::vector<uint8_t> long_request = bytes_of(get);
    long_request.resize(2000, 0xee);
    std::vector<uint8_t> short_request = bytes_of(get);
    short_request.resize(ROUTER_MSG_SIZE - 1);

    const std::vector<Case> cases = {
        {"empty", {}, Expect::Nothing},
        {"10 bytes", std::vector<uint8_t>{0x87, 0, 0, 0, 1, 0, 0, 0, 0, 0}, Expect::Nothing},
        {"403-byte request", short_request, Expect::Nothing},
        {"404 bytes of garbage", garbage(ROUTER_MSG_SIZE, 1), Expect::Nothing},
        {"2000 bytes of garbage", garbage(2000, 2), Expect::Nothing},
        {"a response", with(get, [](router_msg &m) { m.type = ROUTER_RESPONSE; }), Expect::Nothing},
        {"a registration", with(router_msg{}, [](router_msg &m) { m.type = ROUTER_REGISTER; m.reg.group = 1; }),
         Expect::Nothing},
        {"GET of 31 arcs", with(get, [](router_msg &m) { m.req.arc_count = 31; }), Expect::Error},
        {"GET of -1 arcs", with(get, [](router_msg &m) { m.req.arc_count = -1; }), Expect::Error},
        {"GETNEXT of 2^31-1 arcs",
         with(get, [](router_msg &m) { m.req.code = ROUTER_GETNEXT; m.req.arc_count = 0x7fffffff; }), Expect::Error},
        {"SET of 31 arcs", with(get, [](router_msg &m) { m.req.code = ROUTER_SET; m.req.arc_count = 31; }),
         Expect::Error},
        {"GET with data length 300", with(get, [](router_msg &m) { m.req.data_length = 300; }), Expect::Error},
        {"GET with data length -5", with(get, [](router_msg &m) { m.req.data_length = -5; }), Expect::Error},
        {"SET with data length 300", with(get, [](router_msg &m) { m.req.code = ROUTER_SET; m.req.data_length = 300; }),
         Expect::Error},
        {"GET of no arcs", bytes_of(request(ROUTER_GET, {})), Expect::Error},
        {"GET of 30 arcs", bytes_of(request(ROUTER_GET, std::vector<uint32_t>(30, 0xffffffffu))), Expect::Error},
        {"SET without object file", bytes_of(request(ROUTER_SET, below({1, 2, 1, 4, 1, 0}))), Expect::Error},
        {"GETNEXT leaving group 2", bytes_of(request(ROUTER_GETNEXT, below({2, 1, 3, 0}))), Expect::Error},
        {"GETNEXT past the last group", bytes_of(request(ROUTER_GETNEXT, below({9}))), Expect::Error},
        {"GETNEXT of no arcs", bytes_of(request(ROUTER_GETNEXT, {})), Expect::Answer, below({1, 1, 1, 0}),
         ROUTER_VAL_INTEGER, 1},
        {"GETNEXT of group 2's root", bytes_of(request(ROUTER_GETNEXT, below({2}))), Expect::Answer,
         below({2, 1, 1, 0}), ROUTER_VAL_INTEGER, 1},
        {"2000 bytes beginning with a GET", long_request, Expect::Answer, below({2, 1, 2, 0}), ROUTER_VAL_INTEGER, 18},
        {"request code 7", bytes_of(request(7, below({2, 1, 2, 0}))), Expect::Answer, below({2, 1, 2, 0}),
         ROUTER_VAL_INTEGER, 0},
        {"SET cancel with nothing pending", bytes_of(request(ROUTER_SET_CANCEL, below({1, 2, 1, 4, 1, 0}))),
         Expect::Answer, below({1, 2, 1, 4, 1, 0}), ROUTER_VAL_INTEGER, 0},
    };
    // The registrations at start are not responses; drop them first.
    while (extension.receive(500ms)) {
    }
    for (const Case &c : cases) {
        ASSERT_TRUE(extension.send(kPeerPort, c.bytes)) << c.what;
        if (c.expect != Expect::Nothing) {
            auto r = response();
            ASSERT_TRUE(r) << c.what << "\n" << log();
            if (c.expect == Expect::Error) {
                EXPECT_EQ(r->req.value_type, ROUTER_VAL_ERROR) << c.what;
                EXPECT_EQ(r->req.arc_count, 0) << c.what;
                EXPECT_EQ(r->req.data_length, 0) << c.what;
            } else {
                EXPECT_EQ(arcs_of(*r), c.arcs) << c.what;
                EXPECT_EQ(r->req.value_type, c.value_type) << c.what;
                EXPECT_EQ(r->req.value, c.value) << c.what;
            }
        }
        auto next = response_before_control();
        ASSERT_TRUE(next) << c.what << ": no answer to the control request\n" << log();
        EXPECT_TRUE(is_control_answer(*next)) << c.what << ": an answer more than the request called for";
        ASSERT_TRUE(peer().running()) << c.what << "\n" << log();
    }
}

// Requests from any other port than the extension's are not answered, not
// even to the base port.
TEST_F(PeerLink, RequestsFromAnotherPortAreIgnored)
{
    while (extension.receive(500ms)) {
    }
    for (const std::vector<uint8_t> &bytes :
         {bytes_of(kControl), bytes_of(request(ROUTER_GET, std::vector<uint32_t>(31, 1))), garbage(2000, 3),
          std::vector<uint8_t>{}}) {
        ASSERT_TRUE(stranger.send(kPeerPort, bytes));
        auto next = response_before_control();
        ASSERT_TRUE(next) << log();
        EXPECT_TRUE(is_control_answer(*next));
        EXPECT_FALSE(stranger.receive(0ms)) << "answered the stranger";
        EXPECT_FALSE(extension.receive(0ms)) << "a second answer";
    }
    EXPECT_TRUE(peer().running());
}

// With the whole stack running, garbage from other ports to the peer
// manager and to vsxagentx changes nothing: the same walk before and after.
TEST(PeerLinkStack, GarbageFromStrangersChangesNothing)
{
    Stack stack;
    ASSERT_TRUE(stack.start_snmpd());
    ASSERT_TRUE(stack.start_agentx());
    ASSERT_TRUE(stack.start_peer("server"));
    const std::string ready = "1.3.6.1.4.1.30187.2.1.1.0";
    ASSERT_TRUE(stack.wait_answer(ready, 20s));
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxminid", {"vsxminid", "-p", "1", "-M", "2"}, "/tmp/vsxminid.log"));
    ASSERT_TRUE(stack.wait_answer("1.3.6.1.4.1.30187.1.2.1.4.1.0", 20s));
    const std::string before = stack.snmp("snmpwalk", "1.3.6.1.4.1.30187");

    router_msg unregister{};
    unregister.type = ROUTER_UNREGISTER;
    unregister.unreg.group = 1;
    router_msg response = kControl;
    response.type = ROUTER_RESPONSE;
    const std::vector<std::vector<uint8_t>> datagrams = {
        {},
        garbage(10, 4),
        garbage(ROUTER_MSG_SIZE, 5),
        garbage(2000, 6),
        bytes_of(kControl),
        bytes_of(request(ROUTER_GET, std::vector<uint32_t>(31, 7))),
        bytes_of(response),
        bytes_of(unregister),
    };
    Udp stranger(0);
    ASSERT_TRUE(stranger.bound());
    for (int round = 0; round < 3; ++round)
        for (const auto &d : datagrams) {
            EXPECT_TRUE(stranger.send(kPeerPort, d));
            EXPECT_TRUE(stranger.send(kBasePort, d));
        }
    EXPECT_FALSE(stranger.receive(200ms)) << "a stranger got an answer";

    EXPECT_EQ(stack.snmp("snmpwalk", "1.3.6.1.4.1.30187"), before);
    EXPECT_TRUE(stack.snmpd().running());
    EXPECT_TRUE(stack.agentx().running());
    EXPECT_TRUE(stack.peer("server").running());
    EXPECT_TRUE(agent.running());
}

}  // namespace
