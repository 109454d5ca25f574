// The agent skeleton: start, the poll loop, registration with back-off,
// mail from the peer manager, SETs and traps.
#include "agent.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "build_config.h"
#include "lib.h"
#include "log.h"
#include "queue.h"

int32_t my_mbox = 0;
char prog_name[256] = "";
uint8_t ignore_peer_exit = 0;

namespace {

uint32_t g_poll_time = 30;
// Signal handlers write these two flags and the main loop reads them, hence volatile sig_atomic_t.
// Handlers do no other work than setting a flag and arming the timer.
volatile sig_atomic_t g_alarm = 0;
volatile sig_atomic_t g_exit_signal = 0;
uint8_t g_registered = 0;
// Outside find_peer this is non-negative exactly while g_registered is 1; drop_registration resets
// both together. send_trap relies on that and tests only this queue number.
int g_peer_mbox = -1;
// Back-off state of find_peer: calls counted since the last real attempt, and how many calls to
// skip before the next one.
uint32_t g_attempts = 0;
uint32_t g_skip = 0;
// Both switches hold 0 for enabled and -1 for disabled, the same values option_flag produces.
int32_t g_set_disable = 0;
int32_t g_trap_disable = 0;
int32_t g_debug = 0;

// Traps kept while unregistered, sent in order once registered.
struct pending_trap {
    int length;
    uint8_t *msg;   // the whole MAIL_TRAP message, length + 4 bytes
    pending_trap *next;
};
// Singly linked list with a tail pointer for appending. Head and tail are either both null or both
// set, so emptying the list must clear the tail too.
pending_trap *g_pending_head = nullptr;
pending_trap *g_pending_tail = nullptr;

unsigned poll_alarm_seconds()
{
    return g_poll_time == 0 ? 30 : g_poll_time;
}

// alarm() fires once, so the handler arms it again to keep the polls periodic. It reads the poll
// time each time, which is how a changed period comes into force.
void on_alarm(int)
{
    g_alarm = 1;
    alarm(poll_alarm_seconds());
}

// SIGINT and SIGTERM only record the signal: the loop runs agent_exit, which
// frees lists, runs commands and sends mail, none of which a handler may do.
// The receive the loop may be blocked in returns with EINTR; the short alarm
// also ends a receive entered just after the loop last looked at the flag.
void on_exit_signal(int sig)
{
    g_exit_signal = sig;
    alarm(1);
}

void exit_if_asked()
{
    if (g_exit_signal != 0)
        agent_exit();
}

// Answers a request in its own buffer: to its sender, same queue and
// sequence number, from this agent.
void answer(agent_msg *msg, int32_t command)
{
    // The sender is copied out before it is overwritten; in the opposite order the reply would be
    // addressed to this agent itself.
    msg->destination = msg->sender;
    msg->sender = my_mbox;
    msg->command = command;
    vipc_send(g_peer_mbox, msg, static_cast<int>(MAIL_HEADER_SIZE));
}

void keep_pending(const uint8_t *msg, int length)
{
    // The list gets its own copy, so the caller still frees its buffer. If either allocation
    // fails, both pointers are freed (free accepts null) and the trap is not kept.
    auto *entry = static_cast<pending_trap *>(std::malloc(sizeof(pending_trap)));
    auto *copy = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length) + 4));
    if (entry == nullptr || copy == nullptr) {
        std::free(entry);
        std::free(copy);
        return;
    }
    std::memcpy(copy, msg, static_cast<size_t>(length) + 4);
    *entry = {length, copy, nullptr};
    if (g_pending_tail != nullptr)
        g_pending_tail->next = entry;
    else
        g_pending_head = entry;
    g_pending_tail = entry;
}

// Sends the kept traps in order. One that cannot be sent stays first in
// line with the rest behind it, for the next registration.
void send_pending_traps()
{
    while (g_pending_head != nullptr) {
        pending_trap *entry = g_pending_head;
        // Each trap gets a fresh sequence number at sending time, and is unlinked and freed only
        // after send_msg has succeeded.
        if (send_msg(g_peer_mbox, MAIL_TRAP, reinterpret_cast<agent_msg *>(entry->msg), entry->length,
                     vipc_next_seq(), PEER_MBOX) != 0)
            return;
        g_pending_head = entry->next;
        if (g_pending_head == nullptr)
            g_pending_tail = nullptr;
        std::free(entry->msg);
        std::free(entry);
    }
}

void drop_registration()
{
    g_peer_mbox = -1;
    g_registered = 0;
}

// Sleeps until a signal arrives, without missing one that came just before.
void wait_for_signal()
{
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    // With the signals blocked, none can be handled between the test of the flags and the sleep.
    // sigsuspend restores the old mask and waits in one step; a plain pause() there could sleep
    // through a signal that had just been handled.
    sigprocmask(SIG_BLOCK, &block, &old);
    if (!g_alarm && !g_exit_signal)
        sigsuspend(&old);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

uint32_t get_poll_time()
{
    return g_poll_time;
}

bool agent_registered()
{
    return g_registered != 0;
}

int pending_trap_count()
{
    int n = 0;
    for (pending_trap *p = g_pending_head; p != nullptr; p = p->next)
        ++n;
    return n;
}

// Makes the main loop call get_data on its next turn, without waiting for the timer and without
// changing it.
void request_poll()
{
    g_alarm = 1;
}

// Stores at least 1, which find_peer needs because it divides by the poll time. A running alarm is
// not restarted: going from 30 to 5 seconds takes effect only after the current 30 seconds have
// run out.
int set_poll_time(uint32_t seconds)
{
    g_poll_time = seconds == 0 ? 1 : seconds;
    return 0;
}

// Parses as long long first so that values outside int32 are clamped instead of wrapped:
// "3000000000" gives 2147483647. Text without a leading number gives 0.
int32_t option_number(const char *text)
{
    const long long n = std::strtoll(text, nullptr, 10);
    return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
}

// 9999 is neither of the two values set_set_flag and set_trap_flag accept, so any other text ends
// in the caller's error message.
int32_t option_flag(const char *text)
{
    return std::strcmp(text, "OK") == 0 ? 0 : std::strcmp(text, "NOT_OK") == 0 ? -1 : 9999;
}

int apply_flag_option(int option, const char *text)
{
    const bool sets = option == 's';
    if ((sets ? set_set_flag : set_trap_flag)(option_flag(text)) == 0)
        return 0;
    agentlog_fprintf(stderr, "%s: Bad %s argument: %s  (PEER3005)\n", prog_name, sets ? "set" : "trap", text);
    return -1;
}

int apply_storage_flag_option(int option, const char *text)
{
    const bool sets = option == 's';
    if ((sets ? set_set_flag : set_trap_flag)(option_flag(text)) == 0)
        return 0;
    std::fprintf(stderr, sets ? "%s: Bad set argument: %s\n" : "%s: Bad trap argument: %s\n", prog_name, text);
    return -1;
}

int apply_storage_poll_option(const char *text)
{
    // The sign is checked before the conversion to unsigned, where -1 would turn into a huge
    // period. An argument of 0 passes and becomes 1 second in set_poll_time.
    const long long n = std::strtoll(text, nullptr, 10);
    if (n < 0) {
        std::fprintf(stderr, "%s: Bad poll time argument\n", prog_name);
        return -1;
    }
    set_poll_time(static_cast<uint32_t>(n > INT32_MAX ? INT32_MAX : n));
    return 0;
}

int agent_getopt(int argc, char **argv, const char *optstring, agent_option_hook other)
{
    // getopt's own messages are switched off because the hook reports bad options; it receives '?'
    // like any other letter. Scanning starts again at the first argument.
    opterr = 0;
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, optstring)) != -1) {
        switch (c) {
        case 'h':
            // Help returns -1 like a bad option, so parsing stops here.
            print_usage(prog_name);
            return -1;
        case 'i':
            ignore_peer_exit = 1;
            break;
        default:
            if (other(c, optarg) != 0)
                return -1;
        }
    }
    return 0;
}

namespace {

// The option hook has no parameter for caller data, so storage_agent_options leaves the agent's
// own hook here for storage_option to find.
agent_option_hook g_storage_extra = nullptr;

int storage_option(int option, const char *arg)
{
    switch (option) {
    case 'p':
        return apply_storage_poll_option(arg);
    case 's':
    case 't':
        return apply_storage_flag_option(option, arg);
    case '?':
    case ':':
        break;
    default:
        if (g_storage_extra != nullptr)
            return g_storage_extra(option, arg);
    }
    // Reached for '?' and ':', and for other letters when the agent gave no hook of its own. For
    // an unknown option getopt returns '?' and puts the actual letter in optopt, so that one is
    // printed.
    std::fprintf(stderr, "%s: Unknown command line option: %c\n", prog_name, optopt != 0 ? optopt : option);
    print_usage(prog_name);
    return -1;
}

}  // namespace

int storage_agent_options(int argc, char **argv, const char *optstring, agent_option_hook extra)
{
    g_storage_extra = extra;
    return agent_getopt(argc, argv, optstring, storage_option);
}

// Set hook for a poll frequency item. The value is validated on every call, so a commit cannot
// store what a check would refuse; a check changes nothing, and operations other than check and
// commit fail.
int agent_poll_freq_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length)
{
    if (obj == nullptr || item == nullptr || item->size < 4 || value == nullptr || length < 4)
        return -1;
    const int32_t seconds = set_value_int32(value);
    if (seconds <= 0)
        return -1;
    if (op == SET_OP_CHECK)
        return 0;
    if (op != SET_OP_COMMIT)
        return -1;
    // The item keeps the four bytes as they arrived, while the timer gets the decoded number,
    // known to be positive by now.
    std::memcpy(item_value(item), value, 4);
    set_poll_time(static_cast<uint32_t>(seconds));
    log_data(obj);
    return 0;
}

int set_set_flag(int32_t flag)
{
    if (flag != 0 && flag != -1)
        return -1;
    g_set_disable = flag;
    return 0;
}

int set_trap_flag(int32_t flag)
{
    if (flag != 0 && flag != -1)
        return -1;
    g_trap_disable = flag;
    return 0;
}

void print_usage(const char *program)
{
    static const char *const lines[] = {
        "  -p arg : Poll frequency (in seconds)\n",
        "  -i     : Ignore SMUX Peer stop message\n",
        "  -s arg : Configure MIB item 'sets':\n",
        "             OK     - enable sets\n",
        "             NOT_OK - disable sets\n",
        "  -t arg : Configure traps:\n",
        "             OK     - enable traps\n",
        "             NOT_OK - disable traps\n",
    };
    // The server family logs its usage lines; the storage family prints them plain.
    if constexpr (VSX_STORAGE_BUILD) {
        std::fprintf(stderr, "USAGE %s: \n", program);
        for (const char *line : lines)
            std::fputs(line, stderr);
    } else {
        agentlog_fprintf(stderr, "USAGE %s: \n", program);
        for (const char *line : lines)
            agentlog_fprintf(stderr, "%s", line);
    }
}

int install_signals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);

    // Ignoring SIGCHLD lets the system reap ended children, so none stay behind as zombies.
    // process_linux_cmd copes with the failing waitpid that results.
    sa.sa_handler = SIG_IGN;
    sa.sa_flags = SA_NOCLDSTOP;
    if (sigaction(SIGCHLD, &sa, nullptr) != 0)
        goto failed;

    // No SA_RESTART: a blocking receive must return when a signal arrives.
    sa.sa_flags = 0;
    sa.sa_handler = on_alarm;
    if (sigaction(SIGALRM, &sa, nullptr) != 0)
        goto failed;
    sa.sa_handler = on_exit_signal;
    if (sigaction(SIGINT, &sa, nullptr) != 0 || sigaction(SIGTERM, &sa, nullptr) != 0)
        goto failed;
    return 0;
failed:
    agentlog_fprintf(stderr, "%s: Error on sigaction call, error %d  (PEER3000)\n", prog_name, errno);
    return -1;
}

// The order matters: the mailbox number is taken from the process id before it is handed on, and
// prog_name is filled before init_agent, since option errors and usage print it.
int main_init(int argc, char **argv)
{
    my_mbox = static_cast<int32_t>(getpid());
    vipc_set_own_mbox(my_mbox);
    agentlog_init(argv[0]);
    const char *slash = std::strrchr(argv[0], '/');
    std::snprintf(prog_name, sizeof(prog_name), "%s", slash != nullptr ? slash + 1 : argv[0]);
    // New files lose group write and all access for others: a file created with mode 0666 ends up
    // 0640.
    umask(027);
    set_obj_mbox(static_cast<uint32_t>(my_mbox));

    if (init_agent(argc, argv) != 0)
        return -1;
    if (install_signals() != 0)
        return -1;
    // Armed only after the handlers are in place, because an unhandled SIGALRM ends the process.
    // The result of find_peer is ignored, as the main loop tries again.
    alarm(poll_alarm_seconds());
    find_peer();
    return 0;
}

// Each turn registers if needed, polls if the timer fired, then blocks for mail or, while
// unregistered, for a signal. The exit flag is looked at between the steps because each of them
// can take long.
int agent_main(int argc, char **argv)
{
    if (main_init(argc, argv) != 0)
        agent_exit();
    for (;;) {
        exit_if_asked();
        if (!g_registered && g_peer_mbox < 0)
            find_peer();
        exit_if_asked();
        if (g_alarm) {
            // Cleared before polling, so an alarm that fires during get_data leads to another poll
            // instead of being lost.
            g_alarm = 0;
            if (get_data() != 0)
                agent_exit();
            exit_if_asked();
        }
        if (g_registered) {
            // Any nonzero result gives up the registration, and the next turn goes back to
            // find_peer.
            if (process_mail() != 0)
                drop_registration();
        } else {
            wait_for_signal();
        }
    }
}

// Stops the timer first so that no alarm interrupts the shutdown. Cleanup comes before
// unregistering, while the peer queue number is still set.
void agent_exit()
{
    g_alarm = 0;
    alarm(0);
    cleanup_agent();
    unregister_agent();
    std::exit(0);
}

// Called about once per wakeup while unregistered, but only some calls make an attempt. Success
// resets the back-off and delivers the kept traps.
int find_peer()
{
    g_attempts += 1;
    if (g_attempts <= g_skip)
        return -1;
    g_attempts = 0;
    // Each failed attempt widens the gap by one call: after the first failure one call is skipped,
    // after the second two. The limit is about 900 seconds' worth of polls, so 30 skipped calls at
    // a 30 second period; above 900 seconds it is 0 and every call tries.
    if (g_skip < 900 / g_poll_time)
        g_skip += 1;

    g_peer_mbox = vipc_find_mbox(VSX_PEER_NAME);
    if (g_peer_mbox < 0) {
        g_registered = 0;
        return -1;
    }
    if (register_agent() != 0) {
        g_peer_mbox = -1;
        return -1;
    }
    g_registered = 1;
    g_skip = 0;
    send_pending_traps();
    return 0;
}

// Sends the program name and waits for the reply in the same buffer. The alarm is already running
// when find_peer is called, and its signal ends a wait for a peer that does not answer.
int register_agent()
{
    agent_msg_buffer buf;
    agent_msg *msg = buf.msg();
    size_t len = std::strlen(prog_name);
    std::memcpy(msg->payload, prog_name, len + 1);
    int32_t seq = vipc_next_seq();
    if (send_msg(g_peer_mbox, MAIL_REGISTER, msg, static_cast<int>(name_msg_length(static_cast<uint32_t>(len))), seq,
                 PEER_MBOX) != 0)
        return -1;
    for (;;) {
        int n = vipc_receive(g_peer_mbox, VIPC_OWN_MBOX, msg, AGENT_RECV_CAPACITY, 0);
        if (n < 0) {
            agentlog_fprintf(stderr, "%s: Receive failed: %s  (PEER3004)\n", prog_name, vipc_strerror(0));
            return -1;
        }
        if (n == 0)
            return -1;   // interrupted: the attempt failed
        // Mail that is not the reply to this request, such as a late answer to an earlier attempt,
        // is dropped and the wait goes on.
        if (msg->sequence != seq)
            continue;
        return msg->command == MAIL_OK ? 0 : -1;
    }
}

int unregister_agent()
{
    agent_msg_buffer buf;
    agent_msg *msg = buf.msg();
    size_t len = std::strlen(prog_name);
    std::memcpy(msg->payload, prog_name, len + 1);
    return send_msg(g_peer_mbox, MAIL_UNREGISTER, msg, static_cast<int>(name_msg_length(static_cast<uint32_t>(len))),
                    vipc_next_seq(), PEER_MBOX);
}

// Handles at most one message. 0 keeps the registration as it is, anything else makes agent_main
// drop it; a failed receive and an unknown command count among these.
int process_mail()
{
    agent_msg_buffer buf;
    agent_msg *msg = buf.msg();
    if (g_alarm || g_exit_signal)
        return 0;   // a poll or the exit is due: do not block now
    int n = vipc_receive(g_peer_mbox, VIPC_OWN_MBOX, msg, AGENT_RECV_CAPACITY, 0);
    if (n < 0) {
        agentlog_fprintf(stderr, "%s: Receive failed: %s  (PEER3004)\n", prog_name, vipc_strerror(0));
        return -1;
    }
    if (n == 0)
        return 0;
    // The word is read only when the message is long enough to hold it, and is copied out so that
    // its alignment does not matter.
    const bool has_word = n >= static_cast<int>(MAIL_HEADER_SIZE + 4);
    int32_t word = 0;
    if (has_word)
        std::memcpy(&word, msg->payload, sizeof word);

    switch (msg->command) {
    case MAIL_STOP:
        // The registration is gone whichever value is returned, so the agent looks for the peer
        // again on its next turn.
        drop_registration();
        return ignore_peer_exit ? 0 : 1;
    case MAIL_PING:
        answer(msg, MAIL_OK);
        return 0;
    case MAIL_DEBUG:
        g_debug = ~g_debug;
        std::fflush(stderr);
        return 0;
    case MAIL_OK:
    case MAIL_ERROR:
        return 0;
    case MAIL_REREGISTER:
        return MAIL_REREGISTER;
    case MAIL_SET_ENABLE:
        // A message without its word changes nothing and reports the state.
        if (has_word)
            g_set_disable = word > 0 ? 0 : -1;
        // The answer reports the resulting state, not whether the request worked: a word of 0
        // disables sets and is answered with MAIL_ERROR. Traps below work alike.
        answer(msg, g_set_disable == 0 ? MAIL_OK : MAIL_ERROR);
        return 0;
    case MAIL_TRAP_ENABLE:
        if (has_word)
            g_trap_disable = word > 0 ? 0 : -1;
        answer(msg, g_trap_disable == 0 ? MAIL_OK : MAIL_ERROR);
        return 0;
    case MAIL_SET: {
        int rc = -1;
        if (n >= static_cast<int>(MAIL_HEADER_SIZE + sizeof(set_req)))
            rc = do_set_obj(reinterpret_cast<const set_req *>(msg->payload),
                            static_cast<uint32_t>(n) - static_cast<uint32_t>(MAIL_HEADER_SIZE));
        answer(msg, rc == 0 ? MAIL_OK : MAIL_ERROR);
        return 0;
    }
    default:
        agentlog_fprintf(stderr, "%s: Unknown mail command: %d  (PEER3006)\n", prog_name, msg->command);
        return -1;
    }
}

// The caller must make sure that a whole set_req is present, since its fields are read before
// avail is looked at. avail counts the bytes from the start of req, value included; it is compared
// with the structure size before the subtraction, which would wrap otherwise.
int do_set_obj(const set_req *req, uint32_t avail)
{
    if (g_set_disable != 0)
        return -1;
    // A name that fills the whole field has no terminator, so it is copied and given one before
    // the lookup.
    char name[OBJ_NAME_MAX + 1];
    std::memcpy(name, req->name, OBJ_NAME_MAX);
    name[OBJ_NAME_MAX] = '\0';
    obj_rec *obj = find_obj(&obj_list, 0, name);
    if (obj == nullptr)
        return -1;
    if (req->item >= obj->item_count)
        return -1;
    item_desc *item = &obj_items(obj)[req->item];
    if (item->status == STATUS_DISABLED || item->access == ACCESS_RD)
        return -1;
    if (req->length > item->size)
        return -1;
    // The value must have arrived whole, and an integer is all of its 4 bytes.
    if (avail < sizeof(set_req) || req->length > avail - sizeof(set_req))
        return -1;
    if ((item->type == ITEM_UNSIGNED || item->type == ITEM_SIGNED) && req->length < 4)
        return -1;

    set_action hook = item_set_hook(item);
    if (hook == nullptr) {
        // Without a hook, a check that got this far simply succeeds, and only a commit stores the
        // value.
        if (req->set_op == SET_OP_COMMIT) {
            byte_copy(item_value(item), req->value, static_cast<uint16_t>(req->length));
            log_data(obj);
        }
        return 0;
    }
    int rc = hook(req->set_op, obj, item, req->value, req->length);
    // Only -1 refuses the set. A hook that returns 0 has the object logged here; any other result
    // counts as success without logging.
    if (rc == -1)
        return -1;
    if (rc == 0)
        log_data(obj);
    return 0;
}

// Builds one message holding the record, the item indices and the text, and sends it to the peer.
// While traps are disabled it returns 0 without sending, mailing or keeping anything.
int send_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap)
{
    if (g_trap_disable != 0)
        return 0;
    const bool with_items = obj != nullptr && count > 0 && indices != nullptr;
    const uint32_t n = with_items ? static_cast<uint32_t>(count) : 0;
    if (trap_msg_length(n, 0) > TRAP_MSG_MAX) {
        agentlog_fprintf(stderr, "%s: send_trap: %d item indices do not fit a trap\n", prog_name, count);
        return -1;
    }

    std::string text = "Trap-ID=" + std::to_string(trap) + "\n\n" + (message != nullptr ? message : "");
    // The peer manager receives at most TRAP_MSG_MAX bytes: a longer text is cut.
    const size_t room = TRAP_MSG_MAX - trap_msg_length(n, 0);
    // Only the text is shortened, from its end, so the trap number at its start is the last part
    // to go. The indices were checked above and are never cut.
    if (text.size() > room)
        text.resize(room);

    const uint32_t length = trap_msg_length(n, static_cast<uint32_t>(text.size()));
    // Zeroed memory leaves the instance fields at 0 when there are no items. The 4 extra bytes
    // match what keep_pending copies.
    auto *bytes = static_cast<uint8_t *>(std::calloc(1, length + 4));
    if (bytes == nullptr)
        return -1;
    auto *msg = reinterpret_cast<agent_msg *>(bytes);
    auto *rec = reinterpret_cast<trap_rec *>(msg->payload);
    const char *name = obj != nullptr ? obj->name : TRAP_NO_OBJECT;
    std::snprintf(rec->name, sizeof rec->name, "%s", name);
    rec->trap = trap;
    rec->length = length;
    rec->count = n;
    if (with_items) {
        std::memcpy(rec->instance, obj->instance, sizeof rec->instance);
        rec->instance_count = obj->instance_count;
        std::memcpy(rec->indices, indices, sizeof(int32_t) * n);
    }
    // The text starts right after the last index: with 3 indices, 12 bytes past the start of
    // rec->indices.
    std::memcpy(reinterpret_cast<uint8_t *>(rec->indices) + 4 * n, text.data(), text.size());

    int rc = -1;
    if (g_peer_mbox >= 0) {
        rc = send_msg(g_peer_mbox, MAIL_TRAP, msg, static_cast<int>(length), vipc_next_seq(), PEER_MBOX);
        if (rc == 0) {
            std::free(bytes);
            return 0;
        }
        // The queue went away under us: the trap is mailed and kept instead.
    }
    // A trap that could not be sent is mailed now and also kept, so the peer still gets it after
    // the next registration. The result tells only how the mail went.
    rc = send_mail(TRAP_MAIL_COMMAND, (text + "\n").c_str());
    keep_pending(bytes, static_cast<int>(length));
    std::free(bytes);
    return rc;
}
