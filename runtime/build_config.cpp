/*
 * Tells which MIB groups this build serves, and with what revision and condition, from a constant
 * table picked at compile time by the family macro. The row lookup and the smallest, largest and
 * next-group searches walk that table until they reach its group 0 row. The OID tests reduce an
 * OID to a single arc and look it up in the same way.
 */
#include "build_config.h"

#include "mib.h"

#if defined(VSX_FAMILY_SERVER)
const mib_group_row mib_group_table[] = {
    {1, 1, 12, 1},   // standard equipment
    {2, 1, 18, 1},   // system information
    {6, 1, 12, 1},   // health
    {9, 1, 4, 1},    // remote management board
    {0, 0, 0, 0},
};
#else
const mib_group_row mib_group_table[] = {
    {3, 1, 17, 1},   // drive array
    {5, 1, 18, 1},   // SCSI
    {7, 1, 1, 1},    // SCSI bus devices
    {8, 1, 11, 1},   // storage systems
    {14, 1, 4, 1},   // IDE
    {16, 1, 7, 1},   // fibre channel arrays
    {0, 0, 0, 0},
};
#endif

namespace {

// Group 0 is never found, because the walk ends before the closing row is compared.
const mib_group_row *group_row(int32_t group)
{
    for (const mib_group_row *r = mib_group_table; r->group != 0; ++r)
        if (r->group == group)
            return r;
    return nullptr;
}

}  // namespace

int32_t mib_rev_major(int32_t group)
{
    const mib_group_row *r = group_row(group);
    return r ? r->rev_major : -1;
}

int32_t mib_rev_minor(int32_t group)
{
    const mib_group_row *r = group_row(group);
    return r ? r->rev_minor : -1;
}

int32_t mib_condition(int32_t group)
{
    const mib_group_row *r = group_row(group);
    return r ? r->condition : -1;
}

int32_t mib_first_group()
{
    int32_t first = -1;
    for (const mib_group_row *r = mib_group_table; r->group != 0; ++r)
        if (first == -1 || r->group < first)
            first = r->group;
    return first;
}

int32_t mib_last_group()
{
    int32_t last = -1;
    for (const mib_group_row *r = mib_group_table; r->group != 0; ++r)
        if (r->group > last)
            last = r->group;
    return last;
}

// Looks for the smallest group above the given one, so the rows need no order: in the server table
// 2 gives 6, and 9 gives -1.
int32_t mib_next_group(int32_t group)
{
    int32_t next = -1;
    for (const mib_group_row *r = mib_group_table; r->group != 0; ++r)
        if (r->group > group && (next == -1 || r->group < next))
            next = r->group;
    return next;
}

int32_t oid_in_mib_groups(const vdn_oid *oid)
{
    // Only arc 7 (the arc after 1.3.6.1.4.1.30187) is tested.
    if (oid == nullptr || oid->count < 8 || oid->arcs == nullptr)
        return 0;
    return group_row(static_cast<int32_t>(oid->arcs[7])) != nullptr ? 1 : 0;
}

int32_t oidtext_in_mib_groups(const char *dotted)
{
    // The parsed OID is owned here and has to be freed after the test.
    vdn_oid *oid = vdn_make_oid_from_dot(dotted);
    if (oid == nullptr)
        return 0;
    int32_t in = oid_in_mib_groups(oid);
    vdn_free_oid(oid);
    return in;
}
