// libFuzzer target: the peer manager's handling of one received mail, of
// every command of its table and of others, with arbitrary header words,
// payload and length. The mail goes into the family's queue as an agent
// sends it and the main loop's read_mail takes it: MAIL_REGISTER and
// MAIL_UNREGISTER change the registry of agents, MAIL_TRAP runs the whole
// trap pipeline (the e-mail when VSX_FUZZ_TRAPEMAIL is set, then the object
// file, the SNMP variables, the board's copy and the trap to the sink),
// MAIL_DUMP_OBJECT reads and prints an object. A thread takes every mail
// the peer manager sends out (answers, MAIL_REREGISTER to the agents), so
// that nothing fills the queue. Runs inside vsxns.
//
// Input: one byte choosing the command (the table's codes, or a raw word),
// the sender and sequence words, two bytes of length L (up to a little more
// than the receive capacity), then the payload.
#include <cstdint>
#include <cstring>
#include <sys/msg.h>
#include <thread>

#include "fuzz_peer_env.h"

namespace {

const int32_t kCommands[] = {MAIL_STOP,       MAIL_REGISTER,   MAIL_UNREGISTER,  MAIL_PING,  MAIL_DEBUG,
                             MAIL_OK,         MAIL_ERROR,      MAIL_REREGISTER,  MAIL_SET_ENABLE,
                             MAIL_TRAP_ENABLE, MAIL_SET,       MAIL_TRAP,        MAIL_DUMP_OBJECT};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

// Takes every mail not for the request mailbox: what the peer manager sends
// to agents and its answers. The objects' owner is served by its own thread.
void outbox_drain()
{
    for (;;) {
        peer_msg_buffer buf;
        msgrcv(peer_queue, buf.bytes, PEER_RECV_CAPACITY, PEER_MBOX, MSG_EXCEPT | MSG_NOERROR);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (std::getenv("VSX_FUZZ_TRAPEMAIL") != nullptr) {
        fuzz::write_text("/opt/varden/vsx.conf", "trapemail cat > /dev/null\n");
        read_trapemail_lines("/opt/varden/vsx.conf");
    }
    fuzz::setup_peer(true);
    std::thread(outbox_drain).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::input in{data, size};
    const uint8_t pick = in.byte();
    const int32_t command = pick % (kCommandCount + 1) < kCommandCount ? kCommands[pick % (kCommandCount + 1)]
                                                                        : static_cast<int32_t>(in.u32());
    const int32_t sender = static_cast<int32_t>(in.u32());
    const int32_t sequence = static_cast<int32_t>(in.u32());
    const int length = in.u16() % (PEER_RECV_CAPACITY + 64);
    const std::vector<uint8_t> payload = in.rest();

    // The sender's buffer: L bytes after the destination word, and more.
    static uint8_t bytes[4 + PEER_RECV_CAPACITY + 64 + 4];
    std::memset(bytes, 0, sizeof bytes);
    auto *msg = reinterpret_cast<agent_msg *>(bytes);
    msg->destination = PEER_MBOX;
    msg->queue = peer_queue;
    msg->sender = sender;
    msg->sequence = sequence;
    msg->command = command;
    const size_t room = sizeof bytes - offsetof(agent_msg, payload);
    if (!payload.empty())
        std::memcpy(msg->payload, payload.data(), payload.size() < room ? payload.size() : room);
    if (vipc_send(peer_queue, msg, length) < 0)
        return 0;

    read_mail(1, 0, -1, 0);
    // A mail too long for the peer manager stays in the queue: taken off.
    peer_msg_buffer left;
    while (msgrcv(peer_queue, left.bytes, PEER_RECV_CAPACITY, PEER_MBOX, MSG_NOERROR | IPC_NOWAIT) >= 0) {
    }
    return 0;
}
