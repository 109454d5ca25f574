// The agent skeleton: every agent program's entry point, poll timer,
// signals, registration with the family's peer manager, mail handling and
// traps. An agent supplies the hooks init_agent, get_data and cleanup_agent
// and its object list obj_list; it links the family's runtime library and
// the small entry library that holds main.
#pragma once

#include <cstdint>

#include "agentmsg.h"
#include "obj.h"

struct queue_node;

// Hooks every agent program defines.
int init_agent(int argc, char **argv);
int get_data();
int cleanup_agent();
extern queue_node *obj_list;

// Skeleton state an agent may read.
extern int32_t my_mbox;
extern char prog_name[];
extern uint8_t ignore_peer_exit;

inline constexpr char TRAP_MAIL_COMMAND[] = "/bin/mailx -s 'VARDEN Agent Trap Alert' root";
// Peer managers receive at most this many bytes after the destination word.
inline constexpr uint32_t TRAP_MSG_MAX = 4096;

// The body of main: never returns.
[[noreturn]] int agent_main(int argc, char **argv);
int main_init(int argc, char **argv);
int install_signals();
int find_peer();
int register_agent();
int unregister_agent();
int process_mail();
// Applies a MAIL_SET payload of avail bytes; 0 accepted, -1 refused.
int do_set_obj(const set_req *req, uint32_t avail);
int send_trap(obj_rec *obj, const int32_t *indices, int32_t count, const char *message, int32_t trap);
[[noreturn]] void agent_exit();
int set_poll_time(uint32_t seconds);
// Raises the alarm flag: the poll hook runs as soon as the mail being
// handled is done, before the next period.
void request_poll();
uint32_t get_poll_time();
// The poll-frequency SET of an agent's OS common object, for its item's set
// hook: the value is a 32-bit number of seconds. 0 and negative numbers are
// refused (taken as unsigned, a negative one would put the next poll some
// 136 years away), and so is a value shorter than 4 bytes. The check phase
// changes nothing; the commit sets the item, makes it the skeleton's poll
// time (the alarm already running keeps its time) and writes the object.
int agent_poll_freq_set(uint32_t op, obj_rec *obj, item_desc *item, const uint8_t *value, uint32_t length);

int set_set_flag(int32_t flag);
int set_trap_flag(int32_t flag);

// Command-line helpers the agents' option parsers share.
// The leading decimal number of an option's text, as atoi reads it; a
// number beyond the range of int32 saturates instead of being undefined.
int32_t option_number(const char *text);
// 0 for "OK", -1 for "NOT_OK", anything else a value set_set_flag and
// set_trap_flag refuse.
int32_t option_flag(const char *text);
// -s TEXT (option 's') or -t TEXT (any other): sets the SET or trap flag;
// a text other than OK or NOT_OK logs "<program>: Bad set|trap argument:
// TEXT  (PEER3005)" and gives -1.
int apply_flag_option(int option, const char *text);
// The storage agents' forms of the same, plain lines on standard error:
// -s/-t ("<program>: Bad set|trap argument: TEXT") and -p SECONDS (a
// negative number: "<program>: Bad poll time argument"; a number beyond
// int32 is taken as its largest value). 0 / -1.
int apply_storage_flag_option(int option, const char *text);
int apply_storage_poll_option(const char *text);
// A letter of an agent's own, with its argument (null for a letter without
// one): 0 to go on, -1 to end start-up.
using agent_option_hook = int (*)(int option, const char *arg);
// getopt over argv from its first argument, getopt's own messages off: -h
// prints the usage and gives -1, -i sets ignore_peer_exit; every other
// result ('?' for an unknown letter, ':' for a missing argument when
// optstring starts with ':') goes to other. 0 / -1.
int agent_getopt(int argc, char **argv, const char *optstring, agent_option_hook other);
// The storage agents' command line on agent_getopt: -p, -s and -t as
// apply_storage_poll_option and apply_storage_flag_option take them, the
// other letters of optstring to extra (when given); an unknown letter or a
// missing argument: "<program>: Unknown command line option: X" and the
// usage, -1. 0 / -1.
int storage_agent_options(int argc, char **argv, const char *optstring, agent_option_hook extra = nullptr);
void print_usage(const char *program);
// Whether the agent is registered with its peer manager now.
bool agent_registered();
// Number of traps kept while unregistered.
int pending_trap_count();
