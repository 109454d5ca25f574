// The peer manager's use of the Net-SNMP client library: the communities and
// trap sinks of the SNMP master's configuration (snmpd.conf), GETs of an
// integer and of a string from the local SNMP master, and SNMPv1 trap
// sessions. Main thread only.
#pragma once

#include <cstdint>

struct snmp_session;

// Keeps the application name (at most 31 characters) and initialises the
// SNMP library under it, once per process. Returns 0.
int init_snmp_appname(const char *name);

// Opens the SNMPv1 session to the SNMP master on host ("host" uses port 161;
// "host:port" names another port) with the local community, or "public" when
// the configuration gave none. A session still open is closed first.
// Returns 0, or -1 (no application name yet, or the open failed).
int init_snmp_connection(const char *host);
void close_snmp_connection();

// Result codes of the GETs over the local session.
enum : int {
    SNMP_GLUE_OK = 0,
    SNMP_GLUE_NO_SUCH = -1,     // no such object, or a value of another type
    SNMP_GLUE_TIMEOUT = -2,
    SNMP_GLUE_NO_MEMORY = -3,
    SNMP_GLUE_FAILED = -999,    // bad OID text, no session, any other failure
};

// GET of one object (dotted OID text) from the local session. *lib_error gets
// the library's error number after a failed exchange, the answer's error
// status after an error answer, else 0.
// The integer GET takes INTEGER, Counter32, Gauge32 and UInteger32 values.
int snmp_get_int(const char *oid, int32_t *out, int *lib_error);
// The string GET takes OCTET STRING values: at most *length (in: capacity)
// bytes go to buf, without a terminating NUL; *length (out) is their count.
int snmp_get_string(const char *oid, char *buf, int32_t *length, int *lib_error);

// Reads the SNMP master's configuration on the first call: the "snmpd"
// configuration files along SNMPCONFPATH (set to the traditional path when
// unset). Later calls change nothing.
void find_community_string();

// What the configuration gave (valid after find_community_string()).
const char *local_community();          // "" when none was acceptable
bool local_community_rw();              // it came from an "rwcommunity" line
char *default_trap_community();         // malloc'd; "public" when none
// Copies of the trap sinks, in file order: *hosts and *communities are
// malloc'd arrays of *count malloc'd texts (a community is null when the line
// had none); both null when there is no sink. Returns *count.
int trap_sinks(int *count, char ***hosts, char ***communities);

// Opens an SNMPv1 session for sending traps to host (port 162 unless the
// host text names one) with community ("public" when null). Close it with
// snmp_close(). Returns null (logged) when the open failed.
snmp_session *snmp_open_trap_session(const char *host, const char *community);

// Forgets what the configuration gave, so that the next
// find_community_string() reads it again. For tests.
void snmp_glue_reset_for_tests();
