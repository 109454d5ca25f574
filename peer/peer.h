// The peer manager's modules and what they share. One source serves both
// families: the storage build (vsxdiskgated) and the server build
// (vsxhostgated) differ in the constants below and in their MIB tables.
#pragma once

#include <cstdint>
#include <cstdio>

#include "agentmsg.h"
#include "build_config.h"
#include "mib.h"
#include "mib_tables.h"
#include "obj.h"

#if defined(VSX_FAMILY_STORAGE)
inline constexpr char PEER_PROG[] = "vsxdiskgated";
inline constexpr char PEER_TAG[] = "[vsxdiskgate]";
inline constexpr char PEER_FAMILY_WORD[] = "Storage";
inline constexpr int32_t peer_groups[] = {3, 5, 7, 8, 14, 16, 0};
#else
inline constexpr char PEER_PROG[] = "vsxhostgated";
inline constexpr char PEER_TAG[] = "[vsxhostgate]";
inline constexpr char PEER_FAMILY_WORD[] = "Server";
inline constexpr int32_t peer_groups[] = {1, 2, 6, 9, 0};
#endif

// --- MIB definition array and registry paths --------------------------------

struct mib_def {
    vdn_oid *oid;
    pairs_entry *pairs_ptr;
    int type;     // syntax code
    int access;   // access code
    int status;   // status code
};

struct mibdefs_entry {
    mib_def *def;
    const char *asn_dot;
};

extern mibdefs_entry *mibdefsarray;
extern int mibdefs_count;

int get_mib_defs();
void free_mib_defs();
pairs_entry *find_pairs_entry(const char *name);
// path must hold PEER_PATH_MAX bytes.
inline constexpr size_t PEER_PATH_MAX = 512;
int find_registry_path(const vdn_oid *request, char *path, mib_def **def);
int get_mib_obj(const vdn_oid *request, obj_rec **obj, int *item);
// With bound, entries whose OID lies past it are not looked at: the caller
// has a next object there already.
int getnext_mib_obj(const vdn_oid *request, obj_rec **obj, int *item, vdn_oid **next,
                    const vdn_oid *bound = nullptr);
int find_def_index(const vdn_oid *request, int *after);
obj_rec *get_first_obj(const vdn_oid *request, int index, vdn_oid **oid_out, int *item);
char *mib_dot_of_name(const char *name, uint8_t *kind);

// --- Requests from the extension --------------------------------------------

int RequestReceived(const uint32_t *arcs, int32_t arc_count, int32_t serial, int32_t code, int32_t value,
                    const uint8_t *data, int32_t data_length);
int get_mib_value(const vdn_oid *request, vdn_mib_value **value);
int getnext_mib_value(const vdn_oid *request, vdn_mib_value **value, vdn_oid **next);
vdn_mib_value *vdn_mib_get(const obj_rec *obj, int item);
int forward_set(const vdn_oid *request, int32_t value, const uint8_t *data, uint32_t length, int *value_type);
int commit_pending_sets(uint8_t flag);

// --- Router link -------------------------------------------------------------

using request_callback = int (*)(const uint32_t *arcs, int32_t arc_count, int32_t serial, int32_t code,
                                 int32_t value, const uint8_t *data, int32_t data_length);
int get_socket_base();
int router_register_groups(const char *app_name, const int32_t *groups, request_callback callback);
int router_unregister_groups(const int32_t *groups);
void router_shutdown();
int router_respond(const uint32_t *arcs, int32_t arc_count, int32_t serial, int32_t value_type, int32_t value,
                   const uint8_t *data, int32_t data_length);

// --- Mailbox -----------------------------------------------------------------

extern int peer_queue;      // the family's queue id, -1 until created
extern int32_t peer_pid;    // own mailbox for SET answers

// mailbox -1 reads the request mailbox (1), else that mailbox.
int read_mail(uint8_t no_wait, uint8_t awaited, int32_t mailbox, int32_t sequence);
int do_connect(agent_msg *msg, int length);
int agent_disconnect(const agent_msg *msg, int length);
int mail_all_agents(int32_t command);
int send_and_wait(int32_t destination, int32_t command, agent_msg *msg, int length, uint8_t wait,
                  int32_t sender);
int dump_object_mail(const char *key, size_t length);
// A peer manager that died without its exit sequence leaves the trap it was
// handling and its queue with the traps sent into it since: before the stale
// queue is removed they are taken over and handed to the main loop first, in
// that order (the number taken).
int take_over_stale_traps();
// At the exit, before the queue is removed: the traps still waiting in it
// go through the pipeline (the number handled).
int handle_last_traps();

// --- Traps ---------------------------------------------------------------------

inline constexpr char VSX_CONF_FILE[] = "/opt/varden/vsx.conf";
int read_trapemail_lines(const char *path);
int handle_trap_mail(const uint8_t *payload, int length);
int trapemail_send(const char *text);
int do_snmp_trap(const trap_rec *rec, int length);

// The board's copy of the first trap sink's trap.
struct snmp_pdu;
// Lays the trap out as a board trap record; length: in the capacity, out
// the record's length. 0, or -1 when the record does not fit.
int tqm_trap_build(int32_t trap, const snmp_pdu *pdu, uint8_t *record, int *length);
void board_trap_copy(int32_t trap, const snmp_pdu *pdu);
