// End-to-end tests of the agent skeleton through the minimal agent vsxminid:
// registration and its back-off, traps kept while no peer manager is there,
// SETs, the common options, the mail commands, a vanished queue and the exit
// on SIGTERM and SIGINT. The test peer plays the peer manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "eventually.h"
#include "agent.h"
#include "agentmsg.h"
#include "build_config.h"
#include "child.h"
#include "mail_spool.h"
#include "obj.h"
#include "test_peer.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

const std::string kMiniDir = std::string(VSX_REGISTRY_ROOT) + "/mini";
const std::string kStatusPath = kMiniDir + "/status";
const std::string kStatusName = "mini/status";

double seconds_between(clock_type::time_point a, clock_type::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The poll numbers of the minimal agent's trap texts ("poll N") in text.
std::vector<int> poll_numbers(const std::string &text)
{
    static const std::regex poll_line("(^|\n)poll ([0-9]+)(\n|$)");
    std::vector<int> out;
    for (std::sregex_iterator it(text.begin(), text.end(), poll_line), end; it != end; ++it)
        out.push_back(std::stoi((*it)[2].str()));
    return out;
}

std::vector<uint8_t> text_value(const std::string &s)
{
    return {s.begin(), s.end()};
}

std::vector<uint8_t> int_value(int32_t v)
{
    std::vector<uint8_t> out(4);
    std::memcpy(out.data(), &v, 4);
    return out;
}

using obj_ptr = std::unique_ptr<obj_rec, decltype(&free_obj)>;

obj_ptr read_status()
{
    return {read_obj_file(kStatusPath.c_str()), &free_obj};
}

// Position of an item's value in the object's file.
size_t value_position(const obj_rec *obj, uint32_t item)
{
    return OBJ_HEADER_SIZE + ITEM_DESC_SIZE * item + static_cast<size_t>(obj_items(obj)[item].value_offset);
}

// The status object's file as the agent wrote it, with the poll counter
// (item 0, rewritten on every poll) blanked: the bytes a SET may or may not
// change. (A record read back holds the reader's addresses, so the file's own
// bytes are compared.)
std::vector<uint8_t> status_snapshot()
{
    obj_ptr obj = read_status();
    const std::string file = read_file(kStatusPath);
    if (!obj || file.size() != obj->total_size)
        return {};
    std::vector<uint8_t> out(file.begin(), file.end());
    std::memset(out.data() + value_position(obj.get(), 0), 0, 4);
    return out;
}

int32_t status_int(const char *item_name)
{
    obj_ptr obj = read_status();
    if (!obj)
        return INT32_MIN;
    int i = find_item(item_name, obj.get());
    if (i < 0)
        return INT32_MIN;
    int32_t v;
    std::memcpy(&v, item_value(&obj_items(obj.get())[i]), 4);
    return v;
}

// Where two snapshots differ, for failure messages ("" when equal).
std::string differences(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    std::string out;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            out += " @" + std::to_string(i) + ":" + std::to_string(a[i]) + "/" + std::to_string(b[i]);
    return out;
}

std::string command_name(int32_t command)
{
    return command == MAIL_OK ? "MAIL_OK" : command == MAIL_ERROR ? "MAIL_ERROR" : std::to_string(command);
}

class SkeletonE2E : public ::testing::Test {
protected:
    // Declared before the agent: the agent is killed before the queue goes.
    TestPeer peer;
    Child agent;
    std::string log_path;
    MailSpool mail;   // marked when the test starts

    // An agent killed by an earlier test may have left its directory.
    void SetUp() override { std::filesystem::remove_all(kMiniDir); }

    void start_agent(const std::vector<std::string> &args, const std::string &program = "vsxminid")
    {
        static int count = 0;
        log_path = "/tmp/" + program + "-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".log";
        unlink(log_path.c_str());
        ASSERT_TRUE(agent.start(bin_dir() + "/" + program, args, log_path));
    }

    // Peer first, then the agent, which registers at once.
    void start_registered(const std::vector<std::string> &args)
    {
        ASSERT_TRUE(peer.start());
        ASSERT_NO_FATAL_FAILURE(start_agent(args));
        ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 1, 5s)) << log();
    }

    std::string log() const { return read_file(log_path); }

    bool log_has(const std::string &text, std::chrono::milliseconds timeout) const
    {
        return eventually([&] { return log().find(text) != std::string::npos; }, timeout);
    }

    int32_t set(uint32_t item, const std::vector<uint8_t> &value, uint32_t set_op,
                const std::string &object = kStatusName)
    {
        return peer.send_set(agent.pid(), object, item, value.data(), static_cast<uint32_t>(value.size()), set_op);
    }

    int32_t command(int32_t cmd, int32_t word)
    {
        return peer.send_command(agent.pid(), cmd, &word, sizeof word, true);
    }

    int32_t ping() { return peer.send_command(agent.pid(), MAIL_PING, nullptr, 0, true); }

    size_t registrations() const { return peer.mail_of(MAIL_REGISTER).size(); }
};

// ---------------------------------------------------------------- registration

using SkeletonRegistration = SkeletonE2E;

// Refused registrations are retried after 1, 3, 4, 5 ... poll periods.
TEST_F(SkeletonRegistration, BackoffAfterRefusals)
{
    peer.set_register_mode(TestPeer::Register::Refuse);
    ASSERT_TRUE(peer.start());
    ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1"}));
    ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 5, 17s)) << log();

    const auto regs = peer.mail_of(MAIL_REGISTER);
    std::vector<long> gaps;
    for (size_t i = 1; i < 5; ++i)
        gaps.push_back(std::lround(seconds_between(regs[i - 1].when, regs[i].when)));
    EXPECT_EQ(gaps, (std::vector<long>{1, 3, 4, 5}));

    std::set<int32_t> sequences;
    for (const peer_mail &m : regs) {
        EXPECT_EQ(m.text(), "vsxminid");
        EXPECT_EQ(m.length, static_cast<int>(name_msg_length(8)));
        EXPECT_EQ(m.sender, agent.pid());
        sequences.insert(m.sequence);
    }
    EXPECT_EQ(sequences.size(), regs.size()) << "each attempt takes a new sequence number";
}

// An unanswered registration ends with the next alarm and is retried.
TEST_F(SkeletonRegistration, UnansweredRegistrationIsRetried)
{
    peer.set_register_mode(TestPeer::Register::Ignore);
    ASSERT_TRUE(peer.start());
    ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1"}));
    ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 1, 5s)) << log();
    peer.set_register_mode(TestPeer::Register::Accept);
    ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 2, 5s)) << log();
    EXPECT_EQ(ping(), MAIL_OK);
    EXPECT_EQ(registrations(), 2u);
}

// ---------------------------------------------------------------- traps

using SkeletonTraps = SkeletonE2E;

// Traps made while no peer manager is there are mailed at once and kept;
// after the registration they reach the peer manager in order, each with a
// new sequence number, and later traps are sent, not mailed.
TEST_F(SkeletonTraps, KeptWhileUnregisteredThenSentInOrder)
{
    ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1", "-T", "1"}));
    ASSERT_TRUE(eventually(
        [this] {
            auto polls = poll_numbers(mail.since_mark());
            return std::find(polls.begin(), polls.end(), 3) != polls.end();
        },
        8s))
        << "mail:\n" << mail.since_mark() << "\nlog:\n" << log();
    const std::string early_mail = mail.since_mark();
    EXPECT_NE(early_mail.find("Subject: VARDEN Agent Trap Alert"), std::string::npos) << early_mail;
    EXPECT_NE(early_mail.find("Trap-ID=9001\n\npoll 1\n"), std::string::npos) << early_mail;

    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 1, 12s)) << log();
    const peer_mail reg = peer.mail_of(MAIL_REGISTER).front();
    std::this_thread::sleep_for(3s);       // a few polls after the registration
    const auto traps = peer.mail_of(MAIL_TRAP);
    std::this_thread::sleep_for(1500ms);   // let the local delivery finish

    const std::vector<int> mailed = poll_numbers(mail.since_mark());
    ASSERT_GE(mailed.size(), 3u);
    for (size_t i = 0; i < mailed.size(); ++i)
        EXPECT_EQ(mailed[i], static_cast<int>(i) + 1) << "each trap before the registration mailed once";

    ASSERT_GT(traps.size(), mailed.size() + 1);
    int32_t last_seq = reg.sequence;
    for (size_t i = 0; i < traps.size(); ++i) {
        const peer_mail &t = traps[i];
        const std::string text = "Trap-ID=9001\n\npoll " + std::to_string(i + 1);
        EXPECT_EQ(t.trap_text(), text) << "trap " << i;
        EXPECT_EQ(t.trap_number(), 9001);
        EXPECT_EQ(t.trap_object(), TRAP_NO_OBJECT);
        EXPECT_TRUE(t.trap_indices().empty());
        EXPECT_EQ(t.length, static_cast<int>(trap_msg_length(0, static_cast<uint32_t>(text.size()))));
        EXPECT_GT(t.sequence, last_seq) << "trap " << i << " needs a new, later sequence number";
        last_seq = t.sequence;
        if (i < mailed.size()) {
            EXPECT_LT(seconds_between(reg.when, t.when), 0.5) << "kept trap " << i << " sent at the registration";
        }
    }
    // Traps sent to the peer manager a poll or more after the registration
    // were never mailed.
    const std::string late_mail = mail.since_mark();
    for (const peer_mail &t : traps) {
        if (seconds_between(reg.when, t.when) > 0.5) {
            const std::string body = t.trap_text().substr(t.trap_text().find("poll "));
            EXPECT_EQ(late_mail.find("\n" + body + "\n"), std::string::npos) << body << " mailed too";
        }
    }
}

// A trap text longer than the peer manager can receive is cut so that the
// whole MAIL_TRAP fits its 4096 bytes; the trap still arrives.
TEST_F(SkeletonTraps, OverlongTextIsCutToFit)
{
    ASSERT_TRUE(peer.start());
    ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1", "-T", "1", "-L", "10000"}));
    ASSERT_TRUE(peer.wait_count(MAIL_TRAP, 1, 8s)) << log();
    const peer_mail trap = peer.mail_of(MAIL_TRAP).front();
    EXPECT_EQ(trap.length, static_cast<int>(TRAP_MSG_MAX));
    const std::string text = trap.trap_text();
    EXPECT_EQ(text.size(), TRAP_MSG_MAX - trap_msg_length(0, 0));
    EXPECT_EQ(text.rfind("Trap-ID=9001\n\npoll 1xxx", 0), 0u) << text.substr(0, 40);
    // The registration stands: a receive that failed would have dropped it.
    EXPECT_EQ(peer.send_command(agent.pid(), MAIL_PING, nullptr, 0, true), MAIL_OK);
}

// ---------------------------------------------------------------- SETs

using SkeletonSet = SkeletonE2E;

struct SetCase {
    const char *what;
    std::string object;
    uint32_t item;
    std::vector<uint8_t> value;
    uint32_t set_op;
    int32_t answer;
    bool changes;   // the value lands in the item's place in the file
};

// Check and commit against the items of mini/status, in order: each row
// sees the state the rows before it left.
TEST_F(SkeletonSet, CheckAndCommit)
{
    ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1"}));
    const std::string s16 = "0123456789abcdef";
    const std::vector<SetCase> cases = {
        {"text check", kStatusName, 1, text_value("world"), SET_OP_CHECK, MAIL_OK, false},
        {"text commit", kStatusName, 1, text_value("world"), SET_OP_COMMIT, MAIL_OK, true},
        {"text of the item's full size", kStatusName, 1, text_value(s16), SET_OP_COMMIT, MAIL_OK, true},
        {"text over the item's size, check", kStatusName, 1, text_value(s16 + "X"), SET_OP_CHECK, MAIL_ERROR, false},
        {"text over the item's size, commit", kStatusName, 1, text_value(s16 + "X"), SET_OP_COMMIT, MAIL_ERROR, false},
        {"read-only item, check", kStatusName, 0, int_value(7), SET_OP_CHECK, MAIL_ERROR, false},
        {"read-only item, commit", kStatusName, 0, int_value(7), SET_OP_COMMIT, MAIL_ERROR, false},
        {"disabled item, commit", kStatusName, 3, int_value(7), SET_OP_COMMIT, MAIL_ERROR, false},
        {"integer of 2 bytes, check", kStatusName, 2, {5, 0}, SET_OP_CHECK, MAIL_ERROR, false},
        {"integer of 2 bytes, commit", kStatusName, 2, {5, 0}, SET_OP_COMMIT, MAIL_ERROR, false},
        {"negative level, check", kStatusName, 2, int_value(-3), SET_OP_CHECK, MAIL_ERROR, false},
        {"level, check", kStatusName, 2, int_value(42), SET_OP_CHECK, MAIL_OK, false},
        {"level, commit", kStatusName, 2, int_value(42), SET_OP_COMMIT, MAIL_OK, true},
        {"vetoed item, check", kStatusName, 4, int_value(1), SET_OP_CHECK, MAIL_OK, false},
        {"vetoed item, commit", kStatusName, 4, int_value(1), SET_OP_COMMIT, MAIL_ERROR, false},
        {"item index = item count", kStatusName, 5, int_value(1), SET_OP_CHECK, MAIL_ERROR, false},
        {"item index far beyond", kStatusName, 1000, int_value(1), SET_OP_COMMIT, MAIL_ERROR, false},
        {"unknown object, check", "mini/nothing", 1, text_value("x"), SET_OP_CHECK, MAIL_ERROR, false},
        {"unknown object, commit", "mini/nothing", 1, text_value("x"), SET_OP_COMMIT, MAIL_ERROR, false},
    };

    std::vector<uint8_t> expected = status_snapshot();
    ASSERT_FALSE(expected.empty());
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(command_name(set(c.item, c.value, c.set_op, c.object)), command_name(c.answer));
        if (c.changes) {
            obj_ptr obj = read_status();
            ASSERT_TRUE(obj);
            std::copy(c.value.begin(), c.value.end(), expected.begin() + value_position(obj.get(), c.item));
        }
        EXPECT_EQ(differences(status_snapshot(), expected), "");
    }
    EXPECT_EQ(status_int("vdnMiniLevel"), 42);

    // The level commit, and nothing else, sent trap 9002 on the item.
    ASSERT_TRUE(peer.wait_count(MAIL_TRAP, 1, 3s));
    std::this_thread::sleep_for(300ms);
    const auto traps = peer.mail_of(MAIL_TRAP);
    ASSERT_EQ(traps.size(), 1u);
    EXPECT_EQ(traps[0].trap_number(), 9002);
    EXPECT_EQ(traps[0].trap_object(), kStatusName);
    EXPECT_EQ(traps[0].trap_indices(), (std::vector<int32_t>{2}));
    EXPECT_EQ(traps[0].trap_text(), "Trap-ID=9002\n\nlevel set to 42");
}

// ---------------------------------------------------------------- options

using SkeletonOptions = SkeletonE2E;

TEST_F(SkeletonOptions, SetsDisabledRefuseEverySet)
{
    ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1", "-s", "NOT_OK"}));
    const std::vector<uint8_t> before = status_snapshot();
    EXPECT_EQ(set(1, text_value("world"), SET_OP_CHECK), MAIL_ERROR);
    EXPECT_EQ(set(1, text_value("world"), SET_OP_COMMIT), MAIL_ERROR);
    EXPECT_EQ(set(2, int_value(5), SET_OP_COMMIT), MAIL_ERROR);
    EXPECT_EQ(differences(status_snapshot(), before), "");
    EXPECT_TRUE(peer.mail_of(MAIL_TRAP).empty());
}

// With traps off nothing is sent, mailed or kept for later.
TEST_F(SkeletonOptions, TrapsDisabledAreNeitherSentMailedNorKept)
{
    ASSERT_NO_FATAL_FAILURE(start_agent({"-p", "1", "-T", "1", "-t", "NOT_OK"}));
    std::this_thread::sleep_for(2500ms);   // polls with no peer manager
    ASSERT_TRUE(peer.start());
    ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 1, 8s)) << log();
    EXPECT_EQ(set(2, int_value(9), SET_OP_COMMIT), MAIL_OK);   // would send trap 9002
    std::this_thread::sleep_for(1500ms);
    EXPECT_GE(status_int("vdnMiniPolls"), 4);
    EXPECT_TRUE(peer.mail_of(MAIL_TRAP).empty());
    EXPECT_EQ(mail.since_mark().find("Trap-ID="), std::string::npos) << mail.since_mark();
}

struct BadOption {
    const char *what;
    std::vector<std::string> args;
    std::string message;
};
void PrintTo(const BadOption &c, std::ostream *os) { *os << c.what; }

class SkeletonBadOptions : public SkeletonE2E, public ::testing::WithParamInterface<BadOption> {};

// A refused command line ends the agent before it registers or publishes.
TEST_P(SkeletonBadOptions, AgentDoesNotStart)
{
    ASSERT_TRUE(peer.start());
    ASSERT_NO_FATAL_FAILURE(start_agent(GetParam().args));
    const int status = agent.wait(5s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_NE(log().find("vsxminid: " + GetParam().message + "\n"), std::string::npos) << log();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(peer.mail_of(MAIL_REGISTER).empty());
    EXPECT_FALSE(std::filesystem::exists(kMiniDir));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SkeletonBadOptions,
    ::testing::Values(BadOption{"SetFlag", {"-s", "maybe"}, "Bad set argument: maybe  (PEER3005)"},
                      BadOption{"TrapFlag", {"-t", "maybe"}, "Bad trap argument: maybe  (PEER3005)"},
                      BadOption{"NegativePoll", {"-p", "-1"}, "Invalid polling rate  (PEER3002)"},
                      BadOption{"UnknownOption", {"-p", "1", "-x"}, "Unknown command line option: x  (PEER3022)"}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(SkeletonOptions, HelpPrintsUsageAndDoesNotStart)
{
    ASSERT_TRUE(peer.start());
    ASSERT_NO_FATAL_FAILURE(start_agent({"-h"}));
    const int status = agent.wait(5s);
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::vector<std::string> lines = {
        "USAGE vsxminid: \n",
        "  -p arg : Poll frequency (in seconds)\n",
        "  -i     : Ignore SMUX Peer stop message\n",
        "  -s arg : Configure MIB item 'sets':\n",
        "             OK     - enable sets\n",
        "             NOT_OK - disable sets\n",
        "  -t arg : Configure traps:\n",
        "             OK     - enable traps\n",
        "             NOT_OK - disable traps\n",
    };
    const std::string text = log();
    size_t at = 0;
    for (const std::string &line : lines) {
        // Each usage line is a log line of its own: time stamp and prefix first.
        size_t found = text.find("]: " + line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in:\n" << text;
        at = found + line.size();
    }
    EXPECT_TRUE(peer.mail_of(MAIL_REGISTER).empty());
}

// -p 0 polls every second.
TEST_F(SkeletonOptions, PollPeriodZeroMeansOneSecond)
{
    ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "0", "-T", "1"}));
    ASSERT_TRUE(peer.wait_count(MAIL_TRAP, 3, 6s)) << log();
    const auto traps = peer.mail_of(MAIL_TRAP);
    EXPECT_EQ(std::lround(seconds_between(traps[0].when, traps[1].when)), 1);
    EXPECT_EQ(std::lround(seconds_between(traps[1].when, traps[2].when)), 1);
    EXPECT_LT(seconds_between(peer.mail_of(MAIL_REGISTER)[0].when, traps[0].when), 1.5);
}

// ---------------------------------------------------------------- mail commands

using SkeletonMail = SkeletonE2E;

// MAIL_SET_ENABLE and MAIL_TRAP_ENABLE: a word above 0 turns on, anything
// else off; the answer tells the resulting state.
TEST_F(SkeletonMail, EnableCommands)
{
    ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1"}));
    EXPECT_EQ(ping(), MAIL_OK);

    struct Row {
        int32_t word;
        int32_t answer;
    };
    const std::vector<Row> rows = {{0, MAIL_ERROR}, {1, MAIL_OK}, {-1, MAIL_ERROR}, {7, MAIL_OK}};
    for (const Row &r : rows) {
        SCOPED_TRACE("MAIL_SET_ENABLE " + std::to_string(r.word));
        EXPECT_EQ(command_name(command(MAIL_SET_ENABLE, r.word)), command_name(r.answer));
        EXPECT_EQ(command_name(set(1, text_value("abc"), SET_OP_CHECK)), command_name(r.answer));
    }

    // A trap made while traps are off never shows up, not even later.
    int32_t level = 10;
    for (const Row &r : rows) {
        SCOPED_TRACE("MAIL_TRAP_ENABLE " + std::to_string(r.word));
        EXPECT_EQ(command_name(command(MAIL_TRAP_ENABLE, r.word)), command_name(r.answer));
        EXPECT_EQ(set(2, int_value(++level), SET_OP_COMMIT), MAIL_OK);
    }
    EXPECT_EQ(command(MAIL_TRAP_ENABLE, 1), MAIL_OK);
    EXPECT_EQ(set(2, int_value(++level), SET_OP_COMMIT), MAIL_OK);
    const std::string last = "Trap-ID=9002\n\nlevel set to " + std::to_string(level);
    ASSERT_TRUE(peer.wait_for(
        [&](const std::vector<peer_mail> &all) {
            return !all.empty() && all.back().command == MAIL_TRAP && all.back().trap_text() == last;
        },
        3s));
    std::vector<std::string> texts;
    for (const peer_mail &t : peer.mail_of(MAIL_TRAP))
        texts.push_back(t.trap_text());
    EXPECT_EQ(texts, (std::vector<std::string>{"Trap-ID=9002\n\nlevel set to 12", "Trap-ID=9002\n\nlevel set to 14",
                                               last}));
}

// Commands that need no answer and leave the registration alone.
TEST_F(SkeletonMail, QuietCommandsKeepRegistration)
{
    ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1"}));
    for (int32_t cmd : {MAIL_DEBUG, MAIL_OK, MAIL_ERROR, MAIL_DEBUG}) {
        SCOPED_TRACE(cmd);
        peer.send_command(agent.pid(), cmd, nullptr, 0, false);
        EXPECT_EQ(ping(), MAIL_OK);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(registrations(), 1u);
    EXPECT_EQ(log().find("PEER3006"), std::string::npos) << log();
}

struct DropCase {
    const char *what;
    int32_t command;
    bool ignore_stop;   // -i
    const char *logged; // expected log text, or null
};
void PrintTo(const DropCase &c, std::ostream *os) { *os << c.what; }

class SkeletonMailDrop : public SkeletonE2E, public ::testing::WithParamInterface<DropCase> {};

// Commands after which the agent drops its registration and registers again.
TEST_P(SkeletonMailDrop, RegistersAgain)
{
    const DropCase &c = GetParam();
    std::vector<std::string> args = {"-p", "1"};
    if (c.ignore_stop)
        args.push_back("-i");
    ASSERT_NO_FATAL_FAILURE(start_registered(args));
    peer.send_command(agent.pid(), c.command, nullptr, 0, false);
    ASSERT_TRUE(peer.wait_count(MAIL_REGISTER, 2, 5s)) << log();
    EXPECT_EQ(ping(), MAIL_OK);
    if (c.logged != nullptr) {
        EXPECT_NE(log().find(std::string("vsxminid: ") + c.logged + "\n"), std::string::npos) << log();
    }
    EXPECT_TRUE(peer.mail_of(MAIL_UNREGISTER).empty());
    EXPECT_TRUE(agent.running());
}

INSTANTIATE_TEST_SUITE_P(Commands, SkeletonMailDrop,
                         ::testing::Values(DropCase{"Unknown", 5, false, "Unknown mail command: 5  (PEER3006)"},
                                           DropCase{"Reregister", MAIL_REREGISTER, false, nullptr},
                                           DropCase{"Stop", MAIL_STOP, false, nullptr},
                                           DropCase{"StopIgnored", MAIL_STOP, true, nullptr}),
                         [](const auto &info) { return std::string(info.param.what); });

// The peer manager's queue removed under a registered agent: the receive
// fails, and the agent finds the new queue and registers there.
TEST_F(SkeletonMail, QueueRemovedThenRecreated)
{
    ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1"}));
    peer.remove_queue();
    ASSERT_TRUE(log_has("vsxminid: Receive failed: ", 3s)) << log();
    EXPECT_NE(log().find("  (PEER3004)\n"), std::string::npos) << log();
    EXPECT_TRUE(agent.running());

    TestPeer second;
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(second.wait_count(MAIL_REGISTER, 1, 8s)) << log();
    EXPECT_EQ(second.mail_of(MAIL_REGISTER)[0].sender, agent.pid());
    EXPECT_EQ(second.send_command(agent.pid(), MAIL_PING, nullptr, 0, true), MAIL_OK);
    const std::vector<uint8_t> v = text_value("again");
    EXPECT_EQ(second.send_set(agent.pid(), kStatusName, 1, v.data(), 5, SET_OP_COMMIT), MAIL_OK);
}

// ---------------------------------------------------------------- exit

struct ExitCase {
    const char *what;
    int sig;
    std::vector<std::string> args;
    std::chrono::milliseconds delay;   // after the registration
};
void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.what; }

class SkeletonExit : public SkeletonE2E, public ::testing::WithParamInterface<ExitCase> {};

// SIGTERM and SIGINT end the agent with status 0, after its cleanup and a
// MAIL_UNREGISTER.
TEST_P(SkeletonExit, CleansUpAndUnregisters)
{
    const ExitCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_registered(c.args));
    ASSERT_TRUE(std::filesystem::exists(kStatusPath));
    std::this_thread::sleep_for(c.delay);
    const int32_t agent_pid = agent.pid();
    ASSERT_TRUE(agent.signal(c.sig));
    const int status = agent.wait(5s);
    ASSERT_NE(status, -1) << "still running\n" << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_TRUE(peer.wait_count(MAIL_UNREGISTER, 1, 2s));
    const peer_mail unreg = peer.mail_of(MAIL_UNREGISTER)[0];
    EXPECT_EQ(unreg.text(), "vsxminid");
    EXPECT_EQ(unreg.sender, agent_pid);
    EXPECT_EQ(unreg.length, static_cast<int>(name_msg_length(8)));
    EXPECT_NE(log().find("vsxminid: cleaned up\n"), std::string::npos) << log();
    EXPECT_FALSE(std::filesystem::exists(kMiniDir));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SkeletonExit,
    ::testing::Values(
        // Polls run from 2 s to 3.5 s after the start: the signal comes mid-poll.
        ExitCase{"TermDuringPoll", SIGTERM, {"-p", "2", "-w", "1500"}, 2750ms},
        ExitCase{"IntWhileIdle", SIGINT, {"-p", "30"}, 300ms}),
    [](const auto &info) { return std::string(info.param.what); });

// ---------------------------------------------------------------- tool

using SkeletonTool = SkeletonE2E;

TEST_F(SkeletonTool, MboxToolAgainstAgent)
{
    ASSERT_NO_FATAL_FAILURE(start_registered({"-p", "1"}));
    struct Row {
        std::string args;
        std::string output;
        int exit_code;
    };
    const std::string pid = std::to_string(agent.pid());
    const std::vector<Row> rows = {
        {"ping " + pid, "OK\n", 0},
        {"set-enable " + pid + " 0", "ERROR\n", 1},
        {"set-enable " + pid + " 1", "OK\n", 0},
        {"trap-enable " + pid + " 0", "ERROR\n", 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.args);
        int status = -1;
        EXPECT_EQ(run_capture(bin_dir() + "/vsxmbox-server " + r.args, &status), r.output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == r.exit_code) << "status " << status;
    }
    EXPECT_EQ(set(1, text_value("abc"), SET_OP_CHECK), MAIL_OK);
}

}  // namespace
