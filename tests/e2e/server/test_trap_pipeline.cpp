// End-to-end tests of the trap pipeline of the server peer manager
// vsxhostgated: an agent's trap becomes the e-mails of the "trapemail"
// commands, one SNMPv1 trap per trap sink of snmpd.conf (received by the real
// snmptrapd) and one copy for the simulated remote management board; and
// trap mail that does not hold together is refused or cut to what it holds.
// The agent is the minimal agent vsxminid; hand-made trap mail comes from
// this test process on the family's queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "eventually.h"
#include "agentmsg.h"
#include "build_config.h"
#include "child.h"
#include "mail_spool.h"
#include "obj.h"
#include "stack.h"

namespace {

using namespace std::chrono_literals;

const std::string kEnt = "1.3.6.1.4.1.30187";
const std::string kReadyOid = kEnt + ".2.1.1.0";
const std::string kPollFreq = kEnt + ".1.2.1.4.1.0";
const std::string kPeerLog = Stack::log_path("vsxhostgated");
const std::string kAgentLog = Stack::log_path("vsxminid");
const std::string kStatusPath = std::string(VSX_REGISTRY_ROOT) + "/mini/status";
const std::string kConfFile = "/opt/varden/vsx.conf";
const std::string kSimProfile = "/tmp/sim/machine.json";
const std::string kSimState = kSimProfile + ".state";

// What the peer manager logs about the pipeline's set-up.
const std::string kNoSinkLine = "No trap destination (host) is defined in snmpd.conf\n";
const std::string kNoConfLine =
    "Warning: can not open Varden Management Agents configuration file /opt/varden/vsx.conf\n";
const std::string kBoardOpenLine =
    "do_snmp_trap: Open /dev/vdnhealth/vtqd failed, traps will not be send over Remote Tessary Board.\n";
const std::string kSessionLine = "do_snmp_trap: snmp_open_trap_session() call failed.\n";
const std::string kBoardErrorLine = "do_snmp_trap: Error Response received from Remote Tessary Board.\n";
const std::string kBoardSendLine = "do_snmp_trap: send trap over Remote Tessary Board failed.\n";

// ------------------------------------------------------------ what arrives

// The traps of this system that the receiver on port got.
std::vector<ReceivedTrap> our_traps(int port)
{
    std::vector<ReceivedTrap> out;
    for (ReceivedTrap &t : Stack::received_traps(port))
        if (t.enterprise == "." + kEnt)
            out.push_back(std::move(t));
    return out;
}

std::vector<long> specifics(const std::vector<ReceivedTrap> &traps)
{
    std::vector<long> out;
    for (const ReceivedTrap &t : traps)
        out.push_back(t.specific);
    return out;
}

// The simulated board's trap log, one decoded record per line, without the
// time stamp and process id in front.
std::vector<std::string> board_traps()
{
    std::vector<std::string> out;
    std::istringstream in(read_file(kSimState + "/board.log"));
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("] trap ");
        if (at != std::string::npos)
            out.push_back(line.substr(at + 7));
    }
    return out;
}

// board.traps of the simulated server's state: the records it took.
long board_trap_count()
{
    const auto doc = nlohmann::json::parse(read_file(kSimState + "/state.json"), nullptr, false);
    if (!doc.is_object() || !doc.contains("board") || !doc["board"].contains("traps"))
        return 0;
    return doc["board"]["traps"].get<long>();
}

// The variables a trap of this system carries, as snmptrapd shows them and as
// the board's log decodes them.
struct Variable {
    std::string oid;        // dotted, without the leading "."
    std::string trapd;      // "STRING: \"vsxtest\""
    std::string board;      // "STRING:\"vsxtest\""
};

const Variable kSysName{"1.3.6.1.2.1.1.5", "STRING: \"vsxtest\"", "STRING:\"vsxtest\""};
const Variable kTrapFlags{kEnt + ".11.2.11.1", "INTEGER: 0", "INTEGER:0"};

std::vector<Variable> with_head(std::vector<Variable> items)
{
    items.insert(items.begin(), {kSysName, kTrapFlags});
    return items;
}

// The minimal agent's traps: 9001 "NOOBJNEEDED" without items; 9004 on the
// table row stdeq/cpu.1 (its name and status, column OID and instance 1);
// 9003 on the scalar object stdeq/misc after the poll frequency was set to
// 45 (the frequency, and the 2-byte RAW AB 01 as hexadecimal octets).
const std::map<long, std::vector<Variable>> kAgentTraps = {
    {9001, with_head({})},
    {9004, with_head({{kEnt + ".1.2.2.1.1.3.1", "STRING: \"Processor 1\"", "STRING:\"Processor 1\""},
                      {kEnt + ".1.2.2.1.1.6.1", "INTEGER: 2", "INTEGER:2"}})},
    {9003, with_head({{kEnt + ".1.2.1.4.1", "INTEGER: 45", "INTEGER:45"},
                      {kEnt + ".1.2.4.1", "Hex-STRING: AB 01", "STRING:\"\\xAB\\x01\""}})},
};

std::vector<std::string> trapd_vars(const std::vector<Variable> &vars)
{
    std::vector<std::string> out;
    for (const Variable &v : vars)
        out.push_back("." + v.oid + " = " + v.trapd);
    return out;
}

std::string board_line(long trap, const std::vector<Variable> &vars)
{
    std::string out = "generic 6 specific " + std::to_string(trap) + " enterprise " + kEnt + " vars " +
                      std::to_string(vars.size()) + ":";
    for (const Variable &v : vars)
        out += " " + v.oid + "=" + v.board;
    return out;
}

// ------------------------------------------------------ hand-made trap mail

// A MAIL_TRAP as an agent would send it, with every word under the test's
// control.
struct TrapMail {
    std::string name = TRAP_NO_OBJECT;   // up to 60 bytes; 60 leave no NUL
    int32_t trap = 0;
    std::vector<int32_t> indices;
    std::string text;                     // the trap text
    bool nul = true;                      // a NUL follows the text in the message
    int64_t count = -1;                   // the count word; -1: the number of indices
    int32_t instance_count = 0;
    int length = -1;                      // the message length; -1: up to the text's end
};

// Lays the mail out in buf; its length L.
int trap_mail(peer_msg_buffer &buf, const TrapMail &m)
{
    std::memset(buf.bytes, 0, sizeof buf.bytes);
    agent_msg *msg = buf.msg();
    auto *rec = reinterpret_cast<trap_rec *>(msg->payload);
    std::memcpy(rec->name, m.name.data(), std::min(m.name.size(), sizeof rec->name));
    rec->trap = m.trap;
    rec->instance_count = m.instance_count;
    rec->count = m.count < 0 ? static_cast<uint32_t>(m.indices.size()) : static_cast<uint32_t>(m.count);
    std::memcpy(rec->indices, m.indices.data(), 4 * m.indices.size());
    char *text = reinterpret_cast<char *>(rec->indices) + 4 * m.indices.size();
    std::memcpy(text, m.text.data(), m.text.size());
    const int natural = static_cast<int>(MAIL_HEADER_SIZE + sizeof(trap_rec) + 4 * m.indices.size() + m.text.size() +
                                         (m.nul ? 1 : 0));
    const int length = m.length < 0 ? natural : m.length;
    rec->length = static_cast<uint32_t>(length);
    // The queue carries the L bytes after the destination word, so 4 bytes
    // beyond a message of length L travel too; without a NUL, they hold none
    // either.
    if (!m.nul)
        std::memset(buf.bytes + length, '#', 4);
    return length;
}

bool send_trap_mail(int queue, const TrapMail &m)
{
    peer_msg_buffer buf;
    const int length = trap_mail(buf, m);
    return send_msg(queue, MAIL_TRAP, buf.msg(), length, vipc_next_seq(), PEER_MBOX) == 0;
}

// A processor row of the test's own with a seven-arc instance and items of
// every type: two OIDs (one below "enterprises"), a RAW item of size 4 whose
// current length is 3, an UNSIGNED and an IPADDR.
const std::string kTypedRow = "stdeq/cpu.1.2.3.4.5.6.7";

bool write_typed_row()
{
    struct values {
        char oid1[32];
        char oid2[32];
        uint8_t raw[4];
        uint32_t speed;
        uint32_t address;
    };
    const std::string path = std::string(VSX_REGISTRY_ROOT) + "/" + kTypedRow;
    obj_rec *obj = create_obj(nullptr, 1, path.c_str(), 1, sizeof(values), 5);
    if (obj == nullptr)
        return false;
    auto *v = reinterpret_cast<values *>(obj_data(obj));
    *v = {"enterprises.30187.9", ".1.3.6.1.2.1.1.1", {0x00, 0xFF, 0x10, 0x77}, 2400, 0x0100007F};
    item_desc *items = obj_items(obj);
    init_item(0, &items[0], "vdnSeCpuUnitIndex", 32, ITEM_OID, ACCESS_RD, STATUS_ENABLED, v->oid1, nullptr);
    init_item(1, &items[1], "vdnSeCpuSlot", 32, ITEM_OID, ACCESS_RD, STATUS_ENABLED, v->oid2, nullptr);
    init_item(2, &items[2], "vdnSeCpuName", 4, ITEM_RAW, ACCESS_RD, STATUS_ENABLED, v->raw, nullptr);
    items[2].length = 3;
    init_item(3, &items[3], "vdnSeCpuSpeed", 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, &v->speed, nullptr);
    init_item(4, &items[4], "vdnSeCpuStatus", 4, ITEM_IPADDR, ACCESS_RD, STATUS_ENABLED, &v->address, nullptr);
    const bool ok = log_data(obj) == 0;
    free_obj(obj);
    return ok;
}

// A processor row stdeq/cpu.N whose name (item 2) is a STRING of n 'x'.
bool write_named_row(int n, size_t length)
{
    const std::string path = std::string(VSX_REGISTRY_ROOT) + "/stdeq/cpu." + std::to_string(n);
    obj_rec *obj = create_obj(nullptr, 1, path.c_str(), 1, static_cast<uint32_t>(8 + length), 3);
    if (obj == nullptr)
        return false;
    uint8_t *data = obj_data(obj);
    std::memset(data, 0, 8);
    std::memset(data + 8, 'x', length);
    item_desc *items = obj_items(obj);
    init_item(0, &items[0], "vdnSeCpuUnitIndex", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, data, nullptr);
    init_item(1, &items[1], "vdnSeCpuSlot", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, data + 4, nullptr);
    init_item(2, &items[2], "vdnSeCpuName", static_cast<uint16_t>(length), ITEM_STRING, ACCESS_RD, STATUS_ENABLED,
              data + 8, nullptr);
    const bool ok = log_data(obj) == 0;
    free_obj(obj);
    return ok;
}

// A processor row stdeq/cpu.N whose index, slot and speed (items 0 to 2)
// are UNSIGNED with the given values.
bool write_unsigned_row(int n, const uint32_t (&values)[3])
{
    static const char *const names[] = {"vdnSeCpuUnitIndex", "vdnSeCpuSlot", "vdnSeCpuSpeed"};
    const std::string path = std::string(VSX_REGISTRY_ROOT) + "/stdeq/cpu." + std::to_string(n);
    obj_rec *obj = create_obj(nullptr, 1, path.c_str(), 1, sizeof values, 3);
    if (obj == nullptr)
        return false;
    auto *data = reinterpret_cast<uint32_t *>(obj_data(obj));
    for (uint16_t i = 0; i < 3; ++i) {
        data[i] = values[i];
        init_item(i, &obj_items(obj)[i], names[i], 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, &data[i], nullptr);
    }
    const bool ok = log_data(obj) == 0;
    free_obj(obj);
    return ok;
}

// ------------------------------------------------------------ the fixture

struct StackSetup {
    std::vector<std::string> snmpd_lines;   // trap sinks and communities for snmpd.conf
    std::vector<int> receivers;             // ports of the snmptrapd started
    int mail_commands = 1;                  // "trapemail" lines; -1 for no vsx.conf
    bool board = true;                      // the board is in the machine's profile
    nlohmann::json board_faults = nullptr;  // faults of the board to inject ({"error_reply": 9})
};

class TrapStack : public ::testing::Test {
protected:
    Stack stack;
    Child agent;
    MailSpool mail;
    int barriers = 0;

    void start(const StackSetup &setup)
    {
        // Logs are appended to: an earlier test of this process may have left some.
        for (const char *name : {"vsxhostgated", "vsxminid", "vsxagentx", "snmpd"})
            std::filesystem::remove(Stack::log_path(name));
        write_configuration(setup);
        for (int port : setup.receivers)
            ASSERT_TRUE(stack.start_snmptrapd(port)) << read_file(Stack::trapd_log_path(port));
        ASSERT_TRUE(stack.start_snmpd(setup.snmpd_lines)) << read_file(Stack::log_path("snmpd"));
        ASSERT_TRUE(stack.start_agentx());
        ASSERT_TRUE(stack.start_peer("server", {"VSX_SIM=" + kSimProfile}));
        ASSERT_TRUE(stack.wait_answer(kReadyOid, 20s)) << logs();
        // No polls of its own: each poll is asked for (poll_agent).
        ASSERT_TRUE(agent.start(bin_dir() + "/vsxminid", {"vsxminid", "-p", "3600", "-M", "1", "-T", "1"}, kAgentLog));
        ASSERT_TRUE(stack.wait_answer(kPollFreq, 20s)) << logs();
        mail.mark();
    }

    static void write_configuration(const StackSetup &setup)
    {
        std::filesystem::remove(kConfFile);
        if (setup.mail_commands >= 0) {
            std::ofstream conf(kConfFile);
            conf << "# e-mail for every agent trap\n";
            for (int i = 1; i <= setup.mail_commands; ++i)
                conf << "trapemail /bin/mailx -s 'vsx trap " << i << "' root\n";
        }
        std::filesystem::remove_all(kSimState);
        std::filesystem::create_directories("/tmp/sim");
        nlohmann::json profile = {
            {"name", "trap-test"},
            {"health_driver", {{"nodes", {"vtqd"}}}},
            {"board", {{"present", setup.board}, {"class", "yqp"}, {"model", 4}}},
        };
        std::ofstream(kSimProfile) << profile.dump(2) << "\n";
        if (!setup.board_faults.is_null()) {
            std::filesystem::create_directories(kSimState);
            std::ofstream(kSimState + "/state.json") << nlohmann::json{{"board", setup.board_faults}}.dump() << "\n";
        }
    }

    int queue() const { return vipc_find_mbox(VSX_PEER_NAME); }

    // One poll of the agent: it sends traps 9001 and 9004.
    void poll_agent()
    {
        const long before = polls();
        ASSERT_GE(before, 0) << logs();
        // A signal that comes just before the agent waits may wait for the
        // next one: ask again when the poll does not happen.
        for (int attempt = 0; attempt < 5; ++attempt) {
            ASSERT_TRUE(agent.signal(SIGALRM));
            if (eventually([&] { return polls() > before; }, 3s))
                return;
        }
        FAIL() << "the agent did not poll\n" << logs();
    }

    // Sets the poll frequency through snmpd: the agent sends trap 9003.
    void set_poll_freq()
    {
        int status = -1;
        const std::string out = stack.snmp("snmpset", kPollFreq + " i 45", &status, "private");
        ASSERT_EQ(status, 0) << out << logs();
    }

    static long polls()
    {
        std::unique_ptr<obj_rec, decltype(&free_obj)> obj(read_obj_file(kStatusPath.c_str()), &free_obj);
        if (!obj)
            return -1;
        const int i = find_item("vdnMiniPolls", obj.get());
        uint32_t n = 0;
        if (i < 0)
            return -1;
        std::memcpy(&n, item_value(&obj_items(obj.get())[i]), 4);
        return n;
    }

    // Returns once the peer manager has dealt with all mail sent before: a
    // trap mail whose count does not fit its length is refused with a log
    // line, after what came before it in the queue.
    void barrier()
    {
        const int32_t trap = 990000 + ++barriers;
        ASSERT_TRUE(send_trap_mail(queue(), {.trap = trap, .count = 1000}));
        const std::string line = "handle_trap_mail: malformed trap " + std::to_string(trap) + " ignored\n";
        ASSERT_TRUE(eventually([&] { return peer_log().find(line) != std::string::npos; }, 20s)) << logs();
    }

    static std::string peer_log() { return read_file(kPeerLog); }

    std::string logs() const
    {
        return "--- peer:\n" + peer_log() + "--- agent:\n" + read_file(kAgentLog) + "--- vsxagentx:\n" +
               read_file(Stack::log_path("vsxagentx"));
    }
};

// ------------------------------------------------------------ the pipeline

struct PipelineCase {
    const char *name;
    StackSetup setup;
    std::map<int, std::string> sinks;   // receiver port -> community of the traps it gets
    bool board_copies;
    // How often the lines above are logged in the whole run (else never).
    std::map<std::string, size_t> logged;
};

std::ostream &operator<<(std::ostream &os, const PipelineCase &c)
{
    return os << c.name;
}

class TrapPipeline : public TrapStack, public ::testing::WithParamInterface<PipelineCase> {};

// Two polls (9001, 9004 each) and a SET (9003) of the agent: every trap
// sink gets every trap once, in order, with the community of its line; the
// board one copy of each; the e-mail commands one mail each per trap.
TEST_P(TrapPipeline, EveryTrapReachesEachDestinationOnce)
{
    const PipelineCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c.setup));
    ASSERT_NO_FATAL_FAILURE(poll_agent());
    ASSERT_NO_FATAL_FAILURE(poll_agent());
    ASSERT_NO_FATAL_FAILURE(set_poll_freq());
    ASSERT_NO_FATAL_FAILURE(barrier());
    const std::vector<long> sent = {9001, 9004, 9001, 9004, 9003};

    for (int port : c.setup.receivers) {
        const auto sink = c.sinks.find(port);
        const size_t expected = sink == c.sinks.end() ? 0 : sent.size();
        eventually([&] { return our_traps(port).size() >= expected; }, 10s);
        const auto traps = our_traps(port);
        EXPECT_EQ(specifics(traps), sink == c.sinks.end() ? std::vector<long>{} : sent) << "port " << port;
        if (sink == c.sinks.end())
            continue;
        for (const ReceivedTrap &t : traps) {
            EXPECT_EQ(t.generic, 6) << "enterprise specific";
            EXPECT_EQ(t.community, sink->second) << "port " << port;
            EXPECT_EQ(t.vars, trapd_vars(kAgentTraps.at(t.specific))) << "trap " << t.specific << " at port " << port;
        }
    }

    std::vector<std::string> board_expected;
    if (c.board_copies)
        for (long trap : sent)
            board_expected.push_back(board_line(trap, kAgentTraps.at(trap)));
    EXPECT_EQ(board_traps(), board_expected);
    EXPECT_EQ(board_trap_count(), static_cast<long>(board_expected.size()));

    const int commands = std::max(c.setup.mail_commands, 0);
    const size_t mails = sent.size() * commands;
    eventually([&] { return count_of(mail.since_mark(), "Trap-ID=") >= mails; }, 20s);
    const std::string spool = mail.since_mark();
    EXPECT_EQ(count_of(spool, "Trap-ID="), mails) << spool;
    EXPECT_EQ(count_of(spool, "Trap-ID=9001\n\npoll "), 2u * commands);
    EXPECT_EQ(count_of(spool, "Trap-ID=9004\n\nprocessor 1 looked at\n"), 2u * commands);
    EXPECT_EQ(count_of(spool, "Trap-ID=9003\n\npoll frequency changed\n"), 1u * commands);
    for (int i = 1; i <= commands; ++i)
        EXPECT_EQ(count_of(spool, "Subject: vsx trap " + std::to_string(i) + "\n"), sent.size()) << "command " << i;

    const std::string log = peer_log();
    for (const std::string &line : {kNoSinkLine, kNoConfLine, kBoardOpenLine, kSessionLine, kBoardErrorLine}) {
        const auto it = c.logged.find(line);
        EXPECT_EQ(count_of(log, line), it == c.logged.end() ? 0 : it->second) << line << log;
    }
    EXPECT_TRUE(stack.peer("server").running());
}

// Columns: set-up; receiver port -> community; board copies; lines logged.
const PipelineCase kPipelineCases[] = {
    {"OneSinkTwoMailCommands", {{"trapsink 127.0.0.1 public"}, {162}, 2, true}, {{162, "public"}}, true, {}},
    {"NoTrapSink", {{}, {162}, 2, true}, {}, false, {{kNoSinkLine, 1}}},
    {"TwoSinks",
     {{"trapsink 127.0.0.1 public", "trapsink 127.0.0.1:1162 second"}, {162, 1162}, 1, true},
     {{162, "public"}, {1162, "second"}}, true, {}},
    {"TwoSinksPortWordAndTrapCommunity",
     {{"trapcommunity deflt", "trapsink 127.0.0.1", "trapsink 127.0.0.1 other 1162"}, {162, 1162}, 1, true},
     {{162, "deflt"}, {1162, "other"}}, true, {}},
    {"SameSinkTwice", {{"trapsink 127.0.0.1 public", "trapsink 127.0.0.1 public"}, {162}, 1, true},
     {{162, "public"}}, true, {}},
    // A sink whose session cannot be opened ends the round: the sinks after
    // it get nothing.
    {"UnusableSinkEndsTheRound",
     {{"trapsink 127.0.0.1 public", "trapsink 127.0.0.1:99999", "trapsink 127.0.0.1:1162 third"}, {162, 1162}, 1, true},
     {{162, "public"}}, true, {{kSessionLine, 5}}},
    {"NoConfigurationFile", {{"trapsink 127.0.0.1 public"}, {162}, -1, true}, {{162, "public"}}, true,
     {{kNoConfLine, 1}}},
    {"NoBoard", {{"trapsink 127.0.0.1 public"}, {162}, 1, false}, {{162, "public"}}, false, {{kBoardOpenLine, 1}}},
    // The board refuses every record: each refusal is logged, the SNMP traps go out.
    {"BoardRefusesRecords", {{"trapsink 127.0.0.1 public"}, {162}, 1, true, {{"error_reply", 100}}},
     {{162, "public"}}, false, {{kBoardErrorLine, 5}}},
};

INSTANTIATE_TEST_SUITE_P(Trap, TrapPipeline, ::testing::ValuesIn(kPipelineCases),
                         [](const ::testing::TestParamInfo<PipelineCase> &info) { return info.param.name; });

// ------------------------------------------------------ the board's faults

// The simulated server's request log since the given byte offset, one
// request a line.
std::vector<std::string> requests_since(size_t offset)
{
    const std::string all = read_file(kSimState + "/requests.log");
    std::vector<std::string> out;
    std::istringstream in(offset < all.size() ? all.substr(offset) : "");
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

size_t requests_size()
{
    return read_file(kSimState + "/requests.log").size();
}

using BoardCopyFaults = TrapStack;

// The board copy is one TQM_SENDPKT request, whatever the board answers: no
// second attempt on EBUSY, no SMIF handshake and no reset after a failure.
// A failed request and an error reply are each logged once with their own
// line, and the SNMP trap goes out all the same.
TEST_F(BoardCopyFaults, OneRequestAndTheTrapStillGoesOut)
{
    ASSERT_NO_FATAL_FAILURE(start({{"trapsink 127.0.0.1 public"}, {162}, 0, true}));
    const struct {
        const char *fault;   // board.<fault> 1 injected before the trap; "" for none
        const char *result;  // what the request log gives for the one TQM_SENDPKT
        std::string logged;  // the peer manager's line for it, "" for none
        bool copied;         // the board took the record
    } cases[] = {
        {"", "= 0", "", true},
        {"busy", "= -1 EBUSY", kBoardSendLine, false},
        {"fail", "= -1 EIO", kBoardSendLine, false},
        {"error_reply", "= 0", kBoardErrorLine, false},
        {"dead", "= -1 EIO", kBoardSendLine, false},
    };
    int32_t trap = 9300;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("fault ") + c.fault);
        const std::string inject = bin_dir() + "/vsxsim -p " + kSimProfile + " inject board.";
        if (*c.fault != '\0') {
            int status = -1;
            run_capture(inject + c.fault + " 1", &status);
            ASSERT_EQ(status, 0);
        }
        const size_t requests_before = requests_size();
        const std::string log_before = peer_log();
        const size_t traps_before = our_traps(162).size();
        const long copies_before = board_trap_count();

        ++trap;
        ASSERT_TRUE(send_trap_mail(queue(), {.trap = trap, .text = "Trap-ID=" + std::to_string(trap)}));
        ASSERT_NO_FATAL_FAILURE(barrier());
        if (std::string(c.fault) == "dead")
            run_capture(inject + "dead 0");

        std::vector<std::string> board_requests;
        for (const std::string &line : requests_since(requests_before))
            if (line.find("ioctl /dev/vdnhealth/vtqd ") != std::string::npos)
                board_requests.push_back(line.substr(line.find("ioctl ")));
        EXPECT_EQ(board_requests,
                  std::vector<std::string>{std::string("ioctl /dev/vdnhealth/vtqd 0x5a00 ") + c.result});

        const std::string log = peer_log().substr(log_before.size());
        for (const std::string &line : {kBoardSendLine, kBoardErrorLine})
            EXPECT_EQ(count_of(log, line), line == c.logged ? 1u : 0u) << line << log;
        EXPECT_EQ(log.find("vsxremoted"), std::string::npos) << log;

        EXPECT_TRUE(eventually([&] { return our_traps(162).size() > traps_before; }, 10s));
        const auto traps = our_traps(162);
        ASSERT_EQ(traps.size(), traps_before + 1);
        EXPECT_EQ(traps.back().specific, trap);
        EXPECT_EQ(traps.back().vars, trapd_vars(with_head({})));
        EXPECT_EQ(board_trap_count(), copies_before + (c.copied ? 1 : 0));
    }
    EXPECT_TRUE(stack.peer("server").running());
}

// ------------------------------------------------------ trap mail by hand

using TrapMailChecks = TrapStack;

enum class Outcome {
    Refused,    // neither mail nor trap
    NotFound,   // mailed; the object or an item's MIB object is not found, so no trap
    Sent,       // mailed and sent as a trap with the given items
    SentNoCopy, // the same, but the board gets no copy
};

// Trap mail that does not hold together never brings the peer manager down:
// what does not fit its length is refused, indices outside the object are
// left out, object names outside the registry are not found, an item
// without a MIB object fails the trap, and a text without its NUL ends with
// the message. Items of every type take their SNMP form; a trap too big
// for a board record goes out without its copy. A good trap still goes
// through afterwards.
TEST_F(TrapMailChecks, EachMailIsSentCutOrRefused)
{
    ASSERT_NO_FATAL_FAILURE(start({{"trapsink 127.0.0.1 public"}, {162}, 1, true}));
    const std::vector<Variable> cpu_name_and_status = kAgentTraps.at(9004);
    const std::string long_text = "Trap-ID=9100\n\n" + std::string(1500, 'Z');
    ASSERT_TRUE(write_typed_row());
    // A board record holds 4104 bytes: with sysName "vsxtest", the trap flags
    // and one STRING of 14 arcs, 231 bytes and the string's.
    ASSERT_TRUE(write_named_row(8, 4104 - 231));
    ASSERT_TRUE(write_named_row(9, 4104 - 231 + 1));
    ASSERT_TRUE(write_unsigned_row(4, {0x80000001u, 0xFFFFFFFFu, 0x7FFFFFFFu}));
    auto name_of = [](int n, size_t length) {
        const std::string oid = kEnt + ".1.2.2.1.1.3." + std::to_string(n);
        return with_head({{oid, "STRING: \"" + std::string(length, 'x') + "\"", ""}});
    };

    struct Case {
        const char *what;
        TrapMail mail;
        Outcome outcome;
        std::vector<Variable> vars;   // Sent: the variables of the trap
        std::string logged;           // a line the peer manager logs for it
    };
    const std::vector<Case> cases = {
        // A long text first: nothing of it that the peer's receive buffer
        // may still hold must reach the mail of the unterminated text below.
        {"long text, indices outside the object's items left out",
         {.name = "stdeq/cpu.1", .trap = 9100, .indices = {2, 5, 99, -1, 4}, .text = long_text},
         Outcome::Sent, cpu_name_and_status},
        {"text without a NUL",
         {.trap = 9101, .text = "Trap-ID=9101\n\nno terminator", .nul = false},
         Outcome::Sent, with_head({})},
        {"count larger than the payload",
         {.name = "stdeq/cpu.1", .trap = 9102, .indices = {2}, .text = "Trap-ID=9102", .count = 400},
         Outcome::Refused, {}, "handle_trap_mail: malformed trap 9102 ignored\n"},
        {"count that wraps when multiplied",
         {.name = "stdeq/cpu.1", .trap = 9103, .indices = {2}, .text = "Trap-ID=9103", .count = 0x40000001},
         Outcome::Refused, {}, "handle_trap_mail: malformed trap 9103 ignored\n"},
        {"instance count beyond the record's room",
         {.name = "stdeq/cpu.1", .trap = 9104, .indices = {2}, .text = "Trap-ID=9104", .instance_count = 16},
         Outcome::Refused, {}, "handle_trap_mail: malformed trap 9104 ignored\n"},
        {"shorter than a trap record", {.trap = 9105, .text = "Trap-ID=9105", .length = 200}, Outcome::Refused},
        {"object name climbing out of the registry",
         {.name = "stdeq/../stdeq/cpu.1", .trap = 9106, .indices = {2}, .text = "Trap-ID=9106"},
         Outcome::NotFound, {}, "do_snmp_trap: object: stdeq/../stdeq/cpu.1 NOT FOUND!\n"},
        {"object that does not exist",
         {.name = "stdeq/cpu.7", .trap = 9107, .indices = {2}, .text = "Trap-ID=9107"},
         Outcome::NotFound, {}, "do_snmp_trap: object: stdeq/cpu.7 NOT FOUND!\n"},
        {"item without a MIB object",
         {.name = "mini/status", .trap = 9110, .indices = {0}, .text = "Trap-ID=9110"},
         Outcome::NotFound, {}, "do_snmp_trap: MIB vdnMiniPolls NOT FOUND!\n"},
        {"object name without a NUL",
         {.name = std::string(60, 'n'), .trap = 9108, .indices = {0}, .text = "Trap-ID=9108"},
         Outcome::NotFound, {}, "do_snmp_trap: object: " + std::string(60, 'n') + " NOT FOUND!\n"},
        // Instance arcs stop at six; an IPADDR item is left out.
        {"items of every type",
         {.name = kTypedRow, .trap = 9111, .indices = {0, 1, 2, 3, 4}, .text = "Trap-ID=9111"},
         Outcome::Sent,
         with_head({{kEnt + ".1.2.2.1.1.1.1.2.3.4.5.6", "OID: .1.3.6.1.4.1.30187.9", ""},
                    {kEnt + ".1.2.2.1.1.2.1.2.3.4.5.6", "OID: .1.3.6.1.2.1.1.1", ""},
                    {kEnt + ".1.2.2.1.1.3.1.2.3.4.5.6", "Hex-STRING: 00 FF 10", ""},
                    {kEnt + ".1.2.2.1.1.4.1.2.3.4.5.6", "INTEGER: 2400", ""}}),
         "do_snmp_trap: info->type(5) is not recognized, trap id = 9111\n"},
        {"board record of 4104 bytes",
         {.name = "stdeq/cpu.8", .trap = 9112, .indices = {2}, .text = "Trap-ID=9112"},
         Outcome::Sent, name_of(8, 4104 - 231)},
        {"board record one byte longer",
         {.name = "stdeq/cpu.9", .trap = 9113, .indices = {2}, .text = "Trap-ID=9113"},
         Outcome::SentNoCopy, name_of(9, 4104 - 231 + 1), "do_snmp_trap: tqm_trap_build() failed \n"},
        // UNSIGNED items go as INTEGER of the same 32 bits.
        {"UNSIGNED items above and just below 2^31",
         {.name = "stdeq/cpu.4", .trap = 9114, .indices = {0, 1, 2}, .text = "Trap-ID=9114"},
         Outcome::Sent,
         with_head({{kEnt + ".1.2.2.1.1.1.4", "INTEGER: -2147483647", ""},
                    {kEnt + ".1.2.2.1.1.2.4", "INTEGER: -1", ""},
                    {kEnt + ".1.2.2.1.1.4.4", "INTEGER: 2147483647", ""}})},
        {"good trap afterwards",
         {.name = "stdeq/cpu.1", .trap = 9109, .indices = {2, 4}, .text = "Trap-ID=9109\n\nstill here"},
         Outcome::Sent, cpu_name_and_status},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(send_trap_mail(queue(), c.mail)) << c.what;
    ASSERT_NO_FATAL_FAILURE(barrier());
    ASSERT_TRUE(stack.peer("server").running()) << logs();

    size_t traps = 0, mails = 0;
    for (const Case &c : cases) {
        traps += c.outcome == Outcome::Sent || c.outcome == Outcome::SentNoCopy;
        mails += c.outcome != Outcome::Refused;
    }
    eventually([&] { return our_traps(162).size() >= traps; }, 10s);
    eventually([&] { return mail.bodies().size() >= mails; }, 20s);
    const auto received = our_traps(162);
    const auto bodies = mail.bodies();
    const auto board = board_traps();
    const std::string log = peer_log();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const long trap = c.mail.trap;
        std::vector<const ReceivedTrap *> got;
        for (const ReceivedTrap &t : received)
            if (t.specific == trap)
                got.push_back(&t);
        const std::string id = "Trap-ID=" + std::to_string(trap);
        std::vector<std::string> mailed;
        for (const std::string &b : bodies)
            if (b.rfind(id + "\n", 0) == 0)
                mailed.push_back(b);
        size_t board_copies = 0;
        for (const std::string &line : board)
            board_copies += line.find("specific " + std::to_string(trap) + " ") != std::string::npos;

        EXPECT_EQ(mailed.size(), c.outcome == Outcome::Refused ? 0u : 1u);
        if (c.outcome == Outcome::Sent || c.outcome == Outcome::SentNoCopy) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0]->vars, trapd_vars(c.vars));
            EXPECT_EQ(board_copies, c.outcome == Outcome::Sent ? 1u : 0u);
        } else {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(board_copies, 0u);
        }
        if (!mailed.empty()) {
            EXPECT_EQ(mailed[0], c.mail.text + "\n\n") << "the text as sent, nothing after it";
        }
        if (!c.logged.empty()) {
            EXPECT_EQ(count_of(log, c.logged), 1u) << log;
        }
    }
}

// ------------------------------------------------- a peer manager's end

class TrapsAtPeerEnd : public TrapStack, public ::testing::WithParamInterface<int> {};

// Traps still waiting in the queue when the peer manager ends are not lost
// with the queue. Killed, it leaves the queue behind, and the trap it was
// handling in its file: the next peer manager takes that trap and then
// those waiting in the queue over before it makes the queue anew, and
// leaves alone what was meant for the dead one (a stop, a registration).
// Stopped, it handles them before it removes the queue. Each goes out once,
// in order, as e-mail and as an SNMP trap.
TEST_P(TrapsAtPeerEnd, QueuedTrapsGoOutOnce)
{
    const int sig = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({{"trapsink 127.0.0.1 public"}, {162}, 1, true}));
    ASSERT_TRUE(agent.signal(SIGSTOP));   // its traps would only add to the count
    const size_t traps_before = our_traps(162).size();
    const int old_queue = queue();
    ASSERT_GE(old_queue, 0);
    ASSERT_TRUE(stack.peer("server").signal(sig));
    if (sig == SIGKILL) {
        ASSERT_NE(stack.peer("server").wait(10s), -1);
    }
    std::vector<long> sent = {9121, 9122, 9123};
    if (sig == SIGKILL) {
        peer_msg_buffer buf;
        const int length = trap_mail(buf, {.trap = 9120, .text = "Trap-ID=9120\n\nin hand"});
        buf.msg()->command = MAIL_TRAP;
        buf.msg()->destination = PEER_MBOX;
        std::ofstream(std::string(VSX_REGISTRY_ROOT) + "/../trap.inhand", std::ios::binary)
            .write(reinterpret_cast<const char *>(buf.bytes), length + 4);
        sent.insert(sent.begin(), 9120);
    }
    ASSERT_TRUE(send_trap_mail(old_queue, {.trap = 9121, .text = "Trap-ID=9121\n\nfirst"}));
    if (sig == SIGKILL) {
        agent_msg_buffer buf;
        std::memcpy(buf.msg()->payload, "vsxghost", 9);
        ASSERT_EQ(send_msg(old_queue, MAIL_REGISTER, buf.msg(), static_cast<int>(name_msg_length(8)), vipc_next_seq(),
                           PEER_MBOX),
                  0);
        ASSERT_EQ(send_msg(old_queue, MAIL_STOP, buf.msg(), static_cast<int>(MAIL_HEADER_SIZE), vipc_next_seq(),
                           PEER_MBOX),
                  0);
    }
    ASSERT_TRUE(send_trap_mail(old_queue, {.trap = 9122, .text = "Trap-ID=9122\n\nsecond"}));
    ASSERT_TRUE(send_trap_mail(old_queue, {.trap = 9123, .text = "Trap-ID=9123\n\nthird"}));
    if (sig == SIGKILL) {
        ASSERT_TRUE(stack.start_peer("server", {"VSX_SIM=" + kSimProfile}));
        EXPECT_TRUE(eventually([&] { return peer_log().find("4 trap(s) taken over from the last run\n") !=
                                            std::string::npos; },
                               20s))
            << logs();
    }
    ASSERT_TRUE(eventually([&] { return our_traps(162).size() >= traps_before + sent.size(); }, 20s)) << logs();
    std::this_thread::sleep_for(1s);
    auto traps = our_traps(162);
    traps.erase(traps.begin(), traps.begin() + static_cast<long>(traps_before));
    EXPECT_EQ(specifics(traps), sent);
    ASSERT_TRUE(eventually([&] { return mail.bodies().size() >= sent.size(); }, 20s));
    const std::string mailed = mail.since_mark();
    for (const char *text : {"Trap-ID=9121\n\nfirst\n", "Trap-ID=9122\n\nsecond\n", "Trap-ID=9123\n\nthird\n"})
        EXPECT_EQ(count_of(mailed, text), 1u) << text << mailed;
    EXPECT_EQ(count_of(mailed, "Trap-ID=9120\n\nin hand\n"), sig == SIGKILL ? 1u : 0u) << mailed;
    EXPECT_FALSE(std::filesystem::exists(std::string(VSX_REGISTRY_ROOT) + "/../trap.inhand"));
    if (sig == SIGKILL) {
        EXPECT_TRUE(stack.peer("server").running()) << logs();
        EXPECT_NE(queue(), old_queue);
        EXPECT_EQ(peer_log().find("Connect agent:        vsxghost"), std::string::npos) << logs();
    } else {
        EXPECT_NE(stack.peer("server").wait(20s), -1);
        EXPECT_LT(queue(), 0);
    }
    agent.signal(SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Ends, TrapsAtPeerEnd, ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGKILL ? "Killed" : "Stopped");
                         });

}  // namespace
