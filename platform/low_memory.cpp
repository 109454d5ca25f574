// Low memory: anonymous pages mapped below 4 GiB, so that a buffer's address
// fits the 32-bit fields of driver requests, and a registry of the live
// allocations that drivers (real or simulated) check addresses against.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

#include "platform.h"

namespace vsx {

namespace {

std::mutex low_mutex;
std::map<uintptr_t, size_t> &live() {  // start -> requested size
    static std::map<uintptr_t, size_t> m;
    return m;
}

constexpr uint64_t k4GiB = 1ull << 32;
// One allocation may not exceed this; nothing a driver takes is larger.
constexpr size_t kMaxLowAlloc = 256u << 20;

size_t page_round(size_t size) {
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

}  // namespace

void *low_alloc(size_t size) {
    if (size == 0 || size > kMaxLowAlloc)
        return nullptr;
    size_t mapped = page_round(size);
    void *p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<uintptr_t>(p);
    if (start + mapped > k4GiB) {  // not honoured: of no use here
        ::munmap(p, mapped);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(low_mutex);
    live()[start] = size;
    return p;  // anonymous pages come zeroed
}

void low_free(void *p) {
    if (!p)
        return;
    auto start = reinterpret_cast<uintptr_t>(p);
    size_t size;
    {
        std::lock_guard<std::mutex> g(low_mutex);
        auto it = live().find(start);
        if (it == live().end()) {
            std::fprintf(stderr, "low_free: %p is not a live low-memory allocation\n", p);
            std::abort();
        }
        size = it->second;
        live().erase(it);
    }
    ::munmap(p, page_round(size));
}

uint32_t low_addr(const void *p) {
    auto a = reinterpret_cast<uintptr_t>(p);
    if (a >= k4GiB) {
        std::fprintf(stderr, "low_addr: %p lies above 4 GiB; driver buffers come from low_alloc\n", p);
        std::abort();
    }
    return static_cast<uint32_t>(a);
}

void *low_ptr(uint32_t address) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(address));
}

bool low_range_ok(uint32_t address, size_t len) {
    std::lock_guard<std::mutex> g(low_mutex);
    auto &m = live();
    auto it = m.upper_bound(address);
    if (it == m.begin())
        return false;
    --it;
    uint64_t start = it->first, end = start + it->second;
    return address >= start && address < end && len <= end - address;
}

}  // namespace vsx
