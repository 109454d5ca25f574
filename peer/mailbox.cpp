// The peer manager's mailbox: receiving mail in the main thread and in the
// request thread, the registry of agents, and sending with an awaited answer.
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/msg.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "log.h"
#include "peer.h"
#include "queue.h"

int peer_queue = -1;
int32_t peer_pid = 0;

namespace {

struct agent_entry {
    int32_t mbox;         // the agent's process id, replaced on each registration
    std::string name;     // its program name
};

constexpr size_t AGENT_NAME_MAX = 295;
constexpr auto ANSWER_WAIT = std::chrono::seconds(10);

queue_node *g_agent_list = nullptr;   // main thread and the exit sequence only
int32_t g_debug = 0;

// Mail met by a thread waiting for a SET answer, handed to the main loop.
std::mutex g_deferred_lock;
std::deque<std::vector<uint8_t>> g_deferred_mail;

int cmp_agent_name(const void *key, const void *data)
{
    return static_cast<const agent_entry *>(data)->name == static_cast<const char *>(key) ? 0 : 1;
}

// The agent's name from a MAIL_REGISTER or MAIL_UNREGISTER payload.
std::string payload_name(const agent_msg *msg, int length)
{
    if (length <= static_cast<int>(MAIL_HEADER_SIZE))
        return {};
    size_t room = static_cast<size_t>(length) - MAIL_HEADER_SIZE;
    const char *text = reinterpret_cast<const char *>(msg->payload);
    size_t n = strnlen(text, room < AGENT_NAME_MAX ? room : AGENT_NAME_MAX);
    return std::string(text, n);
}

void defer(const agent_msg *msg, int length)
{
    std::lock_guard<std::mutex> guard(g_deferred_lock);
    const auto *bytes = reinterpret_cast<const uint8_t *>(msg);
    g_deferred_mail.emplace_back(bytes, bytes + length + 4);
}

bool take_deferred(agent_msg *msg, int *length)
{
    std::lock_guard<std::mutex> guard(g_deferred_lock);
    if (g_deferred_mail.empty())
        return false;
    std::vector<uint8_t> &first = g_deferred_mail.front();
    std::memcpy(msg, first.data(), first.size());
    *length = static_cast<int>(first.size()) - 4;
    g_deferred_mail.pop_front();
    return true;
}

// The trap the main thread is handling stays in this file until it has gone
// through the pipeline: a peer manager killed meanwhile leaves the file, and
// the next one handles that trap first.
constexpr const char *TRAP_IN_HAND =
    VSX_STORAGE_BUILD ? "/var/spool/varden/storage/trap.inhand" : "/var/spool/varden/server/trap.inhand";

void hold_trap(const agent_msg *msg, int length)
{
    // Whatever holds the name now goes; the exclusive open then writes a
    // file of its own, never through a link planted there.
    unlink(TRAP_IN_HAND);
    const int fd = open(TRAP_IN_HAND, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const auto *bytes = reinterpret_cast<const uint8_t *>(msg);
    size_t left = static_cast<size_t>(length) + 4;
    while (left > 0) {
        const ssize_t n = write(fd, bytes, left);
        if (n <= 0)
            break;
        bytes += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
}

void release_trap()
{
    unlink(TRAP_IN_HAND);
}

// The trap a killed predecessor was handling, for the main loop; 1 when
// there was one.
int take_over_trap_in_hand()
{
    const int fd = open(TRAP_IN_HAND, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    peer_msg_buffer buf;
    size_t got = 0;
    while (got < sizeof buf.bytes) {
        const ssize_t n = read(fd, buf.bytes + got, sizeof buf.bytes - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Destination word, header and a trap record at least; a message as the
    // queue would have carried it at most.
    if (got < 4 + MAIL_HEADER_SIZE + sizeof(trap_rec) || buf.msg()->command != MAIL_TRAP)
        return 0;
    defer(buf.msg(), static_cast<int>(got) - 4);
    return 1;
}

void log_receive_failure()
{
    agentlog_fprintf(stderr, "%s: Receive failed: %s  (PEER3004)\n", PEER_PROG, vipc_strerror(0));
}

// A mail shorter than its header has no command to act on: it is logged,
// with its sender when that word arrived, and dropped.
bool short_mail(const agent_msg *msg, int length)
{
    if (length >= static_cast<int>(MAIL_HEADER_SIZE))
        return false;
    // A mail of length L fills the buffer from offset 4 (after the
    // destination word, the queue's message type) to 4 + L.
    const bool with_sender = 4 + length >= static_cast<int>(offsetof(agent_msg, sender) + sizeof msg->sender);
    if (with_sender)
        agentlog_fprintf(stderr, "%s: short mail of %d bytes from mailbox %d dropped\n", PEER_PROG, length,
                         msg->sender);
    else
        agentlog_fprintf(stderr, "%s: short mail of %d bytes dropped\n", PEER_PROG, length);
    return true;
}

// Waits up to ten seconds for the answer with the given sequence number on
// the given mailbox, deferring anything else. Polls, so that it needs no
// signal: the alarm belongs to the main thread.
int wait_answer(int32_t mailbox, int32_t sequence, agent_msg *msg, int *length)
{
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_WAIT;
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        int n = vipc_receive_type(peer_queue, mailbox, msg, PEER_RECV_CAPACITY, 1);
        if (n < 0) {
            log_receive_failure();
            return -1;
        }
        if (n > 0) {
            // A short mail is no answer, whatever its words say; the main
            // loop logs and drops it with the other deferred mail.
            if (n >= static_cast<int>(MAIL_HEADER_SIZE) && (msg->command == MAIL_OK || msg->command == MAIL_ERROR) &&
                sequence != 0 && msg->sequence == sequence) {
                *length = n;
                return 1;
            }
            defer(msg, n);
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(pause);
        if (pause < std::chrono::milliseconds(5))
            pause *= 2;
    }
}

}  // namespace

int read_mail(uint8_t no_wait, uint8_t awaited, int32_t mailbox, int32_t sequence)
{
    peer_msg_buffer buf;
    agent_msg *msg = buf.msg();
    int n = 0;
    const bool waiting_answer = awaited == MAIL_OK && !no_wait;

    if (waiting_answer) {
        int got = wait_answer(mailbox, sequence, msg, &n);
        if (got <= 0)
            return got;
    } else if (!take_deferred(msg, &n)) {
        // A blocking receive returns after at most ten seconds without mail.
        if (!no_wait)
            alarm(10);
        n = vipc_receive(peer_queue, mailbox == -1 ? VIPC_REQUEST_MBOX : VIPC_OWN_MBOX, msg,
                         static_cast<int>(PEER_RECV_CAPACITY), no_wait);
        if (!no_wait)
            alarm(0);
        if (n < 0) {
            log_receive_failure();
            return -1;
        }
        if (n == 0)
            return 0;
    }
    if (short_mail(msg, n))
        return 0;

    switch (msg->command) {
    case MAIL_STOP:
        return 1;
    case MAIL_REGISTER:
        do_connect(msg, n);
        return 0;
    case MAIL_UNREGISTER:
        agent_disconnect(msg, n);
        return 0;
    case MAIL_DEBUG:
        g_debug = ~g_debug;
        agentlog_fprintf(stderr, "read_mail: received DEBUG %s\n", g_debug ? "on" : "off");
        std::fflush(stderr);
        return 0;
    case MAIL_OK:
    case MAIL_ERROR:
        return msg->command;
    case MAIL_REREGISTER:
        mail_all_agents(MAIL_REREGISTER);
        return 1;
    case MAIL_TRAP:
        hold_trap(msg, n);
        handle_trap_mail(msg->payload, n);
        release_trap();
        return 0;
    case MAIL_DUMP_OBJECT:
        dump_object_mail(reinterpret_cast<const char *>(msg->payload),
                         n > static_cast<int>(MAIL_HEADER_SIZE) ? static_cast<size_t>(n) - MAIL_HEADER_SIZE : 0);
        return 0;
    default:
        agentlog_fprintf(stderr, "%s: Unknown mail command: %d  (PEER3006)\n", PEER_PROG, msg->command);
        return -1;
    }
}

int do_connect(agent_msg *msg, int length)
{
    const std::string name = payload_name(msg, length);
    if (msg->sender < 0) {
        agentlog_fprintf(stderr, "%s: do_connect: no available mbox: %s  (PEER4021)\n", PEER_PROG, name.c_str());
        return -1;
    }
    auto *entry = static_cast<agent_entry *>(queue_find(&g_agent_list, name.c_str(), cmp_agent_name));
    if (entry == nullptr) {
        entry = new (std::nothrow) agent_entry{0, name};
        if (entry == nullptr)
            return -1;
        if (queue_insert(&g_agent_list, entry, QUEUE_TAIL) == nullptr) {
            delete entry;
            return -1;
        }
    }
    entry->mbox = msg->sender;
    msg->destination = entry->mbox;
    msg->sender = PEER_MBOX;
    msg->command = MAIL_OK;
    if (vipc_send(peer_queue, msg, static_cast<int>(MAIL_HEADER_SIZE)) < 0)
        return -1;
    agentlog_fprintf(stderr, "%s Connect agent:     %15s\n", PEER_TAG, name.c_str());
    return 0;
}

int agent_disconnect(const agent_msg *msg, int length)
{
    const std::string name = payload_name(msg, length);
    auto *entry = static_cast<agent_entry *>(queue_remove_match(&g_agent_list, name.c_str(), cmp_agent_name));
    if (entry != nullptr) {
        agentlog_fprintf(stderr, "%s Disconnect agent:  %15s\n", PEER_TAG, name.c_str());
        delete entry;
    }
    return 0;
}

int mail_all_agents(int32_t command)
{
    while (auto *entry = static_cast<agent_entry *>(queue_remove(&g_agent_list, QUEUE_HEAD))) {
        if (entry->mbox > 0) {
            agent_msg_buffer buf;
            send_and_wait(entry->mbox, command, buf.msg(), static_cast<int>(MAIL_HEADER_SIZE), 0, PEER_MBOX);
        }
        delete entry;
    }
    return 0;
}

int send_and_wait(int32_t destination, int32_t command, agent_msg *msg, int length, uint8_t wait, int32_t sender)
{
    const int32_t sequence = vipc_next_seq();
    msg->destination = destination;
    msg->command = command;
    msg->queue = peer_queue;
    msg->sender = sender;
    msg->sequence = sequence;
    if (vipc_send(peer_queue, msg, length) < 0)
        return -1;
    if (!wait)
        return 0;
    if (read_mail(0, MAIL_OK, sender, sequence) == MAIL_OK)
        return 0;
    // No answer, or a refusal: what still waits for the agent is taken back.
    peer_msg_buffer drain;
    while (vipc_receive_type(peer_queue, destination, drain.msg(), static_cast<int>(PEER_RECV_CAPACITY), 1) > 0) {
    }
    return -1;
}

// Closes a queue to senders: its byte limit goes to 0, so a send into it
// waits, and fails once the queue is removed; the sending agent then keeps
// and mails that trap itself. Then hands each trap waiting for mailbox 1, in
// order, to take. The rest of the queue was meant for the process that made
// it. The number of traps taken.
int drain_queued_traps(int queue, const std::function<void(const agent_msg *, int)> &take)
{
    msqid_ds state;
    if (msgctl(queue, IPC_STAT, &state) == 0) {
        state.msg_qbytes = 0;
        msgctl(queue, IPC_SET, &state);
    }
    peer_msg_buffer buf;
    int taken = 0;
    for (;;) {
        const int n = vipc_receive_type(queue, PEER_MBOX, buf.msg(), static_cast<int>(PEER_RECV_CAPACITY), 1);
        if (n <= 0)
            break;
        if (n >= static_cast<int>(MAIL_HEADER_SIZE) && buf.msg()->command == MAIL_TRAP) {
            take(buf.msg(), n);
            ++taken;
        }
    }
    return taken;
}

int take_over_stale_traps()
{
    int taken = take_over_trap_in_hand();
    const int stale = vipc_find_mbox(VSX_PEER_NAME);
    if (stale >= 0)
        taken += drain_queued_traps(stale, defer);
    if (taken > 0)
        agentlog_fprintf(stderr, "%s: %d trap(s) taken over from the last run\n", PEER_PROG, taken);
    return taken;
}

int handle_last_traps()
{
    if (peer_queue < 0)
        return 0;
    return drain_queued_traps(peer_queue,
                              [](const agent_msg *msg, int length) { handle_trap_mail(msg->payload, length); });
}

int dump_object_mail(const char *key, size_t length)
{
    std::string name(key, strnlen(key, length));
    // The key names a file below the registry root and nothing else.
    if (name.empty() || name[0] == '/' || name == ".." || name.rfind("../", 0) == 0 ||
        name.find("/../") != std::string::npos || (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0)) {
        std::printf("Refused object key: %s\n", name.c_str());
        std::fflush(stdout);
        return -1;
    }
    obj_rec *obj = read_obj_file((std::string(VSX_REGISTRY_ROOT) + "/" + name).c_str());
    if (obj == nullptr) {
        std::printf("Can't find object: %s\n", name.c_str());
        std::fflush(stdout);
        return -1;
    }
    dump_obj(stdout, obj, 1);
    free_obj(obj);
    return 0;
}
