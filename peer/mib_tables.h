// The peer manager's MIB, compiled in.  mib_def_table lists every MIB object
// of the family (name, dotted OID, syntax, access, status); pairs_table lists
// the objects actually served and the registry object kind holding each.
// The program of each family links exactly one of mib_table_storage.cpp and
// mib_table_server.cpp, which define the symbols below.
#pragma once

#include <cstdint>

struct mib_def_row {
    const char *name;    // MIB object name, equal to the item name in the object files
    const char *asn_dot; // dotted OID; for a table column the column OID without index
    const char *syntax;  // "INTEGER", "Counter", "Gauge", "DisplayString", "OctetString", "IpAddress"
    const char *access;  // "read-only", "read-write"
    const char *status;  // "mandatory", "deprecated", "optional"
};

enum : uint8_t { SCALAR = 1, TABLE = 2 };

struct pairs_entry {
    char name[80];       // MIB object name
    int32_t item;        // item index in the object files; -1 until first found
    int8_t index_count;  // index arcs after a column OID: 0 for scalars, 1..4 for tables
    char path[80];       // registry-relative object kind: agent sub-directory "/" kind
    uint8_t kind;        // SCALAR or TABLE
};

// Ends with a row whose name is nullptr; the count leaves that row out.
extern const mib_def_row mib_def_table[];
extern const int mib_def_table_count;

// Mutable: the item indices are filled in at run time.
extern pairs_entry pairs_table[];
extern const int pairs_table_count;
