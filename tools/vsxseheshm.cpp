// vsxseheshm: looks at the standard equipment agent's shared segment and
// writes processor marks into it as the health agent does.
//
//   vsxseheshm show                 the segment's fields
//   vsxseheshm mark SLOT SOCKET...  marks the processors with these slot
//                                   and socket numbers (none: clears every
//                                   mark), once the agent asks for marks
//   vsxseheshm bus N                the first PCI bus above N (255: no
//                                   segment or not ready, 254: none)
// Exit status 0, 1 when the segment is missing or the agent did not ask for
// marks, 2 for a bad command line.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "seheshm.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: vsxseheshm show | mark [SLOT SOCKET]... | bus N\n");
    return 2;
}

void print_bytes(const char *name, const uint8_t *bytes, int count)
{
    std::printf("%-16s", name);
    for (int i = 0; i < count; ++i)
        std::printf(" %u", bytes[i]);
    std::printf("\n");
}

int show()
{
    const int key = seheshm_key();
    const int id = key == -1 ? -1 : shmget(key, SEHESHM_SIZE, 0);
    void *p = id == -1 ? reinterpret_cast<void *>(-1) : shmat(id, nullptr, SHM_RDONLY);
    if (p == reinterpret_cast<void *>(-1)) {
        std::fprintf(stderr, "vsxseheshm: no segment\n");
        return 1;
    }
    const auto *a = static_cast<const seheshm_area *>(p);
    const int cpus = a->cpu_count < SEHESHM_MAX_CPUS ? a->cpu_count : SEHESHM_MAX_CPUS;
    const int buses = a->bus_count < SEHESHM_MAX_BUSES ? a->bus_count : SEHESHM_MAX_BUSES;
    std::printf("attach_count     %u\nready            %u\ncpu_marks_wanted %u\n", a->attach_count, a->ready,
                a->cpu_marks_wanted);
    print_bytes("bus", a->bus, buses);
    print_bytes("cpu_unit", a->cpu_unit, cpus);
    print_bytes("cpu_slot", a->cpu_slot, cpus);
    print_bytes("cpu_socket", a->cpu_socket, cpus);
    print_bytes("cpu_status", a->cpu_status, cpus);
    print_bytes("cpu_mib_status", a->cpu_mib_status, cpus);
    print_bytes("cpu_marked", a->cpu_marked, cpus);
    shmdt(p);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    if (std::strcmp(argv[1], "show") == 0 && argc == 2)
        return show();
    if (std::strcmp(argv[1], "bus") == 0 && argc == 3) {
        std::printf("%d\n", seheshm_bus_above(std::atoi(argv[2])));
        return 0;
    }
    if (std::strcmp(argv[1], "mark") == 0 && argc % 2 == 0) {
        std::vector<uint8_t> pairs;
        for (int i = 2; i + 1 < argc; i += 2) {
            pairs.push_back(static_cast<uint8_t>(std::atoi(argv[i])));
            pairs.push_back(static_cast<uint8_t>(std::atoi(argv[i + 1])));
        }
        // The agent asks for marks after each refresh: wait up to 10 s.
        for (int tries = 0; tries < 100; ++tries) {
            const int rc = seheshm_write_marks(reinterpret_cast<const uint8_t(*)[2]>(pairs.data()), pairs.size() / 2);
            if (rc == 1)
                return 0;
            if (rc < 0) {
                std::fprintf(stderr, "vsxseheshm: no segment\n");
                return 1;
            }
            usleep(100000);
        }
        std::fprintf(stderr, "vsxseheshm: the agent did not ask for marks\n");
        return 1;
    }
    return usage();
}
