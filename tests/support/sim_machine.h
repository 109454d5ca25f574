// The simulated server of an end-to-end test: a bundled profile of
// sim/profiles copied to /tmp/sim/machine.json with its waits shortened, a
// fresh state beside it, and the board-id database installed where the
// server agents read it. Programs started with sim_machine_env() run on it.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child.h"

#ifndef VSX_SOURCE_DIR
#error "VSX_SOURCE_DIR names the project's source directory"
#endif

inline const std::string kSimMachine = "/tmp/sim/machine.json";
inline const std::string kSimMachineState = kSimMachine + ".state";

// edit, when given, changes the profile before it is written.
inline void install_machine(const std::string &profile_name,
                            const std::function<void(nlohmann::json &)> &edit = {})
{
    namespace fs = std::filesystem;
    fs::remove_all(kSimMachineState);
    fs::create_directories(fs::path(kSimMachine).parent_path());
    nlohmann::json profile = nlohmann::json::parse(
        std::ifstream(std::string(VSX_SOURCE_DIR) + "/sim/profiles/" + profile_name + ".json"));
    profile["sleep_scale"] = 0.01;
    if (edit)
        edit(profile);
    std::ofstream(kSimMachine) << profile.dump(2) << "\n";
    fs::create_directories("/opt/varden/server/etc");
    fs::copy_file(std::string(VSX_SOURCE_DIR) + "/sim/files/vdnbssa.txt", "/opt/varden/server/etc/vdnbssa.txt",
                  fs::copy_options::overwrite_existing);
}

// The bundled server's processors as the inventory takes them from SMBIOS,
// with socket designations that carry the slots and sockets of the ROM's
// processor table (slot 1 socket 1, slot 2 socket 2): a health log entry
// naming slot 2, socket 2 then names the second processor.
inline void processors_in_slots(nlohmann::json &profile)
{
    profile["smbios"]["processors"][0]["socket"] = "Slot 1 Proc 1";
    profile["smbios"]["processors"][1]["socket"] = "Slot 2 Proc 2";
}

inline std::vector<std::string> sim_machine_env()
{
    return {"VSX_SIM=" + kSimMachine};
}

// `vsxsim inject KEY 'VALUE'` on the test's machine, as an operator types
// it: vsxsim's output, status its exit status.
inline std::string sim_machine_inject(const std::string &key, const std::string &value, int *status)
{
    return run_capture("VSX_SIM=" + kSimMachine + " " + bin_dir() + "/vsxsim inject " + key + " '" + value + "' 2>&1",
                       status);
}
