// The power supplies of the simulated data tables, from the profile's
// section power_supplies {supported, bays [...]}: command 151, the table header.
#include <sys/cdt.h>

#include "cdt_commands.h"

namespace vsx::sim {

namespace {

int table(const CdtQuery &q, CdtReply &reply) {
    cdt_header(q.req.hardware("power_supplies"), "bays", reply);
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_POWER_SUPPLY_TABLE, table},
};

}  // namespace

std::span<const CdtCommand> cdt_power_supply_commands() { return kCommands; }

}  // namespace vsx::sim
