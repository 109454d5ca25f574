// The power converters of the simulated data tables: no command is answered yet.
#include "cdt_commands.h"

namespace vsx::sim {

std::span<const CdtCommand> cdt_converter_commands() { return {}; }

}  // namespace vsx::sim
