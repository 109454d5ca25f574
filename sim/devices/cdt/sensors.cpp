// The temperature sensors of the simulated data tables, from the profile's
// section sensors {supported, list [...]}: command 251, the table header.
#include <sys/cdt.h>

#include "cdt_commands.h"

namespace vsx::sim {

namespace {

int table(const CdtQuery &q, CdtReply &reply) {
    cdt_header(q.req.hardware("sensors"), "list", reply);
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_TEMPERATURE_TABLE, table},
};

}  // namespace

std::span<const CdtCommand> cdt_sensor_commands() { return kCommands; }

}  // namespace vsx::sim
