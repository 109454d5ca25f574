// The management information and the unit identification light of the simulated data tables: no command is answered yet.
#include "cdt_commands.h"

namespace vsx::sim {

std::span<const CdtCommand> cdt_management_commands() { return {}; }

}  // namespace vsx::sim
