// End-to-end tests of the server peer manager vsxhostgated answering SNMP:
// Net-SNMP's clients ask the real snmpd, which passes our groups to vsxagentx
// over AgentX, which asks the peer manager over the router link. GETs and
// GETNEXTs are answered from registry object files (written by the minimal
// agent or by this test) and from the build's revision table; SETs go to the
// object's owner, which is the minimal agent or this test process playing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/msg.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "eventually.h"
#include "agentmsg.h"
#include "build_config.h"
#include "child.h"
#include "obj.h"
#include "object_files.h"
#include "stack.h"

namespace {

using namespace std::chrono_literals;

const std::string kEnt = "1.3.6.1.4.1.30187";
// Answered from the build table as soon as the peer manager serves group 2.
const std::string kReadyOid = kEnt + ".2.1.1.0";
const std::string kPollFreq = kEnt + ".1.2.1.4.1.0";
const char kNoSuch[] = "No Such";

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            out.push_back(line);
    }
    return out;
}

// "<oid> = <value>" as the clients print it with -On, oid given without the
// leading dot.
std::string line(const std::string &oid, const std::string &value)
{
    return "." + oid + " = " + value;
}

// ------------------------------------------------------------ object files

// Group 1 as the standard equipment agent would publish it: the misc
// scalars and rows cpu.1..rows (no vdnSeCpuStep, so column 5 is empty).
bool write_group1(int rows)
{
    const auto self = static_cast<uint32_t>(getpid());
    bool ok = write_object("stdeq/misc",
                           {int_item("vdnSeMibRevMajor", 1), int_item("vdnSeMibRevMinor", 12),
                            int_item("vdnSeMibCondition", 2), int_item("vdnSeOsCommonPollFreq", 30, ACCESS_RDWR),
                            int_item("vdnSeBaseMem", 640), int_item("vdnSeTotalMem", 4194304)},
                           self);
    for (int n = 1; n <= rows; ++n)
        ok = ok && write_object("stdeq/cpu." + std::to_string(n),
                                {int_item("vdnSeCpuUnitIndex", n), int_item("vdnSeCpuSlot", 0),
                                 text_item("vdnSeCpuName", "Processor " + std::to_string(n), 32),
                                 int_item("vdnSeCpuSpeed", 2400), int_item("vdnSeCpuStatus", 2)},
                                self);
    return ok;
}

// ------------------------------------------------------------ the stack

struct GetCase {
    const char *what;
    std::string oid;        // below the enterprise
    std::string expected;   // value text, or kNoSuch
};

class PeerServer : public ::testing::Test {
protected:
    Stack stack;
    Child agent;
    const std::string agent_log = Stack::log_path("vsxminid");

    void SetUp() override
    {
        ASSERT_TRUE(stack.start_snmpd()) << read_file(Stack::log_path("snmpd"));
        ASSERT_TRUE(stack.start_agentx());
        ASSERT_TRUE(stack.start_peer("server"));
        ASSERT_TRUE(stack.wait_answer(kReadyOid, 20s)) << logs();
    }

    // The minimal agent with group 1's misc object and rows cpu.1..rows.
    void start_agent(int rows)
    {
        ASSERT_TRUE(agent.start(bin_dir() + "/vsxminid", {"vsxminid", "-p", "1", "-M", std::to_string(rows)},
                                agent_log));
        ASSERT_TRUE(stack.wait_answer(kPollFreq, 20s)) << logs();
    }

    std::string get(const std::string &oid) { return first_line(stack.snmp("snmpget", oid)); }
    std::string getnext(const std::string &oid) { return first_line(stack.snmp("snmpgetnext", oid)); }

    void check_gets(const std::vector<GetCase> &cases)
    {
        for (const GetCase &c : cases) {
            const std::string oid = kEnt + "." + c.oid;
            const std::string out = get(oid);
            if (c.expected == kNoSuch)
                EXPECT_NE(out.find(kNoSuch), std::string::npos) << c.what << ": " << out;
            else
                EXPECT_EQ(out, line(oid, c.expected)) << c.what;
        }
    }

    std::string logs() const
    {
        return "--- peer:\n" + read_file(Stack::log_path("vsxhostgated")) + "--- vsxagentx:\n" +
               read_file(Stack::log_path("vsxagentx")) + "--- agent:\n" + read_file(agent_log);
    }

private:
    static std::string first_line(const std::string &out)
    {
        auto all = lines_of(out);
        return all.empty() ? "" : all.front();
    }
};

// ------------------------------------------------------------ GET

using PeerGet = PeerServer;

// Without object files only the revision objects of groups 1, 2 and 6 answer,
// from the build table; with the minimal agent's files the files answer,
// each instance at its exact OID only.
TEST_F(PeerGet, ObjectFilesAndTheRevisionTable)
{
    check_gets({
        {"group 1 condition from the table", "1.1.3.0", "INTEGER: 1"},
        {"group 2 minor revision", "2.1.2.0", "INTEGER: 18"},
        {"group 6 major revision", "6.1.1.0", "INTEGER: 1"},
        {"group 6 condition", "6.1.3.0", "INTEGER: 1"},
        {"group 9 major revision", "9.1.1.0", kNoSuch},
        {"group 9 minor revision", "9.1.2.0", kNoSuch},
        {"revision arc 4", "2.1.4.0", kNoSuch},
        {"revision instance 1", "2.1.2.1", kNoSuch},
        {"revision without instance", "2.1.2", kNoSuch},
        {"scalar without its file", "1.2.1.4.1.0", kNoSuch},
    });

    ASSERT_NO_FATAL_FAILURE(start_agent(3));
    check_gets({
        {"condition from the file, not the table", "1.1.3.0", "INTEGER: 2"},
        {"scalar", "1.2.1.4.1.0", "INTEGER: 30"},
        {"scalar without .0", "1.2.1.4.1", kNoSuch},
        {"column instance", "1.2.2.1.1.3.2", "STRING: \"Processor 2\""},
        {"column instance, last row", "1.2.2.1.1.4.3", "INTEGER: 2400"},
        {"column, one index arc too few", "1.2.2.1.1.3", kNoSuch},
        {"column, one index arc too many", "1.2.2.1.1.3.2.1", kNoSuch},
        {"row without file", "1.2.2.1.1.3.4", kNoSuch},
        {"column whose item the file lacks", "1.2.2.1.1.5.1", kNoSuch},
        {"group 9 still not answered", "9.1.1.0", kNoSuch},
        {"group 2 still from the table", "2.1.2.0", "INTEGER: 18"},
    });
}

// A file rewritten with its items in another order is still read by name:
// the item index found in the first layout does not stand for the second.
TEST_F(PeerGet, ItemsFoundByNameWhenTheLayoutChanges)
{
    const auto self = static_cast<uint32_t>(getpid());
    ASSERT_TRUE(write_object("stdeq/misc", {int_item("vdnSeBaseMem", 640), int_item("vdnSeTotalMem", 4096)}, self));
    check_gets({{"first layout", "1.2.3.1.0", "INTEGER: 640"}, {"first layout (2)", "1.2.3.2.0", "INTEGER: 4096"}});
    ASSERT_TRUE(write_object("stdeq/misc",
                             {int_item("vdnSeMibRevMajor", 1), int_item("vdnSeTotalMem", 8192),
                              int_item("vdnSeBaseMem", 512)},
                             self));
    check_gets({{"second layout", "1.2.3.1.0", "INTEGER: 512"}, {"second layout (2)", "1.2.3.2.0", "INTEGER: 8192"}});
    EXPECT_EQ(lines_of(stack.snmp("snmpwalk", kEnt + ".1.2.3")),
              (std::vector<std::string>{line(kEnt + ".1.2.3.1.0", "INTEGER: 512"),
                                        line(kEnt + ".1.2.3.2.0", "INTEGER: 8192")}));
}

// Every item type reaches the client with its SNMP type; an item whose MIB
// row is not served is never answered, though its file holds it; an OID
// value longer than the link carries is no answer at all.
TEST_F(PeerGet, ItemTypesAndRowsNotServed)
{
    std::string long_oid = "1";
    for (int i = 1; i < 70; ++i)
        long_oid += ".1";
    ASSERT_TRUE(write_object("stdeq/sinfo",
                             {
                                 int_item("vdnSiProductId", 42),
                                 text_item("vdnSiProductName", "ProLine 9000", 32),
                                 int_item("vdnSiSystemCpuId", 5),   // not served
                                 raw_item("vdnSiQuickTestRomDate", {0x01, 0x02, 0x00, 0x04}),
                                 int_item("vdnSiReboot", 7, ACCESS_RD, STATUS_ENABLED, ITEM_UNSIGNED),
                                 text_item("vdnSiServerSystemId", "1.3.6.1.4.1.30187.9.1", 160, ACCESS_RD, ITEM_OID),
                                 raw_item("vdnSiSysSerialNum", {10, 1, 2, 3}, ITEM_IPADDR),
                                 text_item("vdnSiAssetTag", long_oid, 160, ACCESS_RD, ITEM_OID),
                                 int_item("vdnSiOwnershipTag", 6),   // not served
                             },
                             static_cast<uint32_t>(getpid())));
    check_gets({
        {"SIGNED", "2.2.4.1.0", "INTEGER: 42"},
        {"STRING", "2.2.4.2.0", "STRING: \"ProLine 9000\""},
        {"RAW", "2.2.4.9.0", "Hex-STRING: 01 02 00 04"},
        {"UNSIGNED", "2.2.4.10.0", "Counter32: 7"},
        {"OID", "2.2.4.17.0", "OID: .1.3.6.1.4.1.30187.9.1"},
        {"IPADDR", "2.2.2.1.0", "IpAddress: 10.1.2.3"},
        {"OID of 70 arcs", "2.2.2.3.0", kNoSuch},
        {"not served, item in the file", "2.2.4.7.0", kNoSuch},
        {"not served, item in the file (2)", "2.2.2.4.0", kNoSuch},
    });

    // A walk over the scalars skips the rows not served.
    EXPECT_EQ(lines_of(stack.snmp("snmpwalk", kEnt + ".2.2.4")),
              (std::vector<std::string>{
                  line(kEnt + ".2.2.4.1.0", "INTEGER: 42"),
                  line(kEnt + ".2.2.4.2.0", "STRING: \"ProLine 9000\""),
                  line(kEnt + ".2.2.4.9.0", "Hex-STRING: 01 02 00 04"),
                  line(kEnt + ".2.2.4.10.0", "Counter32: 7"),
                  line(kEnt + ".2.2.4.17.0", "OID: .1.3.6.1.4.1.30187.9.1"),
              }));
    // The stack answers on after the unusable value.
    EXPECT_EQ(get(kEnt + ".2.2.4.1.0"), line(kEnt + ".2.2.4.1.0", "INTEGER: 42"));
}

// ------------------------------------------------------------ GETNEXT

using PeerGetNext = PeerServer;

TEST_F(PeerGetNext, StepsThroughScalarsColumnsAndGroups)
{
    ASSERT_TRUE(write_group1(3));
    struct Case {
        const char *what;
        std::string from;   // below the enterprise, "" for the enterprise itself
        std::string next;   // expected line below the enterprise, "" when the walk leaves it
    };
    const std::vector<Case> cases = {
        {"enterprise", "", "1.1.1.0 = INTEGER: 1"},
        {"scalar without .0", "1.2.1.4.1", "1.2.1.4.1.0 = INTEGER: 30"},
        {"scalar with .0", "1.2.1.4.1.0", "1.2.2.1.1.1.1 = INTEGER: 1"},
        {"table entry", "1.2.2.1.1", "1.2.2.1.1.1.1 = INTEGER: 1"},
        {"inside a column", "1.2.2.1.1.3.1", "1.2.2.1.1.3.2 = STRING: \"Processor 2\""},
        {"last instance of a column", "1.2.2.1.1.1.3", "1.2.2.1.1.2.1 = INTEGER: 0"},
        {"next column not in the files", "1.2.2.1.1.4.3", "1.2.2.1.1.6.1 = INTEGER: 2"},
        {"last object of group 1", "1.2.3.2.0", "2.1.1.0 = INTEGER: 1"},
        {"last revision object of group 2", "2.1.3.0", "6.1.1.0 = INTEGER: 1"},
        {"last revision object of group 6", "6.1.3.0", ""},
        {"group 9", "9", ""},
    };
    for (const Case &c : cases) {
        const std::string out = getnext(c.from.empty() ? kEnt : kEnt + "." + c.from);
        if (c.next.empty())
            EXPECT_NE(out.rfind("." + kEnt + ".", 0), 0u) << c.what << ": " << out;
        else
            EXPECT_EQ(out, "." + kEnt + "." + c.next) << c.what;
    }
}

// A walk of the enterprise visits group 1's files in OID order (each column
// whole before the next), then the revision objects of groups 2 and 6, never
// group 9, and ends; a bulk walk gives the same list.
TEST_F(PeerGetNext, WalkCoversEveryGroupInOrderAndEnds)
{
    ASSERT_TRUE(write_group1(3));
    std::vector<std::string> expected = {
        line(kEnt + ".1.1.1.0", "INTEGER: 1"),
        line(kEnt + ".1.1.2.0", "INTEGER: 12"),
        line(kEnt + ".1.1.3.0", "INTEGER: 2"),
        line(kEnt + ".1.2.1.4.1.0", "INTEGER: 30"),
    };
    const std::vector<std::pair<int, std::string>> columns = {
        {1, ""}, {2, "INTEGER: 0"}, {3, ""}, {4, "INTEGER: 2400"}, {6, "INTEGER: 2"}};
    for (const auto &[column, value] : columns)
        for (int row = 1; row <= 3; ++row) {
            std::string v = value;
            if (column == 1)
                v = "INTEGER: " + std::to_string(row);
            if (column == 3)
                v = "STRING: \"Processor " + std::to_string(row) + "\"";
            expected.push_back(line(kEnt + ".1.2.2.1.1." + std::to_string(column) + "." + std::to_string(row), v));
        }
    expected.push_back(line(kEnt + ".1.2.3.1.0", "INTEGER: 640"));
    expected.push_back(line(kEnt + ".1.2.3.2.0", "INTEGER: 4194304"));
    for (const auto &[group, minor] : std::vector<std::pair<int, int>>{{2, 18}, {6, 12}}) {
        const std::string g = kEnt + "." + std::to_string(group) + ".1.";
        expected.push_back(line(g + "1.0", "INTEGER: 1"));
        expected.push_back(line(g + "2.0", "INTEGER: " + std::to_string(minor)));
        expected.push_back(line(g + "3.0", "INTEGER: 1"));
    }

    int status = -1;
    const auto walk = lines_of(stack.snmp("snmpwalk", kEnt, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(walk, expected);
    const auto bulk = lines_of(stack.snmp("snmpbulkwalk", kEnt, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bulk, walk);
}

// ------------------------------------------------------------ SET

struct SetMail {
    int32_t sender = 0;
    int32_t sequence = 0;
    int length = 0;
    // The set_req fields.
    uint32_t owner = 0;
    std::string name;
    uint32_t set_op = 0;
    uint32_t total = 0;
    uint32_t item = 0;
    uint32_t value_length = 0;
    std::vector<uint8_t> value;   // value_length bytes
    bool nul_after = false;       // a NUL follows the value within the message
};

// Plays the agent that owns an object: reads this process's mailbox on the
// family's queue, records every MAIL_SET and answers it as told.
class Owner {
public:
    // ShortOkThenRefuse: a 16-byte mail whose words read as the MAIL_OK
    // answer, then the real answer, MAIL_ERROR.
    enum class Answer { Accept, RefuseCheck, RefuseCommit, Never, ShortOkThenRefuse };

    ~Owner() { stop(); }

    bool start()
    {
        queue_ = vipc_find_mbox(VSX_PEER_NAME);
        if (queue_ < 0)
            return false;
        running_ = true;
        thread_ = std::thread([this] { loop(); });
        return true;
    }
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }
    void answer(Answer a) { answer_ = a; }
    std::vector<SetMail> take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(mail_, {});
    }

private:
    void loop()
    {
        peer_msg_buffer buf;
        agent_msg *msg = buf.msg();
        while (running_) {
            const int n = vipc_receive_type(queue_, getpid(), msg, static_cast<int>(PEER_RECV_CAPACITY), 1);
            if (n <= 0) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            SetMail m;
            m.sender = msg->sender;
            m.sequence = msg->sequence;
            m.length = n;
            uint32_t op = 0;
            if (msg->command == MAIL_SET && n >= static_cast<int>(MAIL_HEADER_SIZE + sizeof(set_req))) {
                const auto *req = reinterpret_cast<const set_req *>(msg->payload);
                m.owner = req->owner;
                m.name.assign(req->name, strnlen(req->name, sizeof req->name));
                m.set_op = req->set_op;
                m.total = req->total;
                m.item = req->item;
                m.value_length = req->length;
                const size_t room = static_cast<size_t>(n) - MAIL_HEADER_SIZE - sizeof(set_req);
                m.value.assign(req->value, req->value + std::min<size_t>(req->length, room));
                m.nul_after = req->length < room && req->value[req->length] == 0;
                op = req->set_op;
            }
            const Answer a = answer_;
            const bool refuse = msg->command != MAIL_SET || a == Answer::ShortOkThenRefuse ||
                                (a == Answer::RefuseCheck && op == SET_OP_CHECK) ||
                                (a == Answer::RefuseCommit && op == SET_OP_COMMIT);
            {
                std::lock_guard<std::mutex> guard(lock_);
                mail_.push_back(m);
            }
            if (a == Answer::Never)
                continue;
            if (a == Answer::ShortOkThenRefuse) {
                struct {
                    long type;
                    int32_t words[4];   // queue, sender, sequence, command
                } short_ok{msg->sender, {queue_, getpid(), msg->sequence, MAIL_OK}};
                msgsnd(queue_, &short_ok, sizeof short_ok.words, 0);
            }
            agent_msg_buffer out;
            send_msg(queue_, refuse ? MAIL_ERROR : MAIL_OK, out.msg(), static_cast<int>(MAIL_HEADER_SIZE),
                     msg->sequence, msg->sender);
        }
    }

    int queue_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<Answer> answer_{Answer::Accept};
    std::thread thread_;
    std::mutex lock_;
    std::vector<SetMail> mail_;
};

class PeerSet : public PeerServer {
protected:
    const std::string kSysRomVer = kEnt + ".1.2.6.1.0";
    const std::string kBaseMem = kEnt + ".1.2.3.1.0";
    const std::string kTotalMem = kEnt + ".1.2.3.2.0";
    const std::string kCpu2Speed = kEnt + ".1.2.2.1.1.4.2";

    // stdeq/misc owned by this process: item 0 read-write, item 1 a 16-byte
    // read-write text, item 2 read-only, item 3 disabled; and the row
    // stdeq/cpu.2 with a read-write item 1.
    void write_misc()
    {
        ASSERT_TRUE(write_object("stdeq/cpu.2",
                                 {int_item("vdnSeCpuUnitIndex", 2), int_item("vdnSeCpuSpeed", 2400, ACCESS_RDWR)},
                                 static_cast<uint32_t>(getpid())));
        ASSERT_TRUE(write_object("stdeq/misc",
                                 {
                                     int_item("vdnSeOsCommonPollFreq", 30, ACCESS_RDWR),
                                     text_item("vdnSeSysRomVer", "1.0", 16, ACCESS_RDWR),
                                     int_item("vdnSeBaseMem", 640, ACCESS_RD),
                                     int_item("vdnSeTotalMem", 4096, ACCESS_RDWR, STATUS_DISABLED),
                                 },
                                 static_cast<uint32_t>(getpid())));
        ASSERT_TRUE(stack.wait_answer(kPollFreq, 10s));
    }

    std::string set(const std::string &oid, const std::string &type_and_value, int *status)
    {
        return stack.snmp("snmpset", oid + " " + type_and_value, status, "private");
    }
};

// A SET reaches the owner as a check, then (when the check passed) as a
// commit, of the same message; a refusal at either phase, a read-only or a
// disabled item fails the SET. A text that fits the item goes whole, its NUL
// after it; one longer than the item is cut to the item's size and stays
// terminated in its last byte.
TEST_F(PeerSet, CheckThenCommitAtTheOwner)
{
    ASSERT_NO_FATAL_FAILURE(write_misc());
    Owner owner;
    ASSERT_TRUE(owner.start());
    const std::string twenty = "abcdefghijklmnopqrst";

    struct Case {
        const char *what;
        std::string oid;
        std::string value;       // snmpset type and value
        std::string object;      // the object the owner is asked to change
        Owner::Answer answer;
        bool succeeds;
        std::vector<uint32_t> ops;   // set_op of each MAIL_SET the owner gets
        uint32_t item;
        std::vector<uint8_t> bytes;  // the value the owner gets
    };
    const std::vector<uint8_t> forty_five = {45, 0, 0, 0};
    std::vector<uint8_t> cut(twenty.begin(), twenty.begin() + 16);
    cut[15] = 0;
    const std::vector<uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
    const std::vector<uint8_t> sixteen(twenty.begin(), twenty.begin() + 16);
    const std::vector<Case> cases = {
        {"integer", kPollFreq, "i 45", "stdeq/misc", Owner::Answer::Accept, true, {SET_OP_CHECK, SET_OP_COMMIT}, 0,
         forty_five},
        {"20 characters into 16 bytes", kSysRomVer, "s " + twenty, "stdeq/misc", Owner::Answer::Accept, true,
         {SET_OP_CHECK, SET_OP_COMMIT}, 1, cut},
        {"5 characters into 16 bytes", kSysRomVer, "s hello", "stdeq/misc", Owner::Answer::Accept, true,
         {SET_OP_CHECK, SET_OP_COMMIT}, 1, hello},
        {"16 characters into 16 bytes", kSysRomVer, "s " + twenty.substr(0, 16), "stdeq/misc", Owner::Answer::Accept,
         true, {SET_OP_CHECK, SET_OP_COMMIT}, 1, sixteen},
        {"table row", kCpu2Speed, "i 3000", "stdeq/cpu.2", Owner::Answer::Accept, true, {SET_OP_CHECK, SET_OP_COMMIT},
         1, {0xb8, 0x0b, 0, 0}},
        {"read-only item", kBaseMem, "i 1", "", Owner::Answer::Accept, false, {}, 2, {}},
        {"disabled item", kTotalMem, "i 1", "", Owner::Answer::Accept, false, {}, 3, {}},
        {"check refused", kPollFreq, "i 46", "stdeq/misc", Owner::Answer::RefuseCheck, false, {SET_OP_CHECK}, 0,
         {46, 0, 0, 0}},
        {"commit refused", kPollFreq, "i 47", "stdeq/misc", Owner::Answer::RefuseCommit, false,
         {SET_OP_CHECK, SET_OP_COMMIT}, 0, {47, 0, 0, 0}},
        {"short mail is no answer", kPollFreq, "i 48", "stdeq/misc", Owner::Answer::ShortOkThenRefuse, false,
         {SET_OP_CHECK}, 0, {48, 0, 0, 0}},
    };
    const int32_t peer_pid = stack.peer("server").pid();
    for (const Case &c : cases) {
        owner.answer(c.answer);
        int status = -1;
        const std::string out = set(c.oid, c.value, &status);
        if (c.succeeds) {
            EXPECT_EQ(status, 0) << c.what << ": " << out;
            EXPECT_NE(out.find(" = "), std::string::npos) << c.what << ": " << out;
        } else {
            EXPECT_NE(status, 0) << c.what << ": " << out;
            EXPECT_NE(out.find("notWritable"), std::string::npos) << c.what << ": " << out;
        }
        const std::vector<SetMail> mail = owner.take();
        std::vector<uint32_t> ops;
        for (const SetMail &m : mail)
            ops.push_back(m.set_op);
        EXPECT_EQ(ops, c.ops) << c.what;
        for (const SetMail &m : mail) {
            const uint32_t length = set_msg_length(static_cast<uint32_t>(c.bytes.size()));
            EXPECT_EQ(m.sender, peer_pid) << c.what;
            EXPECT_EQ(m.length, static_cast<int>(length)) << c.what;
            EXPECT_EQ(m.total, length) << c.what;
            EXPECT_EQ(m.owner, static_cast<uint32_t>(getpid())) << c.what;
            EXPECT_EQ(m.name, c.object) << c.what;
            EXPECT_EQ(m.item, c.item) << c.what;
            EXPECT_EQ(m.value_length, c.bytes.size()) << c.what;
            EXPECT_EQ(m.value, c.bytes) << c.what;
            EXPECT_TRUE(m.nul_after) << c.what;
        }
        if (mail.size() == 2) {
            EXPECT_NE(mail[0].sequence, mail[1].sequence) << c.what;
        }
    }

    // The short mail went to the main loop, which logs and drops it once it
    // next reads mail (an unregistration of no agent wakes it).
    agent_msg_buffer wake;
    std::memcpy(wake.msg()->payload, "nobody", 7);
    ASSERT_EQ(send_msg(vipc_find_mbox(VSX_PEER_NAME), MAIL_UNREGISTER, wake.msg(),
                       static_cast<int>(name_msg_length(6)), vipc_next_seq(), PEER_MBOX),
              0);
    const std::string line = "vsxhostgated: short mail of 16 bytes from mailbox " + std::to_string(getpid()) +
                             " dropped\n";
    EXPECT_TRUE(eventually([&] { return count_of(read_file(Stack::log_path("vsxhostgated")), line) == 1; }, 10s))
        << logs();
    EXPECT_TRUE(stack.peer("server").running());
}

// An owner that never answers fails the SET when the peer manager stops
// waiting (answered as a refusal, before the extension gives up on the peer
// manager), and the SET no longer waits in the owner's mailbox. An answer
// that comes after the wait is not taken for the answer to a later SET.
TEST_F(PeerSet, UnansweredSetFailsAndIsTakenBack)
{
    ASSERT_NO_FATAL_FAILURE(write_misc());
    int status = -1;
    std::string out = set(kPollFreq, "i 45", &status);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(out.find("notWritable"), std::string::npos) << out;
    const int queue = vipc_find_mbox(VSX_PEER_NAME);
    ASSERT_GE(queue, 0);
    peer_msg_buffer buf;
    EXPECT_EQ(vipc_receive_type(queue, getpid(), buf.msg(), static_cast<int>(PEER_RECV_CAPACITY), 1), 0)
        << "the unanswered SET was left in the owner's mailbox";

    // The owner reads the check and answers it only after the SET failed.
    Owner owner;
    ASSERT_TRUE(owner.start());
    owner.answer(Owner::Answer::Never);
    out = set(kPollFreq, "i 46", &status);
    EXPECT_NE(status, 0) << out;
    std::vector<SetMail> late = owner.take();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].set_op, SET_OP_CHECK);
    agent_msg_buffer answer;
    ASSERT_EQ(send_msg(queue, MAIL_OK, answer.msg(), static_cast<int>(MAIL_HEADER_SIZE), late[0].sequence,
                       late[0].sender),
              0);

    // The late MAIL_OK waits in the peer manager's mailbox; the next check
    // is refused, and that refusal is what counts.
    owner.answer(Owner::Answer::RefuseCheck);
    out = set(kPollFreq, "i 47", &status);
    EXPECT_NE(status, 0) << "a late answer was taken for a later SET's: " << out;
    owner.answer(Owner::Answer::Accept);
    out = set(kPollFreq, "i 48", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<uint32_t> ops;
    for (const SetMail &m : owner.take())
        ops.push_back(m.set_op);
    EXPECT_EQ(ops, (std::vector<uint32_t>{SET_OP_CHECK, SET_OP_CHECK, SET_OP_COMMIT}));
    EXPECT_TRUE(stack.peer("server").running());
}

// The minimal agent applies a SET of its poll frequency; a GET shows it.
TEST_F(PeerSet, MinimalAgentAppliesTheSet)
{
    ASSERT_NO_FATAL_FAILURE(start_agent(1));
    int status = -1;
    const std::string out = set(kPollFreq, "i 45", &status);
    EXPECT_EQ(status, 0) << out << logs();
    EXPECT_EQ(lines_of(out), std::vector<std::string>{line(kPollFreq, "INTEGER: 45")});
    EXPECT_TRUE(eventually([&] { return get(kPollFreq) == line(kPollFreq, "INTEGER: 45"); }, 5s))
        << get(kPollFreq);
    // A read-only item of the agent's stays as it was.
    const std::string base = kEnt + ".1.2.3.1.0";
    EXPECT_NE(set(base, "i 1", &status).find("notWritable"), std::string::npos);
    EXPECT_EQ(get(base), line(base, "INTEGER: 640"));
}

}  // namespace
