// The fibre channel array agent's pass: the state it keeps from pass to
// pass, do_fca (lists, traps, objects, sweep, trap-file housekeeping) and
// the start-up pieces its init_agent uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fca.h"

struct fca_agent {
    fca_lists lists;
    std::string fca_dir;      // <registry>/fca: the agent's objects and trap files
    std::string stsys_dir;    // <registry>/stsys: shared with the drive array agent
    bool first_pass = true;
    int failures = 0;         // failed polls since start, never reset
    int consecutive = 0;      // failed polls in a row
    int housekeeping = 0;     // passes since the last trap-file housekeeping
    int change = 0;           // this pass rebuilt the lists: sweep what it did not refresh
    // The trap files listed at the last housekeeping (full paths), deleted
    // at the next one.
    std::vector<std::string> trap_files;
};

// The agent of this process.
fca_agent &fca_agent_state();

// One pass. 0 or -1 (with the pass's message on standard error).
int do_fca(fca_agent &agent);
// Every 101st pass: deletes the trap files listed last time, makes
// trap.0 and lists the fca directory's trap* files for the next time.
void fca_trap_housekeeping(fca_agent &agent);
// Passes between two housekeepings, and the most names one listing keeps.
constexpr int FCA_HOUSEKEEPING_PASSES = 101;
constexpr size_t FCA_TRAP_FILES_MAX = 10000;
// Removes what an earlier run left in dir (files only, the directory stays).
void fca_empty_directory(const std::string &dir);
