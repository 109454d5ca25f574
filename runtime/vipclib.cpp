// The family's mailbox queue: creation, lookup, sending and receiving.
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "agentmsg.h"
#include "build_config.h"
#include "log.h"

namespace {

// 0 means not chosen yet; vipc_own_mbox then fills in the process id.
int32_t g_own_mbox = 0;
int32_t g_sequence = 0;

// The queue's view of a message: the type, then the bytes after the
// destination word.
struct queue_msg {
    long type;
    uint8_t text[PEER_RECV_CAPACITY + 8];
};

// ftok builds the key from an existing file and an id, so processes using the same pair reach the
// same queue; it gives -1 when the file cannot be examined.
key_t family_key()
{
    return ftok(VSX_MBOX_KEY_PATH, VSX_MBOX_KEY_ID);
}

}  // namespace

int32_t vipc_own_mbox()
{
    // The number is kept after the first call, so a forked child goes on using its parent's until
    // vipc_set_own_mbox changes it.
    if (g_own_mbox == 0)
        g_own_mbox = static_cast<int32_t>(getpid());
    return g_own_mbox;
}

void vipc_set_own_mbox(int32_t mbox)
{
    g_own_mbox = mbox;
}

int vipc_init()
{
    vipc_own_mbox();
    return 0;
}

int vipc_create_mbox(uint16_t, uint16_t, const char *)
{
    key_t key = family_key();
    // Without IPC_CREAT this only finds an existing queue. Removing it discards leftover messages
    // and makes queue ids held by other processes invalid.
    int stale = msgget(key, 0600);
    if (stale >= 0)
        msgctl(stale, IPC_RMID, nullptr);
    int queue = msgget(key, IPC_CREAT | 0600);
    if (queue < 0) {
        agentlog_fprintf(stderr, "msgget failed, errno = %d\n", errno);
        return -1;
    }
    msqid_ds state;
    if (msgctl(queue, IPC_STAT, &state) != 0) {
        agentlog_fprintf(stderr, "msgctl IPC_STAT failed, errno = %d\n", errno);
        return queue;
    }
    // IPC_SET also writes owner and mode, hence the IPC_STAT first. Raising the limit can be
    // refused, and the queue is still returned with its old size.
    state.msg_qbytes += 4096;
    if (msgctl(queue, IPC_SET, &state) != 0)
        agentlog_fprintf(stderr, "msgctl IPC_SET failed, errno = %d\n", errno);
    return queue;
}

int vipc_find_mbox(const char *)
{
    key_t key = family_key();
    if (key == -1)
        return -1;
    return msgget(key, 0600);
}

int vipc_delete_mbox(int queue)
{
    return msgctl(queue, IPC_RMID, nullptr);
}

int vipc_send(int queue, agent_msg *msg, int length)
{
    // length counts the bytes after the destination word, so msg must hold length + 4 bytes.
    if (length < static_cast<int>(MAIL_HEADER_SIZE) || length > static_cast<int>(PEER_RECV_CAPACITY)) {
        errno = EINVAL;
        return -1;
    }
    queue_msg out;
    // The destination travels as the message type, which receivers select on; msgsnd rejects a
    // type below 1.
    out.type = msg->destination;
    std::memcpy(out.text, reinterpret_cast<const uint8_t *>(msg) + 4, static_cast<size_t>(length));

    // The poll alarm is held while the send may block on a full queue, so a
    // blocked send is not cut short by it.
    unsigned remaining = alarm(0);
    int rc;
    do {
        // Other signals can still interrupt the send, so it is repeated until it succeeds or fails
        // for another reason.
        rc = msgsnd(queue, &out, static_cast<size_t>(length), 0);
    } while (rc != 0 && errno == EINTR);
    int saved = errno;
    if (remaining != 0)
        alarm(remaining);
    errno = saved;
    return rc == 0 ? length : -1;
}

int vipc_receive_type(int queue, long type, agent_msg *msg, int capacity, int32_t no_wait)
{
    if (capacity < static_cast<int>(MAIL_HEADER_SIZE) || capacity > static_cast<int>(PEER_RECV_CAPACITY)) {
        errno = EINVAL;
        return -1;
    }
    queue_msg in;
    ssize_t n = msgrcv(queue, &in, static_cast<size_t>(capacity), type, no_wait ? IPC_NOWAIT : 0);
    if (n < 0) {
        // An interrupted wait returns 0 just like an empty queue, so even a blocking caller must
        // be ready to call again.
        if (errno == EINTR || errno == ENOMSG)
            return 0;
        return -1;
    }
    // A message shorter than its header carries nothing to act on; its
    // missing header words read as 0.
    msg->destination = static_cast<int32_t>(in.type);
    std::memset(reinterpret_cast<uint8_t *>(msg) + 4, 0, MAIL_HEADER_SIZE - 4);
    // The copy starts after the destination word, so msg needs room for capacity + 4 bytes.
    std::memcpy(reinterpret_cast<uint8_t *>(msg) + 4, in.text, static_cast<size_t>(n));
    return static_cast<int>(n);
}

int vipc_receive(int queue, vipc_mailbox which, agent_msg *msg, int capacity, int32_t no_wait)
{
    long type = which == VIPC_REQUEST_MBOX ? PEER_MBOX : vipc_own_mbox();
    return vipc_receive_type(queue, type, msg, capacity, no_wait);
}

const char *vipc_strerror(int)
{
    // The argument is ignored and errno is read, so call this before anything else can change
    // errno.
    return std::strerror(errno);
}

int32_t vipc_next_seq()
{
    // Wrapping before the increment avoids signed overflow: after INT32_MAX the next number is 1.
    if (g_sequence == INT32_MAX)
        g_sequence = 0;
    return ++g_sequence;
}

void vipc_seed_seq(int32_t last)
{
    // The next number handed out is last + 1.
    g_sequence = last;
}

int send_msg(int queue, int32_t command, agent_msg *msg, int length, int32_t sequence, int32_t destination)
{
    msg->destination = destination;
    msg->queue = queue;
    // The sender is the number vipc_receive waits on for mail outside the request mailbox, so an
    // answer addressed to it arrives there.
    msg->sender = vipc_own_mbox();
    msg->sequence = sequence;
    msg->command = command;
    return vipc_send(queue, msg, length) < 0 ? -1 : 0;
}
