// bench_trap_sender: the two ends of the trap benchmark (bench/trap.sh).
//
//   bench_trap_sender send ID COUNT FIRST [GAP_US]
//       plays an agent of the server family: publishes the table row
//       benchtrap/cpu.ID (the processor row's five items) in the registry,
//       then sends COUNT traps on it to the peer manager's mailbox 1, trap
//       numbers FIRST, FIRST + 1, ..., each naming the row's name and status.
//       Without GAP_US each trap goes as soon as the queue takes it; with
//       GAP_US the sends are that many microseconds apart. At the end it
//       prints one line per trap: "<trap number> <send time>", the time in
//       nanoseconds of CLOCK_REALTIME taken just before the send.
//   bench_trap_sender stamp
//       copies standard input to standard output line by line, each line
//       behind the CLOCK_REALTIME nanoseconds at which it was read and a
//       space; flushes after every line. Between snmptrapd and its log it
//       gives each received trap its time of arrival.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "agentmsg.h"
#include "build_config.h"
#include "log.h"
#include "obj.h"

namespace {

int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct cpu_values {
    int32_t unit;
    int32_t slot;
    char name[32];
    int32_t speed;
    int32_t status;
};

bool publish_row(long id, std::string &key)
{
    const std::string dir = std::string(VSX_REGISTRY_ROOT) + "/benchtrap";
    make_path(dir.c_str(), 1);
    key = "benchtrap/cpu." + std::to_string(id);
    const std::string path = std::string(VSX_REGISTRY_ROOT) + "/" + key;
    obj_rec *obj = create_obj(nullptr, 1, path.c_str(), 1, sizeof(cpu_values), 5);
    if (obj == nullptr)
        return false;
    auto *c = reinterpret_cast<cpu_values *>(obj_data(obj));
    *c = {static_cast<int32_t>(id), 0, {}, 2400, 2};
    std::snprintf(c->name, sizeof c->name, "Processor %ld", id);
    item_desc *items = obj_items(obj);
    init_item(0, &items[0], "vdnSeCpuUnitIndex", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &c->unit, nullptr);
    init_item(1, &items[1], "vdnSeCpuSlot", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &c->slot, nullptr);
    init_item(2, &items[2], "vdnSeCpuName", sizeof c->name, ITEM_STRING, ACCESS_RD, STATUS_ENABLED, c->name, nullptr);
    init_item(3, &items[3], "vdnSeCpuSpeed", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &c->speed, nullptr);
    init_item(4, &items[4], "vdnSeCpuStatus", 4, ITEM_SIGNED, ACCESS_RD, STATUS_ENABLED, &c->status, nullptr);
    const bool ok = log_data(obj) == 0;
    free_obj(obj);
    return ok;
}

int send_traps(long id, long count, long first, long gap_us)
{
    std::string key;
    if (!publish_row(id, key)) {
        std::fprintf(stderr, "bench_trap_sender: cannot publish the row of sender %ld\n", id);
        return 1;
    }
    const int queue = vipc_find_mbox(VSX_PEER_NAME);
    if (queue < 0) {
        std::fprintf(stderr, "bench_trap_sender: no peer manager queue\n");
        return 1;
    }
    const int32_t indices[] = {2, 4};
    const std::string text = "Trap-ID=benchmark\n\nprocessor row looked at";
    const uint32_t length = trap_msg_length(2, static_cast<uint32_t>(text.size()));
    peer_msg_buffer buf;
    std::memset(buf.bytes, 0, sizeof buf.bytes);
    auto *rec = reinterpret_cast<trap_rec *>(buf.msg()->payload);
    std::snprintf(rec->name, sizeof rec->name, "%s", key.c_str());
    rec->instance[0] = static_cast<int32_t>(id);
    rec->instance_count = 1;
    rec->length = length;
    rec->count = 2;
    std::memcpy(rec->indices, indices, sizeof indices);
    std::memcpy(reinterpret_cast<char *>(rec->indices) + sizeof indices, text.data(), text.size());

    std::vector<int64_t> sent(static_cast<size_t>(count));
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; i < count; ++i) {
        if (gap_us > 0) {
            next.tv_nsec += gap_us * 1000;
            while (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
        rec->trap = static_cast<int32_t>(first + i);
        sent[static_cast<size_t>(i)] = now_ns();
        if (send_msg(queue, MAIL_TRAP, buf.msg(), static_cast<int>(length), vipc_next_seq(), PEER_MBOX) != 0) {
            std::fprintf(stderr, "bench_trap_sender: send failed after %ld traps: %s\n", i, std::strerror(errno));
            count = i;
            break;
        }
    }
    for (long i = 0; i < count; ++i)
        std::printf("%ld %lld\n", first + i, static_cast<long long>(sent[static_cast<size_t>(i)]));
    return 0;
}

int stamp()
{
    char line[8192];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        std::printf("%lld %s", static_cast<long long>(now_ns()), line);
        if (std::strchr(line, '\n') == nullptr)
            std::putchar('\n');
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "stamp") == 0)
        return stamp();
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "send") == 0)
        return send_traps(std::strtol(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10),
                          std::strtol(argv[4], nullptr, 10), argc == 6 ? std::strtol(argv[5], nullptr, 10) : 0);
    std::fprintf(stderr,
                 "usage: bench_trap_sender send ID COUNT FIRST [GAP_US]\n"
                 "       bench_trap_sender stamp\n");
    return 2;
}
