// The traps the temperature and thermal groups send, recorded in place of
// send_trap, for their tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "obj.h"
#include "temperature.h"

namespace sensor_test {

struct SentTrap {
    std::string object;   // "" without one
    std::vector<int32_t> items;
    std::string text;
    int32_t number;
};
inline std::vector<SentTrap> g_traps;

inline int record_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap)
{
    SentTrap t{obj ? std::string(obj->name) : "", {}, message ? message : "", trap};
    for (int32_t i = 0; i < count; ++i)
        t.items.push_back(indices[i]);
    g_traps.push_back(t);
    return 0;
}

// The numbers of the traps sent so far, in order.
inline std::vector<int32_t> trap_numbers()
{
    std::vector<int32_t> out;
    for (const SentTrap &t : g_traps)
        out.push_back(t.number);
    return out;
}

inline void start_recording()
{
    g_traps.clear();
    sensor_set_trap_sender(record_trap);
}

inline void stop_recording()
{
    sensor_set_trap_sender(nullptr);
    g_traps.clear();
}

}  // namespace sensor_test
