// Object identifiers, octet strings and SNMP values as the peer managers hold
// them, and the codes of the SMI syntax, access and status words of the MIB
// definition tables.
#pragma once

#include <cstddef>
#include <cstdint>

struct vdn_oid {
    int16_t count;     // number of arcs
    uint32_t *arcs;    // allocated array of count arcs
};

struct vdn_octet {
    uint8_t *data;     // allocated copy of the bytes, NUL after them
    int32_t length;    // not counting the NUL
};

// ASN.1 types of a vdn_mib_value.
enum : uint16_t {
    VDN_INTEGER_TYPE = 2,
    VDN_OCTET_PRIM_TYPE = 4,
    VDN_NULL_TYPE = 5,
    VDN_OBJECT_ID_TYPE = 6,
    VDN_IP_ADDR_PRIM_TYPE = 0x40,
    VDN_COUNTER_TYPE = 0x41,
};

struct vdn_mib_value {
    uint16_t type;
    uint32_t unsigned_value;   // VDN_COUNTER_TYPE
    int32_t integer_value;     // VDN_INTEGER_TYPE
    vdn_octet *octet;          // octet string, OID text or IP address bytes
};

vdn_oid *vdn_make_oid_from_dot(const char *dotted);
vdn_oid *vdn_make_oid_from_array(const int32_t *arcs, int count);
vdn_oid *vdn_copy_oid(const vdn_oid *oid);
// Writes the arcs as "%u" joined by "."; out must hold vdn_oid_text_size(oid) bytes.
void vdn_oid_to_dot(const vdn_oid *oid, char *out);
size_t vdn_oid_text_size(const vdn_oid *oid);
void vdn_free_oid(vdn_oid *oid);
int vdn_compare_oid(const vdn_oid *a, const vdn_oid *b);

vdn_octet *vdn_make_octet_from_text(const char *text);
vdn_octet *vdn_make_octetstring(const uint8_t *bytes, int32_t length);
void vdn_free_octet(vdn_octet *octet);

vdn_mib_value *vdn_new_mib_value();
void vdn_free_mib_value(vdn_mib_value *value);

int vdn_mib_type_code(const char *word);
int vdn_mib_access_code(const char *word);
int vdn_mib_status_code(const char *word);
const char *vdn_mib_type_name(int code);
const char *vdn_mib_access_name(int code);
