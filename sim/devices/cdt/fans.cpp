// The redundant fans of the simulated data tables, from the profile's
// section fans {supported, list [...]}: command 351, the table header.
#include <sys/cdt.h>

#include "cdt_commands.h"

namespace vsx::sim {

namespace {

int table(const CdtQuery &q, CdtReply &reply) {
    cdt_header(q.req.hardware("fans"), "list", reply);
    return 0;
}

constexpr CdtCommand kCommands[] = {
    {CDT_FAN_TABLE, table},
};

}  // namespace

std::span<const CdtCommand> cdt_fan_commands() { return kCommands; }

}  // namespace vsx::sim
