// The words and row shapes the two families' MIB table sources are written
// in: one line per row, close to how the MIB lists them.
#pragma once

#include "mib_tables.h"

namespace mib_words {

constexpr const char INTEGER[] = "INTEGER";
constexpr const char COUNTER[] = "Counter";
constexpr const char GAUGE[] = "Gauge";
constexpr const char DISPLAY_STRING[] = "DisplayString";
constexpr const char OCTET_STRING[] = "OctetString";
constexpr const char IP_ADDRESS[] = "IpAddress";

constexpr const char RO[] = "read-only";
constexpr const char RW[] = "read-write";

constexpr const char MANDATORY[] = "mandatory";
constexpr const char DEPRECATED[] = "deprecated";
constexpr const char OPTIONAL[] = "optional";

}  // namespace mib_words

using namespace mib_words;

// One MIB object: name, dotted OID (a table column without its index),
// syntax, access, status.
#define ROW(name, oid, syntax, access, status) {name, oid, syntax, access, status}
// One served object: name, index arcs after the OID (0 for a scalar),
// registry object kind, SCALAR or TABLE.  The item index is found at run time.
#define PAIR(name, index_count, path, kind) {name, -1, index_count, path, kind}
