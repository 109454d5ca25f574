// Pieces of the platform library shared by its own files.
#pragma once

#include <memory>
#include <string>

#include "platform.h"

namespace vsx {

std::unique_ptr<Platform> make_linux_platform();
// command through /bin/sh -c, standard output and error captured.
int run_shell_command(const std::string &command, std::string &output);

}  // namespace vsx
