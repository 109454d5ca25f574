// Pieces of the simulated layer shared by its own files (not for agents).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sim_device.h"

namespace vsx::sim {

// mkdir -p, each new directory with mode; true when path is a directory.
bool make_dirs(const std::string &path, mode_t mode);
// The whole regular file into out, refusing files above limit bytes.
bool read_whole_file(const std::string &path, std::string &out, off_t limit);

// Fork handling of the state lock: 0 before fork, 1 in the parent after it,
// 2 in the child.
void state_lock_fork(int phase);

// Registry look-ups; every device, file, command, port and memory model
// registers on the first look-up (see sim_devices.cpp).
SimDeviceFactory find_sim_device(const std::string &path);
std::vector<std::string> sim_device_paths();
SimFileHandler find_sim_file(const std::string &path);
SimCommandHandler find_sim_command(const std::string &program);
struct SimPortsRange {
    uint16_t first;
    uint16_t count;
    SimPortsFactory factory;
};
std::vector<SimPortsRange> sim_port_ranges();
std::vector<SimMemoryHandler> sim_memory_handlers();

// Sets the value at a dotted key ("board.present", "fans.0.status"),
// making the objects and arrays on the way; false with a message when a part
// of the key does not fit the document.
bool set_dotted(nlohmann::json &doc, const std::string &key, nlohmann::json value, std::string &error);
// The value at a dotted key (object members by name, array elements by
// index), or null when the document has none there.
nlohmann::json *find_dotted(nlohmann::json &doc, const std::string &key);
const nlohmann::json *find_dotted(const nlohmann::json &doc, const std::string &key);
// over laid on base: objects member by member, arrays element by element,
// anything else replaced; a null in over keeps what base has there. This is
// how the run's state changes a profile's hardware for one run.
nlohmann::json overlay(nlohmann::json base, const nlohmann::json &over);
// A number of a profile or state value: an integer, a boolean, or a
// decimal or 0x string; fallback for anything else.
int64_t json_number(const nlohmann::json &v, int64_t fallback);
// The member key of an object, or null when v is no object or the member is
// absent or null.
const nlohmann::json *json_member(const nlohmann::json &v, const char *key);
// Reading a profile's members: the member or a null, a number, a flag (a
// boolean or a number), a string ("" for anything else).
const nlohmann::json &json_member_or_null(const nlohmann::json &v, const char *key);
int64_t json_member_number(const nlohmann::json &v, const char *key, int64_t fallback);
bool json_member_flag(const nlohmann::json &v, const char *key, bool fallback);
std::string json_member_text(const nlohmann::json &v, const char *key);
// The profile's own text of a platform file (its "files" entry: a string,
// or an array of lines), when it has one: handlers of generated files let
// it win.
bool profile_file(const nlohmann::json &profile, const std::string &path, std::string &out);
// A command-line value: JSON when it parses, else the text as a string.
nlohmann::json parse_value(const std::string &text);

// The disk nodes /dev/sd[a-z] serve the SCSI devices of the profile's
// "scsi" section; a letter none of them claims is offered to each model
// added here (the fibre array's logical drives), first answer wins.
using SimDiskFactory = std::function<std::unique_ptr<SimDevice>(const nlohmann::json &profile, char letter)>;
void add_other_disk_model(SimDiskFactory factory);

}  // namespace vsx::sim
