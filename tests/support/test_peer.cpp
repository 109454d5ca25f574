/*
 * Plays the peer manager's end of the mailbox protocol inside a test. One thread drains the
 * request mailbox, answers registrations and appends what it received to a list under a mutex; the
 * test's threads take copies of that list or sleep on the condition variable until a predicate
 * over it holds. Commands go the other way on the caller's thread, which polls its own mailbox for
 * the reply carrying its sequence number, so replies never pass through the recorded list.
 * Recording begins with start() and ends with stop(), which joins the thread before the queue is
 * removed.
 */
#include "test_peer.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "agentmsg.h"
#include "build_config.h"
#include "log.h"

std::string peer_mail::text() const
{
    return std::string(reinterpret_cast<const char *>(payload.data()), strnlen(reinterpret_cast<const char *>(payload.data()), payload.size()));
}

int32_t peer_mail::trap_number() const
{
    if (payload.size() < sizeof(trap_rec))
        return -1;
    return reinterpret_cast<const trap_rec *>(payload.data())->trap;
}

std::vector<int32_t> peer_mail::trap_indices() const
{
    if (payload.size() < sizeof(trap_rec))
        return {};
    const auto *rec = reinterpret_cast<const trap_rec *>(payload.data());
    size_t n = rec->count;
    // The count comes from the sender, so it is checked against the payload size before the copy:
    // 3 indices need 12 bytes after the record.
    if (sizeof(trap_rec) + 4 * n > payload.size())
        return {};
    return std::vector<int32_t>(rec->indices, rec->indices + n);
}

std::string peer_mail::trap_object() const
{
    if (payload.size() < sizeof(trap_rec))
        return {};
    const auto *rec = reinterpret_cast<const trap_rec *>(payload.data());
    return std::string(rec->name, strnlen(rec->name, sizeof rec->name));
}

std::string peer_mail::trap_text() const
{
    if (payload.size() < sizeof(trap_rec))
        return {};
    const auto *rec = reinterpret_cast<const trap_rec *>(payload.data());
    // The text follows the index array, so with a count of 2 it begins 8 bytes after the record.
    size_t at = sizeof(trap_rec) + 4 * static_cast<size_t>(rec->count);
    if (at >= payload.size())
        return {};
    const char *text = reinterpret_cast<const char *>(payload.data() + at);
    return std::string(text, strnlen(text, payload.size() - at));
}

TestPeer::~TestPeer()
{
    stop();
}

bool TestPeer::start()
{
    // ftok needs the key path to exist.
    std::string path = VSX_MBOX_KEY_PATH;
    // For a path /a/b/c the loop makes /a and /a/b, and the mkdir after it makes /a/b/c. Results
    // are ignored because directories that already exist are the usual case.
    for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, path.find('/', at)).c_str(), 0755);
    mkdir(path.c_str(), 0755);
    vipc_init();
    queue_ = vipc_create_mbox(1, 100, VSX_PEER_NAME);
    if (queue_ < 0)
        return false;
    // Set before the thread exists; otherwise the loop could see false and end at once.
    running_ = true;
    thread_ = std::thread([this] { receive_loop(); });
    return true;
}

void TestPeer::stop()
{
    // The flag ends the loop, and the join makes sure the thread is done with the queue before it
    // is deleted. A second call finds nothing to join and no queue, so the destructor can follow
    // an explicit stop().
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    remove_queue();
}

void TestPeer::remove_queue()
{
    if (queue_ >= 0)
        vipc_delete_mbox(queue_);
    // With -1 a repeated call deletes nothing, and send_command looks the queue up by name
    // instead.
    queue_ = -1;
}

void TestPeer::receive_loop()
{
    peer_msg_buffer buf;
    agent_msg *msg = buf.msg();
    while (running_) {
        int q = queue_;
        int n = q < 0 ? -1 : vipc_receive(q, VIPC_REQUEST_MBOX, msg, PEER_RECV_CAPACITY, 1);
        // An empty mailbox, a failed receive and a removed queue all end up here; the pause keeps
        // the loop from spinning.
        if (n <= 0) {
            usleep(2000);
            continue;
        }
        peer_mail m;
        m.command = msg->command;
        m.sender = msg->sender;
        m.sequence = msg->sequence;
        m.length = n;
        // n counts the header too, so a message of just a header leaves nothing to copy.
        if (n > static_cast<int>(MAIL_HEADER_SIZE))
            m.payload.assign(msg->payload, msg->payload + (n - static_cast<int>(MAIL_HEADER_SIZE)));
        // The extra zero ends the payload for the text readers and is not counted in length: 5
        // bytes after the header give a payload of 6.
        m.payload.push_back(0);
        m.when = std::chrono::steady_clock::now();

        // The reply reuses the received buffer and overwrites its addresses and command, so the
        // fields had to be copied into m first. The sequence stays as received, which ties the
        // reply to its request.
        if (msg->command == MAIL_REGISTER && mode_ != Register::Ignore) {
            msg->destination = msg->sender;
            msg->sender = PEER_MBOX;
            msg->command = mode_ == Register::Accept ? MAIL_OK : MAIL_ERROR;
            vipc_send(q, msg, static_cast<int>(MAIL_HEADER_SIZE));
        }
        std::lock_guard<std::mutex> guard(lock_);
        mail_.push_back(std::move(m));
        changed_.notify_all();
    }
}

std::vector<peer_mail> TestPeer::mail() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return mail_;
}

std::vector<peer_mail> TestPeer::mail_of(int32_t command) const
{
    std::vector<peer_mail> out;
    std::lock_guard<std::mutex> guard(lock_);
    for (const peer_mail &m : mail_)
        if (m.command == command)
            out.push_back(m);
    return out;
}

void TestPeer::clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    mail_.clear();
}

// The predicate runs with lock_ held, so it must not call mail(), mail_of() or clear(), which take
// the same mutex. It is tested before the first wait, so mail already recorded counts.
bool TestPeer::wait_for(const std::function<bool(const std::vector<peer_mail> &)> &pred,
                        std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return pred(mail_); });
}

// n is a total since the last clear(), not a number of new messages: with two traps recorded,
// waiting for the next one takes n = 3.
bool TestPeer::wait_count(int32_t command, size_t n, std::chrono::milliseconds timeout) const
{
    return wait_for(
        [&](const std::vector<peer_mail> &all) {
            size_t seen = 0;
            for (const peer_mail &m : all)
                seen += m.command == command;
            return seen >= n;
        },
        timeout);
}

int32_t TestPeer::send_command(int32_t dest, int32_t command, const void *payload, size_t payload_len,
                               bool want_answer, std::chrono::milliseconds timeout)
{
    agent_msg_buffer buf;
    agent_msg *msg = buf.msg();
    // A payload too large for the buffer gives 0, the same result as a failed send, a timeout or a
    // call that wants no answer.
    if (payload_len > AGENT_RECV_CAPACITY - MAIL_HEADER_SIZE)
        return 0;
    if (payload_len != 0)
        std::memcpy(msg->payload, payload, payload_len);
    int32_t seq = vipc_next_seq();
    int q = queue_ >= 0 ? queue_ : vipc_find_mbox(VSX_PEER_NAME);
    if (send_msg(q, command, msg, static_cast<int>(MAIL_HEADER_SIZE + payload_len), seq, dest) != 0)
        return 0;
    if (!want_answer)
        return 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int n = vipc_receive(q, VIPC_OWN_MBOX, msg, AGENT_RECV_CAPACITY, 1);
        // A message with another sequence, such as a late reply to a call that timed out, is
        // dropped and the next one is read without a pause.
        if (n > 0 && msg->sequence == seq)
            return msg->command;
        if (n <= 0)
            usleep(2000);
    }
    return 0;
}

int32_t TestPeer::send_set(int32_t owner, const std::string &name, uint32_t item, const void *value,
                           uint32_t length, uint32_t set_op, std::chrono::milliseconds timeout)
{
    std::vector<uint8_t> payload(sizeof(set_req) + length + 4, 0);
    auto *req = reinterpret_cast<set_req *>(payload.data());
    req->owner = static_cast<uint32_t>(owner);
    std::snprintf(req->name, sizeof req->name, "%s", name.c_str());
    req->set_op = set_op;
    // The total includes the mail header, so a 4-byte value gives 276, while the payload length
    // passed on below leaves the header out.
    req->total = set_msg_length(length);
    req->item = item;
    req->length = length;
    std::memcpy(req->value, value, length);
    // L = 272 + length counts the header; the payload carries the rest.
    return send_command(owner, MAIL_SET, payload.data(), set_msg_length(length) - MAIL_HEADER_SIZE, true, timeout);
}
