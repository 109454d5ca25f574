// The SNMP pass-through process: a child of the board agent that waits for
// the SNMP messages the board receives on its own interfaces (TQM_GETPKT),
// hands each to the local SNMP agent on 127.0.0.1:161 and returns the
// answer to the board as a packet with code 0x800D. One detached thread
// waits for each answer, so a slow one does not hold up the next packet.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "log.h"
#include "platform.h"
#include "remoted.h"
#include "tqm.h"

pid_t pass_through_pid = 0;

namespace {

constexpr unsigned WAIT_ALARM = 10;          // seconds a wait lasts before it is issued again
constexpr int MAX_FAILURES = 32;             // failed waits in a row that end the process
constexpr int ANSWER_WAIT_MS = 5000;
constexpr int MAX_IN_FLIGHT = 64;            // answers waited for at once
constexpr uint16_t SNMP_PORT = 161;
constexpr int SEND_ATTEMPTS = 4;

volatile sig_atomic_t g_alarm_fired = 0;
int g_fd = -1;                               // this process's descriptor of the board
std::atomic<int> g_in_flight{0};

void on_alarm(int) { g_alarm_fired = 1; }

void set_alarm_handler()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_alarm;
    sa.sa_flags = 0;   // no SA_RESTART: the alarm must end a wait
    sigaction(SIGALRM, &sa, nullptr);
}

// The process's own signal settings, whatever the agent had: the alarm
// only wakes a wait, and an end signal ends this process alone, without the
// agent's cleanup (which removes the agent's files and registration).
void install_signals()
{
    set_alarm_handler();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2})
        sigaction(sig, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGALRM, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process. The answer threads may still run, so nothing of the
// process is torn down: only the streams are flushed.
[[noreturn]] void finish()
{
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

[[noreturn]] void give_up(int rc, int err)
{
    std::printf("vsxrb2 Get TQM packet returned: %d errno = %d - EXITING (2) \n", rc, err);
    finish();
}

// Sends one answer to the board: the header and len bytes of message,
// with request length 12 (the length word carries the size) and no reply
// area. A board that refuses it four times is quiesced, else reset.
void send_answer(uint16_t sequence, int32_t status, const uint8_t *message, size_t len)
{
    const size_t total = sizeof(tqm_snmp_answer_hdr) + len;
    auto *packet = static_cast<uint8_t *>(vsx::low_alloc(total));
    if (packet == nullptr) {
        agentlog_fprintf(stderr, "Unable to send the SNMP pass thru response\n");
        return;
    }
    const tqm_snmp_answer_hdr h{static_cast<uint16_t>(total), sequence, TQM_SNMP_ANSWER_CODE, 0, status};
    std::memcpy(packet, &h, sizeof h);
    if (len)
        std::memcpy(packet + sizeof h, message, len);
    tqm_sendpkt_req req{};
    req.request = vsx::low_addr(packet);
    req.request_len = sizeof h;
    bool sent = false;
    for (int attempt = 0; attempt < SEND_ATTEMPTS && !sent; ++attempt)
        sent = vsx::platform().ioctl(g_fd, TQM_SENDPKT, &req) >= 0;
    if (!sent) {
        if (vsx::platform().ioctl(g_fd, TQM_REQ_5A03, &req) < 0)
            vsx::platform().ioctl(g_fd, TQM_RESET, &req);
        agentlog_fprintf(stderr, "Unable to send the SNMP pass thru response\n");
    }
    vsx::low_free(packet);
}

// One packet's relay, owned by its answer thread.
struct relay_rec {
    uint16_t sequence = 0;
    int sock = -1;                 // -1: the request could not be sent
    std::vector<uint8_t> request;
};

// A UDP socket on 127.0.0.1 connected to the local SNMP agent: only that
// agent's datagrams reach it. -1 when it cannot be made.
int snmp_socket()
{
    const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return -1;
    }
    addr.sin_port = htons(SNMP_PORT);
    if (::connect(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

// Up to 5 s for the agent's answer; -1 when none came, the receive failed
// (a refused port among others) or the socket did not close cleanly.
ssize_t wait_answer(int sock, uint8_t *answer, size_t cap)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ANSWER_WAIT_MS);
    ssize_t got = -1;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{sock, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            got = ::recv(sock, answer, cap, 0);
        break;
    }
    if (::close(sock) != 0)
        return -1;
    return got;
}

void *answer_thread(void *arg)
{
    std::unique_ptr<relay_rec> r(static_cast<relay_rec *>(arg));
    uint8_t answer[TQM_SNMP_MSG_MAX];
    const ssize_t got = r->sock >= 0 ? wait_answer(r->sock, answer, sizeof answer) : -1;
    if (got >= 0)
        send_answer(r->sequence, 0, answer, static_cast<size_t>(got));
    else
        send_answer(r->sequence, -1, r->request.data(), r->request.size());
    r.reset();
    --g_in_flight;
    return nullptr;
}

// One packet from the board, framed in the wait's reply area.
void relay(const uint8_t *area, size_t area_len)
{
    tqm_pkt_hdr h;
    std::memcpy(&h, area, sizeof h);
    const long message_len = static_cast<long>(h.length) - static_cast<long>(TQM_PKT_HDR_LEN);
    if (message_len < 0 || static_cast<size_t>(message_len) > TQM_SNMP_MSG_MAX ||
        TQM_PKT_HDR_LEN + static_cast<size_t>(message_len) > area_len) {
        agentlog_fprintf(stderr, "vsxremoted : SNMP pass thru packet %u of length %u dropped\n", h.sequence,
                         h.length);
        return;
    }
    auto r = std::make_unique<relay_rec>();
    r->sequence = h.sequence;
    r->request.assign(area + TQM_PKT_HDR_LEN, area + TQM_PKT_HDR_LEN + message_len);
    if (g_in_flight.load() >= MAX_IN_FLIGHT) {
        agentlog_fprintf(stderr, "vsxremoted : SNMP pass thru packet %u sent back: %d answers awaited\n",
                         h.sequence, MAX_IN_FLIGHT);
        send_answer(r->sequence, -1, r->request.data(), r->request.size());
        return;
    }
    r->sock = snmp_socket();
    if (r->sock >= 0 && ::send(r->sock, r->request.data(), r->request.size(), 0) !=
                            static_cast<ssize_t>(r->request.size())) {
        ::close(r->sock);
        r->sock = -1;
    }

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return;
    pthread_t thread;
    bool started = false;
    if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0) {
        // The thread starts with SIGALRM blocked: the alarm is the wait's,
        // never a cut of an answer's 5 seconds.
        sigset_t alarm_only, old;
        sigemptyset(&alarm_only);
        sigaddset(&alarm_only, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm_only, &old);
        ++g_in_flight;
        started = pthread_create(&thread, &attr, answer_thread, r.get()) == 0;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (started)
            r.release();
        else
            --g_in_flight;
    }
    pthread_attr_destroy(&attr);
    if (!started) {
        agentlog_fprintf(stderr, "vsxremoted : SNMP pass thru packet %u: no answer thread\n", h.sequence);
        if (r->sock >= 0)
            ::close(r->sock);
    }
}

int issue_wait(tqm_sendpkt_req &req, uint8_t *word, uint8_t *area)
{
    std::memset(word, 0, sizeof(uint32_t));
    req = tqm_sendpkt_req{};
    req.request = vsx::low_addr(word);
    req.request_len = sizeof(uint32_t);
    req.reply = vsx::low_addr(area);
    req.reply_len = TQM_PKT_MAX;
    return vsx::platform().ioctl(g_fd, TQM_GETPKT, &req);
}

}  // namespace

void pass_through_main(pid_t agent)
{
    install_signals();
    if (tqm_debug)
        agentlog_fprintf(stderr, "getpkt() routine is going to be called \n");
    // The agent's descriptor stays the agent's.
    if (tqm_fd >= 0) {
        vsx::platform().close(tqm_fd);
        tqm_fd = -1;
    }
    g_fd = vsx::platform().open(VTQM_DEVICE, O_RDWR);
    if (g_fd < 0)
        finish();
    auto *word = static_cast<uint8_t *>(vsx::low_alloc(sizeof(uint32_t)));
    auto *area = static_cast<uint8_t *>(vsx::low_alloc(TQM_PKT_MAX));
    if (word == nullptr || area == nullptr)
        finish();
    tqm_sendpkt_req req{};

    for (;;) {
        int failures = 0;
        alarm(WAIT_ALARM);
        g_alarm_fired = 0;
        int rc = issue_wait(req, word, area);
        int err = errno;
        while (rc < 0) {
            // An agent that died without stopping this process leaves it
            // nothing to serve.
            if (getppid() != agent)
                finish();
            if (g_alarm_fired) {
                alarm(WAIT_ALARM);
                set_alarm_handler();
                g_alarm_fired = 0;
            } else {
                ++failures;
                if (failures >= MAX_FAILURES) {
                    vsx::platform().close(g_fd);
                    give_up(rc, err);
                }
                if (failures % 10 == 1) {
                    vsx::platform().close(g_fd);
                    vsx::platform().sleep(1);
                    g_fd = vsx::platform().open(VTQM_DEVICE, O_RDWR);
                    if (g_fd < 0)
                        give_up(rc, err);
                }
                g_alarm_fired = 0;
            }
            rc = issue_wait(req, word, area);
            err = errno;
        }
        if (getppid() != agent)
            finish();
        relay(area, TQM_PKT_MAX);
    }
}
