// What the drive array agent shares with the fibre channel array agent:
// whether a kernel driver is loaded, and the clean-up at the agent's end.
#pragma once

#include <string>

// 1 when the driver is loaded: "vdnarray" (a /proc/devices line holds
// "xra"), "vrqif" (a line holds "vrqif"), "vdnfc" (/proc/scsi/vdnfcTS can be
// read); 0 for any other name or a file that cannot be read.
int driver_loaded(const char *name);

// The storage array agents' start-up command line with getopt's optstring:
// without an argument "<program>: insufficient arguments", -1; otherwise the
// platform's five-second start-up sleep, then storage_agent_options (-h, -i,
// -p, -s, -t) with -c TEXT accepted and unused when optstring has it; any
// other option prints "<program>: Unknown command line option: X" and the
// usage, -1. 0 / -1.
int array_agent_options(int argc, char **argv, const char *optstring);

// The clean-up of an agent whose objects live in own_dir (xra, fca) and
// whose storage box objects live in the shared stsys_dir: removes own_dir,
// empties obj_list, unlinks the files of the agent's own storage box
// objects, then removes stsys_dir when no other agent's file is left in it,
// and own_dir again. 0.
int array_cleanup_agent(const std::string &own_dir, const std::string &stsys_dir);
