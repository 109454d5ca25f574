// The traps a health group hands to its trap sender, recorded in place of
// send_trap: the object's name, the item ids, the text and the number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "obj.h"

namespace envmond_test {

struct SentTrap {
    std::string object;   // "" without one
    std::vector<int32_t> items;
    std::string text;
    int32_t number;
};

inline std::vector<SentTrap> &sent_traps()
{
    static std::vector<SentTrap> traps;
    return traps;
}

inline int record_sent_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap)
{
    SentTrap t{obj ? std::string(obj->name) : "", {}, message ? message : "", trap};
    for (int32_t i = 0; indices != nullptr && i < count; ++i)
        t.items.push_back(indices[i]);
    sent_traps().push_back(t);
    return 0;
}

// The numbers of the traps sent so far, in order.
inline std::vector<int32_t> sent_trap_numbers()
{
    std::vector<int32_t> out;
    for (const SentTrap &t : sent_traps())
        out.push_back(t.number);
    return out;
}

}  // namespace envmond_test
