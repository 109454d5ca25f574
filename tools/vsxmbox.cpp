// vsxmbox: sends one mailbox command to an agent or to the family's peer
// manager and prints the answer. Built once per family (vsxmbox-server,
// vsxmbox-storage), since each family has its own queue.
//
//   vsxmbox ping PID
//   vsxmbox debug PID|peer
//   vsxmbox set-enable PID 0|1
//   vsxmbox trap-enable PID 0|1
//   vsxmbox reregister PID|peer
//   vsxmbox stop peer
//   vsxmbox dump KEY            (the peer manager prints the object)
//
// Exit status: 0 answered MAIL_OK or sent, 1 answered MAIL_ERROR, 2 no
// answer or bad use.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "agentmsg.h"
#include "build_config.h"

namespace {

int usage(const char *prog)
{
    std::fprintf(stderr,
                 "usage: %s ping PID | debug PID|peer | set-enable PID 0|1 | trap-enable PID 0|1 |\n"
                 "       reregister PID|peer | stop peer | dump KEY\n",
                 prog);
    return 2;
}

// A mailbox: "peer" or a positive process id.
bool parse_mbox(const char *text, int32_t *mbox)
{
    if (std::strcmp(text, "peer") == 0) {
        *mbox = PEER_MBOX;
        return true;
    }
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v <= 1 || v > INT32_MAX)
        return false;
    *mbox = static_cast<int32_t>(v);
    return true;
}

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage(argv[0]);
    const std::string verb = argv[1];
    agent_msg_buffer buf;
    agent_msg *msg = buf.msg();
    std::memset(buf.bytes, 0, sizeof buf.bytes);
    int32_t dest = 0;
    int32_t command = 0;
    int length = static_cast<int>(MAIL_HEADER_SIZE);
    bool want_answer = false;

    if (verb == "dump") {
        size_t n = std::strlen(argv[2]);
        if (n + 1 > AGENT_RECV_CAPACITY - MAIL_HEADER_SIZE)
            return usage(argv[0]);
        dest = PEER_MBOX;
        command = MAIL_DUMP_OBJECT;
        std::memcpy(msg->payload, argv[2], n + 1);
        length = static_cast<int>(MAIL_HEADER_SIZE + n + 1);
    } else {
        if (!parse_mbox(argv[2], &dest))
            return usage(argv[0]);
        if (verb == "ping" && dest != PEER_MBOX) {
            command = MAIL_PING;
            want_answer = true;
        } else if (verb == "debug") {
            command = MAIL_DEBUG;
        } else if ((verb == "set-enable" || verb == "trap-enable") && dest != PEER_MBOX && argc == 4) {
            command = verb == "set-enable" ? MAIL_SET_ENABLE : MAIL_TRAP_ENABLE;
            int32_t word = static_cast<int32_t>(std::strtol(argv[3], nullptr, 10));
            std::memcpy(msg->payload, &word, sizeof word);
            length = static_cast<int>(MAIL_HEADER_SIZE + sizeof word);
            want_answer = true;
        } else if (verb == "reregister") {
            command = MAIL_REREGISTER;
        } else if (verb == "stop" && dest == PEER_MBOX) {
            command = MAIL_STOP;
        } else {
            return usage(argv[0]);
        }
    }

    int queue = vipc_find_mbox(VSX_PEER_NAME);
    if (queue < 0) {
        std::fprintf(stderr, "%s: no mailbox queue for %s: %s\n", argv[0], VSX_PEER_NAME, std::strerror(errno));
        return 2;
    }
    int32_t seq = vipc_next_seq();
    if (send_msg(queue, command, msg, length, seq, dest) != 0) {
        std::fprintf(stderr, "%s: send failed: %s\n", argv[0], std::strerror(errno));
        return 2;
    }
    if (!want_answer) {
        std::printf("sent\n");
        return 0;
    }
    const double deadline = now() + 5.0;
    while (now() < deadline) {
        int n = vipc_receive(queue, VIPC_OWN_MBOX, msg, AGENT_RECV_CAPACITY, 1);
        if (n < 0) {
            std::fprintf(stderr, "%s: receive failed: %s\n", argv[0], std::strerror(errno));
            return 2;
        }
        if (n > 0 && msg->sequence == seq) {
            bool ok = msg->command == MAIL_OK;
            std::printf("%s\n", ok ? "OK" : "ERROR");
            return ok ? 0 : 1;
        }
        usleep(5000);
    }
    std::printf("no answer\n");
    return 2;
}
