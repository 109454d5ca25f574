// The family's mailbox queue and the registry root, used directly. Each test
// case runs in fresh namespaces, so the queue key and the registry are its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/time.h>
#include <unistd.h>

#include "agentmsg.h"
#include "build_config.h"
#include "obj.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test a new queue and holds its id in queue_. send_marker and take reduce
// a message to its sequence number, so a test can tell from small integers which mail arrived and
// in what order.
class Mailbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The queue key comes from ftok, which fails for a path that does not exist, so the
        // directory must be there before the queue is created.
        fs::create_directories(VSX_MBOX_KEY_PATH);
        vipc_init();
        queue_ = vipc_create_mbox(1, 100, VSX_PEER_NAME);
        ASSERT_GE(queue_, 0);
    }
    void TearDown() override
    {
        // The own mailbox number belongs to the process, not to a queue. A test that changed it
        // would otherwise pass its number on to the next test in the same process.
        vipc_set_own_mbox(static_cast<int32_t>(getpid()));
        if (queue_ >= 0)
            vipc_delete_mbox(queue_);
    }

    // Sends a header-only message with the given sequence number.
    void send_marker(int32_t destination, int32_t sequence)
    {
        // A failed ASSERT here leaves only this helper. The calling test runs on with the failure
        // recorded.
        agent_msg_buffer buf{};
        ASSERT_EQ(send_msg(queue_, MAIL_PING, buf.msg(), static_cast<int>(MAIL_HEADER_SIZE), sequence,
                           destination),
                  0);
    }
    // The sequence number of the next message in a mailbox, 0 for none.
    int32_t take(vipc_mailbox which)
    {
        // The last argument 1 makes the receive return at once instead of waiting. A failed
        // receive comes back as -1, and as 0 already means no mail, markers need sequence numbers
        // above 0.
        agent_msg_buffer buf{};
        int n = vipc_receive(queue_, which, buf.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 1);
        return n > 0 ? buf.msg()->sequence : n;
    }

    // The value -1 means there is no queue to delete. A test that removes the queue itself must
    // set it back to -1, or TearDown deletes the same id again.
    int queue_ = -1;
};

// The byte limit a newly created queue should have: the system's default
// raised by 4096, when this process may raise it at all (a user namespace
// without the host's CAP_SYS_RESOURCE may not; the queue then keeps the
// default).
long expected_qbytes()
{
    std::ifstream in("/proc/sys/kernel/msgmnb");
    // Stays -1 when the file cannot be opened, and becomes 0 when its text is no number. The check
    // for base <= 0 covers both.
    long base = -1;
    in >> base;
    // A private queue shows whether this process may raise a limit, without touching the queue
    // under test.
    int probe = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (base <= 0 || probe < 0)
        return -1;
    msqid_ds state{};
    // IPC_STAT has to come first because IPC_SET also writes owner and mode from the same
    // structure. The comma expression adds 4096 to the limit just read and yields the result of
    // IPC_SET. With a default of 16384 the function returns 20480 if that succeeds and 16384 if it
    // is refused.
    bool raised = msgctl(probe, IPC_STAT, &state) == 0 && (state.msg_qbytes += 4096, msgctl(probe, IPC_SET, &state) == 0);
    msgctl(probe, IPC_RMID, nullptr);
    return raised ? base + 4096 : base;
}

TEST_F(Mailbox, QueueHasTheFamilyKeyOwnerOnlyAccessAndRaisedLimit)
{
    msqid_ds state{};
    ASSERT_EQ(msgctl(queue_, IPC_STAT, &state), 0);
    EXPECT_EQ(state.msg_perm.__key, ftok(VSX_MBOX_KEY_PATH, VSX_MBOX_KEY_ID));
    EXPECT_EQ(state.msg_perm.mode & 0777, 0600);
    EXPECT_EQ(static_cast<long>(state.msg_qbytes), expected_qbytes());

    EXPECT_EQ(vipc_find_mbox(VSX_PEER_NAME), queue_);
    EXPECT_EQ(vipc_delete_mbox(queue_), 0);
    EXPECT_EQ(vipc_find_mbox(VSX_PEER_NAME), -1);
    queue_ = -1;
}

TEST_F(Mailbox, StaleQueueIsReplacedAndItsMailLost)
{
    // This mail waits in the first queue while a second one is created under the same name.
    // Finding it afterwards would mean the old queue had been reused.
    send_marker(vipc_own_mbox(), 77);
    const int old = queue_;
    queue_ = vipc_create_mbox(1, 100, VSX_PEER_NAME);
    ASSERT_GE(queue_, 0);
    EXPECT_EQ(vipc_find_mbox(VSX_PEER_NAME), queue_);
    EXPECT_EQ(take(VIPC_OWN_MBOX), 0);
    // The old id must be dead, but that can be checked only if the ids differ. With equal ids the
    // call would reach the new queue and succeed.
    if (old != queue_) {
        msqid_ds state{};
        EXPECT_EQ(msgctl(old, IPC_STAT, &state), -1);
    }
    msqid_ds state{};
    ASSERT_EQ(msgctl(queue_, IPC_STAT, &state), 0);
    EXPECT_EQ(static_cast<long>(state.msg_qbytes), expected_qbytes());
}

// One message of each payload kind, built by hand at the fixed offsets.
struct MailCase {
    const char *name;
    int32_t command;
    uint32_t length;                 // L
    uint32_t expected_length;        // L as the message table gives it
    // Offsets count from the start of the payload, which follows the 20-byte header. Offset 0xE8
    // is therefore byte 252 of the message.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> payload;   // bytes at payload offsets
};

// The terminating zero is added by default, so that a name or text can be read in place as a C
// string.
std::vector<uint8_t> bytes_of(const std::string &s, bool nul = true)
{
    std::vector<uint8_t> b(s.begin(), s.end());
    if (nul)
        b.push_back(0);
    return b;
}
// Copies the value in the machine's own byte order, which is how the payload structures read it
// back.
std::vector<uint8_t> word(uint32_t v)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

TEST_F(Mailbox, MessagesTravelWhole)
{
    // The text has 8 + 4 + 2 + 3 = 17 characters, the number passed to trap_msg_length below.
    char trap_text[64];
    std::snprintf(trap_text, sizeof trap_text, "Trap-ID=%d\n\n%s", 3008, "abc");
    ASSERT_EQ(std::strlen(trap_text), 17u);
    char plain_text[64];
    std::snprintf(plain_text, sizeof plain_text, "Trap-ID=%d\n\n%s", 1, "hi");
    const uint32_t plain_len = static_cast<uint32_t>(std::strlen(plain_text));

    // The expected lengths are worked out apart from the length functions. A name of 9 gives 20 +
    // 9 + 1 = 30. The first trap has 20 for the header, 0xF8 for the fixed part, 8 for two indices
    // and 18 for the text with its zero, which is 294, and its length of 298 includes 4 bytes
    // more.
    const MailCase cases[] = {
        {"register", MAIL_REGISTER, name_msg_length(9), 30, {{0, bytes_of("vsxarrayd")}}},
        {"unregister", MAIL_UNREGISTER, name_msg_length(9), 30, {{0, bytes_of("vsxarrayd")}}},
        {"header only", MAIL_PING, 20, 20, {}},
        {"trap with two indices",
         MAIL_TRAP,
         trap_msg_length(2, 17),
         298,
         {{0x68, bytes_of("xra/ctlr.2")},
          {0xA4, word(3008)},
          {0xA8, word(2)},
          {0xE4, word(1)},
          {0xE8, word(298)},  // L
          {0xEC, word(2)},
          {0xF8, word(4)},
          {0xFC, word(6)},
          {0x100, bytes_of(trap_text)}}},
        {"trap without object",
         MAIL_TRAP,
         trap_msg_length(0, plain_len),
         273 + plain_len,
         {{0x68, bytes_of(TRAP_NO_OBJECT)},
          {0xA4, word(1)},
          {0xE4, word(0)},
          {0xE8, word(273 + plain_len)},
          {0xEC, word(0)},
          {0xF8, bytes_of(plain_text)}}},
        {"set of an integer",
         MAIL_SET,
         set_msg_length(4),
         276,
         {{0x00, word(4242)},
          {0x68, bytes_of("xra/ctlr.2")},
          {0xA4, word(SET_OP_CHECK)},
          {0xE8, word(276)},
          {0xEC, word(1)},
          {0xF0, word(4)},
          {0xF8, word(0xFFFFFFFEu)},
          {0xFC, {0}}}},
    };
    int32_t seq = 100;
    for (const MailCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.length, c.expected_length);
        agent_msg_buffer out{};
        for (const auto &[at, bytes] : c.payload) {
            // Keeps the hand-placed bytes within L, so a wrong offset in the table stops the test
            // instead of sending a damaged message.
            ASSERT_LE(20 + at + bytes.size(), c.length);
            std::memcpy(out.msg()->payload + at, bytes.data(), bytes.size());
        }
        // The bytes after the meaningful part travel too: mark them.
        for (size_t i = c.length; i < c.length + 4; ++i)
            if (out.bytes[i] == 0)
                out.bytes[i] = static_cast<uint8_t>(0xC0 + i % 16);
        // L counts the destination word, yet L bytes travel after that word, so four bytes past L
        // go along. For the header-only case these are bytes 20 to 23, marked 0xC4 to 0xC7.
        // send_msg fills in the header of the caller's buffer, which is why the checks below can
        // read it from out.
        ASSERT_EQ(send_msg(queue_, c.command, out.msg(), static_cast<int>(c.length), ++seq, vipc_own_mbox()), 0);
        EXPECT_EQ(out.msg()->destination, vipc_own_mbox());
        EXPECT_EQ(out.msg()->queue, queue_);
        EXPECT_EQ(out.msg()->sender, vipc_own_mbox());
        EXPECT_EQ(out.msg()->sequence, seq);
        EXPECT_EQ(out.msg()->command, c.command);

        agent_msg_buffer in;
        // The filler makes a write past the end visible: with L = 20, byte 24 must still be 0xAA
        // after the receive.
        std::memset(in.bytes, 0xAA, sizeof in.bytes);
        ASSERT_EQ(vipc_receive(queue_, VIPC_OWN_MBOX, in.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 1),
                  static_cast<int>(c.length));
        EXPECT_EQ(std::vector<uint8_t>(in.bytes, in.bytes + c.length + 4),
                  std::vector<uint8_t>(out.bytes, out.bytes + c.length + 4));
        // Nothing beyond destination word plus L bytes arrives.
        EXPECT_EQ(in.bytes[c.length + 4], 0xAA);

        // The payload structures read the fields where the bytes were put.
        if (c.command == MAIL_TRAP) {
            const auto *rec = reinterpret_cast<const trap_rec *>(in.msg()->payload);
            EXPECT_EQ(rec->length, c.length);
            // The text has no fixed offset, as it follows the last index. With two indices it
            // starts at 0xF8 + 8 = 0x100, with none at 0xF8 itself.
            const char *text = reinterpret_cast<const char *>(rec->indices + rec->count);
            EXPECT_STREQ(text, rec->count == 2 ? trap_text : plain_text);
            if (rec->count == 2) {
                EXPECT_STREQ(rec->name, "xra/ctlr.2");
                EXPECT_EQ(rec->trap, 3008);
                EXPECT_EQ(rec->instance[0], 2);
                EXPECT_EQ(rec->instance_count, 1);
                EXPECT_EQ(rec->indices[0], 4);
                EXPECT_EQ(rec->indices[1], 6);
            } else {
                EXPECT_STREQ(rec->name, "NOOBJNEEDED");
                EXPECT_EQ(rec->instance_count, 0);
            }
        } else if (c.command == MAIL_SET) {
            const auto *req = reinterpret_cast<const set_req *>(in.msg()->payload);
            EXPECT_EQ(req->owner, 4242u);
            EXPECT_STREQ(req->name, "xra/ctlr.2");
            EXPECT_EQ(req->set_op, SET_OP_CHECK);
            EXPECT_EQ(req->total, c.length);
            EXPECT_EQ(req->item, 1u);
            EXPECT_EQ(req->length, 4u);
            // The value field is raw bytes, so it is copied out rather than read through a cast
            // pointer. As a signed integer, 0xFFFFFFFE is -2.
            uint32_t value;
            std::memcpy(&value, req->value, 4);
            EXPECT_EQ(value, 0xFFFFFFFEu);
            EXPECT_EQ(req->value[4], 0);
        }
    }
}

TEST_F(Mailbox, SendReturnsTheLengthAndKeepsAPendingAlarm)
{
    struct sigaction quiet{}, old{};
    // The default action of SIGALRM ends the process, so a harmless handler stands in while the
    // alarm is pending.
    quiet.sa_handler = [](int) {};
    sigaction(SIGALRM, &quiet, &old);
    alarm(1000);
    agent_msg_buffer buf{};
    // vipc_send takes the header as the caller filled it, unlike send_msg. It returns the length,
    // here the header and 4 payload bytes, where send_msg returns 0.
    buf.msg()->destination = vipc_own_mbox();
    buf.msg()->command = MAIL_OK;
    EXPECT_EQ(vipc_send(queue_, buf.msg(), 24), 24);
    // alarm(0) cancels the alarm and returns the seconds that were left. A result of 0 would mean
    // the send had dropped it. The cancelling comes before the old handler is restored, so no late
    // alarm can meet the default action.
    unsigned left = alarm(0);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_GT(left, 0u);
    EXPECT_LE(left, 1000u);

    agent_msg_buffer in{};
    EXPECT_EQ(vipc_receive(queue_, VIPC_OWN_MBOX, in.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 1), 24);
    EXPECT_EQ(in.msg()->command, MAIL_OK);
}

TEST_F(Mailbox, EachSelectorReadsItsOwnMailbox)
{
    // Mail for the two mailboxes is interleaved, so reading 2 first shows that the selector skips
    // 1. The requests must then come out in the order sent, 1 before 3.
    send_marker(PEER_MBOX, 1);
    send_marker(vipc_own_mbox(), 2);
    send_marker(PEER_MBOX, 3);
    EXPECT_EQ(take(VIPC_OWN_MBOX), 2);
    EXPECT_EQ(take(VIPC_OWN_MBOX), 0);
    EXPECT_EQ(take(VIPC_REQUEST_MBOX), 1);
    EXPECT_EQ(take(VIPC_REQUEST_MBOX), 3);
    EXPECT_EQ(take(VIPC_REQUEST_MBOX), 0);

    // A process whose mailbox number equals the queue id still reads its own
    // mailbox. Ids 0 and 1 are no agent mailbox; a replaced queue gets
    // another id.
    for (int i = 0; i < 4 && queue_ <= PEER_MBOX; ++i)
        queue_ = vipc_create_mbox(1, 100, VSX_PEER_NAME);
    // The loop makes at most four replacements. Without an id above PEER_MBOX the two mailbox
    // numbers used below could coincide.
    ASSERT_GT(queue_, PEER_MBOX);
    vipc_set_own_mbox(queue_);
    send_marker(PEER_MBOX, 4);
    send_marker(queue_, 5);
    agent_msg_buffer own{};
    // Received directly because take would drop the sender, which is checked too.
    ASSERT_EQ(vipc_receive(queue_, VIPC_OWN_MBOX, own.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 1), 20);
    EXPECT_EQ(own.msg()->sequence, 5);
    EXPECT_EQ(own.msg()->sender, queue_);   // what the process set as its own
    EXPECT_EQ(take(VIPC_OWN_MBOX), 0);
    EXPECT_EQ(take(VIPC_REQUEST_MBOX), 4);
}

TEST_F(Mailbox, OverlongMessageStaysAndFailsWithE2big)
{
    peer_msg_buffer out{};
    // Fills the 2980 payload bytes. As 7 is odd, the pattern repeats only every 256 bytes, so
    // shifted or missing data shows in the comparison.
    for (size_t i = 0; i < 3000 - MAIL_HEADER_SIZE; ++i)
        out.msg()->payload[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(send_msg(queue_, MAIL_TRAP, out.msg(), 3000, 9, vipc_own_mbox()), 0);

    agent_msg_buffer small{};
    // Cleared so that E2BIG can only come from the next call.
    errno = 0;
    EXPECT_EQ(vipc_receive(queue_, VIPC_OWN_MBOX, small.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 1), -1);
    EXPECT_EQ(errno, E2BIG);
    errno = 0;
    // With 0 as the last argument the receive may wait, but the message is still queued, so it
    // must fail at once again.
    EXPECT_EQ(vipc_receive(queue_, VIPC_OWN_MBOX, small.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 0), -1);
    EXPECT_EQ(errno, E2BIG);

    peer_msg_buffer in{};
    // The larger buffer gets the whole message, which shows that neither failed receive removed or
    // cut it.
    ASSERT_EQ(vipc_receive(queue_, VIPC_OWN_MBOX, in.msg(), static_cast<int>(PEER_RECV_CAPACITY), 1), 3000);
    EXPECT_EQ(in.msg()->sequence, 9);
    EXPECT_EQ(std::memcmp(in.bytes, out.bytes, 3004), 0);
}

TEST_F(Mailbox, NoMailAndInterruptionGiveZeroARemovedQueueFails)
{
    agent_msg_buffer buf{};
    EXPECT_EQ(vipc_receive(queue_, VIPC_OWN_MBOX, buf.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 1), 0);
    EXPECT_EQ(vipc_receive(queue_, VIPC_REQUEST_MBOX, buf.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 1), 0);

    // A blocking receive on an empty mailbox ends at the next signal.
    struct sigaction quiet{}, old{};
    quiet.sa_handler = [](int) {};
    sigaction(SIGALRM, &quiet, &old);   // no SA_RESTART
    // The timer repeats every 20 ms because a single tick could fire before the receive has begun
    // to wait, and the test would then hang.
    itimerval tick{{0, 20000}, {0, 20000}}, off{};
    setitimer(ITIMER_REAL, &tick, nullptr);
    int n = vipc_receive(queue_, VIPC_OWN_MBOX, buf.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 0);
    // Stopped before the old handler returns, as a further tick could then end the process.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(n, 0);

    ASSERT_EQ(vipc_delete_mbox(queue_), 0);
    const int gone = queue_;
    queue_ = -1;
    // A valid destination leaves the removed queue as the reason for the -1.
    buf.msg()->destination = vipc_own_mbox();
    EXPECT_EQ(vipc_send(gone, buf.msg(), static_cast<int>(MAIL_HEADER_SIZE)), -1);
    EXPECT_EQ(vipc_receive(gone, VIPC_OWN_MBOX, buf.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 1), -1);
    // Even a receive that may wait has to return, since no mail can ever reach a removed queue.
    EXPECT_EQ(vipc_receive(gone, VIPC_OWN_MBOX, buf.msg(), static_cast<int>(AGENT_RECV_CAPACITY), 0), -1);
}

TEST(MailboxSequence, NumbersArePositiveAndConsecutive)
{
    // The starting number is not assumed, only that it is above 0. The 999 that follow are
    // measured from it.
    int32_t first = vipc_next_seq();
    EXPECT_GT(first, 0);
    for (int32_t i = 1; i < 1000; ++i)
        EXPECT_EQ(vipc_next_seq(), first + i);
}

// ---- Objects under the family's registry root -------------------------------

TEST(MailboxRegistry, RecordsUnderTheRegistryRoot)
{
    const std::string root = VSX_REGISTRY_ROOT;
    queue_node *list = nullptr;
    obj_rec *obj = create_obj(&list, 1, (root + "/ide/cntrl.2").c_str(), 1, 4, 1);
    ASSERT_NE(obj, nullptr);
    // The stored name is the path without the root, and the instance number 2 is taken from its
    // suffix.
    EXPECT_STREQ(obj->name, "ide/cntrl.2");
    EXPECT_EQ(obj->instance_count, 1);
    EXPECT_EQ(obj->instance[0], 2);
    init_item(1, obj_items(obj), "vsxCntrlState", 4, ITEM_UNSIGNED, ACCESS_RD, STATUS_ENABLED, obj_data(obj),
              nullptr);
    // Writes the record to its file, which read_obj_file then loads. The item has to be set up
    // before this.
    ASSERT_EQ(log_data(obj), 0);
    obj_rec *copy = read_obj_file((root + "/ide/cntrl.2").c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, obj, 0xF4), 0);
    // The caller owns the record that read_obj_file returns.
    std::free(copy);

    // A name relative to the root walks the root's sub-directory.
    std::ofstream(root + "/ide/cntrl.5").put('x');
    int32_t current[1] = {2};
    int32_t count = 1;
    int32_t *next = next_obj_instance("ide/cntrl", current, &count);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next[0], 5);
    EXPECT_EQ(count, 1);
    // No instance follows 5, so the search ends with null.
    current[0] = 5;
    EXPECT_EQ(next_obj_instance("ide/cntrl", current, &count), nullptr);

    // Removes the files of the objects on the list. The file for instance 5 was written by hand
    // and never listed, so it stays.
    EXPECT_EQ(delete_obj(&list, nullptr, 0), 0);
    EXPECT_FALSE(fs::exists(root + "/ide/cntrl.2"));
    EXPECT_TRUE(fs::exists(root + "/ide/cntrl.5"));
}

}  // namespace
