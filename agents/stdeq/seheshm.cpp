// The shared memory segment "seheshm": created (or taken over from an
// earlier run) at start-up, filled with the processor table and the PCI bus
// list, and removed at exit by its last user. The health agent's side
// attaches for each use and detaches at once.
//
// Counts held in the segment are bounded by the array sizes every time they
// are read: the segment outlives the process, and a count left by another
// program is never a reason to read or write past an array.
#include "seheshm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "log.h"

namespace {

constexpr const char SEHESHM_KEY_PATH[] = "/opt/varden/server";
constexpr int SEHESHM_TRIES = 5;

int g_test_key = -1;                 // a key of the tests' own, -1 for none
int g_shmid = -1;
seheshm_area *g_area = nullptr;
bool g_cpu_overflow_logged = false;
bool g_bus_overflow_logged = false;
bool g_bus_range_logged = false;

void *const SHM_FAILED = reinterpret_cast<void *>(-1);

void put_int32(uint8_t out[4], int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

int bounded(uint8_t count, int max)
{
    return count < max ? count : max;
}

// Attaches the existing segment for one use; null when there is none.
seheshm_area *attach_existing()
{
    const int key = seheshm_key();
    if (key == -1)
        return nullptr;
    const int id = shmget(key, SEHESHM_SIZE, 0);
    if (id == -1)
        return nullptr;
    void *p = shmat(id, nullptr, 0);
    return p == SHM_FAILED ? nullptr : static_cast<seheshm_area *>(p);
}

void initialise(seheshm_area *a, bool created, int32_t not_eisa, int32_t board_id_result,
                const uint8_t board_id[5])
{
    if (created)
        a->attach_count = 1;
    else if (a->attach_count < 255)   // a count at its top stays there rather than wrap to 0
        ++a->attach_count;
    a->bus_count = 0;
    a->ready = 0;
    a->cpu_count = 0;
    a->cpu_marks_wanted = 1;
    a->sys_info_valid = 0;
    put_int32(a->not_eisa, not_eisa);
    put_int32(a->sys_board_id_result, board_id_result);
    if (board_id_result == 0 && board_id != nullptr)
        std::memcpy(a->sys_board_id, board_id, sizeof a->sys_board_id);
    a->sys_info_valid = 1;
}

}  // namespace

int seheshm_key()
{
    if (g_test_key != -1)
        return g_test_key;
    return static_cast<int>(ftok(SEHESHM_KEY_PATH, SEHESHM_PROJECT_ID));
}

void seheshm_set_key_for_tests(int key)
{
    g_test_key = key;
}

int seheshm_create(int32_t not_eisa, int32_t board_id_result, const uint8_t board_id[5])
{
    const int key = seheshm_key();
    // Without the key's path every program would meet at the key -1.
    if (key == -1) {
        agentlog_fprintf(stderr, "shmget failed, key = %d\n", key);
        return -1;
    }
    for (int tries_left = SEHESHM_TRIES - 1; tries_left >= 0; --tries_left) {
        bool created = true;
        int id = shmget(key, SEHESHM_SIZE, IPC_CREAT | IPC_EXCL | 0600);
        if (id == -1) {
            if (errno != EEXIST)
                break;
            created = false;
            id = shmget(key, SEHESHM_SIZE, 0);
            if (id == -1)
                continue;
        }
        void *p = shmat(id, nullptr, 0);
        if (p == SHM_FAILED) {
            if (tries_left == 0) {
                agentlog_fprintf(stderr, "shmat failed, shmid = %d\n", id);
                return -1;
            }
            continue;
        }
        auto *area = static_cast<seheshm_area *>(p);
        initialise(area, created, not_eisa, board_id_result, board_id);
        const int again = shmget(key, SEHESHM_SIZE, 0);
        if (again == -1) {
            // The segment went away under us: let go of it before the next
            // try, so no attachment to a removed segment is left behind.
            shmdt(p);
            continue;
        }
        g_shmid = again;
        g_area = area;
        return 0;
    }
    agentlog_fprintf(stderr, "shmget failed, key = %d\n", key);
    return -1;
}

seheshm_area *seheshm()
{
    return g_area;
}

void seheshm_register_cpu(int unit, int slot, int socket, int status)
{
    seheshm_area *a = g_area;
    if (a == nullptr)
        return;
    const int used = bounded(a->cpu_count, SEHESHM_MAX_CPUS);
    const auto u = static_cast<uint8_t>(unit);
    const auto sl = static_cast<uint8_t>(slot);
    const auto so = static_cast<uint8_t>(socket);
    const auto st = static_cast<uint8_t>(status);
    for (int i = 0; i < used; ++i) {
        if (a->cpu_unit[i] == u && a->cpu_slot[i] == sl && a->cpu_socket[i] == so) {
            a->cpu_status[i] = st;
            return;
        }
    }
    if (used >= SEHESHM_MAX_CPUS) {
        if (!g_cpu_overflow_logged) {
            g_cpu_overflow_logged = true;
            agentlog_fprintf(stderr, "seheshm: more than %d processors, processor %d left out\n",
                             SEHESHM_MAX_CPUS, unit);
        }
        return;
    }
    a->cpu_unit[used] = u;
    a->cpu_slot[used] = sl;
    a->cpu_socket[used] = so;
    a->cpu_status[used] = st;
    a->cpu_last_status[used] = st;
    a->cpu_mib_status[used] = st;
    a->cpu_last_marked[used] = 0;
    a->cpu_marked[used] = 0;
    a->cpu_count = static_cast<uint8_t>(used + 1);
}

void seheshm_add_bus(int bus)
{
    seheshm_area *a = g_area;
    if (a == nullptr)
        return;
    const int used = bounded(a->bus_count, SEHESHM_MAX_BUSES);
    if (bus < 0 || bus > 255) {
        if (!g_bus_range_logged) {
            g_bus_range_logged = true;
            agentlog_fprintf(stderr, "seheshm: bus number %d out of range, left out\n", bus);
        }
        return;
    }
    int at = 0;
    while (at < used && a->bus[at] < bus)
        ++at;
    if (at < used && a->bus[at] == bus)
        return;
    if (used >= SEHESHM_MAX_BUSES) {
        if (!g_bus_overflow_logged) {
            g_bus_overflow_logged = true;
            agentlog_fprintf(stderr, "seheshm: more than %d PCI buses, bus %d left out\n", SEHESHM_MAX_BUSES,
                             bus);
        }
        return;
    }
    std::memmove(&a->bus[at + 1], &a->bus[at], static_cast<size_t>(used - at));
    a->bus[at] = static_cast<uint8_t>(bus);
    a->bus_count = static_cast<uint8_t>(used + 1);
}

void seheshm_set_ready()
{
    if (g_area != nullptr)
        g_area->ready = 1;
}

void seheshm_remove()
{
    if (g_area == nullptr)
        return;
    const int left = g_area->attach_count > 0 ? g_area->attach_count - 1 : 0;
    g_area->attach_count = static_cast<uint8_t>(left);
    shmdt(g_area);
    g_area = nullptr;
    if (left <= 0)
        shmctl(g_shmid, IPC_RMID, nullptr);
    g_shmid = -1;
}

int seheshm_bus_above(int n)
{
    seheshm_area *a = attach_existing();
    if (a == nullptr)
        return 255;
    int result = 255;
    if (a->ready != 0) {
        result = 254;
        const int used = bounded(a->bus_count, SEHESHM_MAX_BUSES);
        for (int i = 0; i < used; ++i) {
            if (a->bus[i] > n) {
                result = a->bus[i];
                break;
            }
        }
    }
    shmdt(a);
    return result;
}

int seheshm_write_marks(const uint8_t (*board_module)[2], size_t count)
{
    seheshm_area *a = attach_existing();
    if (a == nullptr)
        return -1;
    int result = 0;
    if (a->cpu_marks_wanted == 1) {
        std::memset(a->cpu_marked, 0, sizeof a->cpu_marked);
        const int used = bounded(a->cpu_count, SEHESHM_MAX_CPUS);
        for (size_t k = 0; board_module != nullptr && k < count; ++k)
            for (int i = 0; i < used; ++i)
                if (board_module[k][0] == a->cpu_slot[i] && board_module[k][1] == a->cpu_socket[i])
                    a->cpu_marked[i] = 1;
        // The marks are in place before the flag hands them over.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        a->cpu_marks_wanted = 0;
        result = 1;
    }
    shmdt(a);
    return result;
}
