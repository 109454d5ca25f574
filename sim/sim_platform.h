// The simulated server as a Platform: chosen when VSX_SIM names a machine
// profile, either a path to a JSON file or the name of a bundled profile in
// sim/profiles/. Agents go through the seam only for platform nodes, files,
// memory, ports and commands; their own files (registry objects and the
// like) they open directly.
#pragma once

#include <memory>
#include <string>

#include "platform.h"

namespace vsx::sim {

// Where a VSX_SIM value leads.
struct SimLocation {
    std::string profile_path;  // the JSON file
    std::string name;          // the bundled name, or the file name without .json
    std::string state_dir;     // VSX_SIM_STATE, "<profile>.state" or /tmp/vsxsim/<name>
};

// A value with "/" or ending in ".json" is a path; anything else a bundled
// name. The state directory comes from VSX_SIM_STATE when it is set.
SimLocation locate_profile(const std::string &choice);
// The directory of the bundled profiles.
const char *bundled_profile_dir();

std::unique_ptr<Platform> make_sim_platform(const std::string &choice);

}  // namespace vsx::sim
