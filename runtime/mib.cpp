/*
 * Builds, copies, compares, prints and frees object identifiers and octet strings, and translates
 * definition words to codes and back to names. OID makers all allocate through new_oid, which
 * enforces the arc limit, while copying, printing and comparing take their length from arc_count,
 * so a null or malformed OID acts as an empty one. Makers return null on failure, otherwise a heap
 * object owning its array, to be released with the matching vdn_free function. Word lookups only
 * read constant tables.
 */
#include <cstddef>
#include <cstdint>

#include "mib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Limits of a dotted OID text after "enterprises" has been expanded.
constexpr size_t max_oid_text = 255;
// Must stay within int16_t, because new_oid narrows the count to that type.
constexpr int max_oid_arcs = 128;

constexpr char enterprises_word[] = "enterprises";
// Must keep exactly as many characters as the word, 11 each, because it is copied over the word in
// place.
constexpr char enterprises_arcs[] = "1.3.6.1.4.1";
constexpr size_t enterprises_len = sizeof enterprises_word - 1;

// A new OID of count arcs, all 0; null when no memory or count is out of range.
vdn_oid *new_oid(int count)
{
    if (count < 0 || count > max_oid_arcs)
        return nullptr;
    vdn_oid *oid = new (std::nothrow) vdn_oid{static_cast<int16_t>(count), nullptr};
    if (oid == nullptr)
        return nullptr;
    // An empty OID still gets one element, so arcs is non-null in each OID made here.
    oid->arcs = new (std::nothrow) uint32_t[count > 0 ? count : 1]();
    if (oid->arcs == nullptr) {
        delete oid;
        return nullptr;
    }
    return oid;
}

// Arc count of an OID, never negative.
int arc_count(const vdn_oid *oid)
{
    return (oid == nullptr || oid->arcs == nullptr || oid->count < 0) ? 0 : oid->count;
}

// Lookups match word and yield code, or match code and yield name. Codes must be nonzero, since
// code_of returns 0 for no match.
struct word_code {
    const char *word;
    int code;
    const char *name;
};

constexpr word_code type_words[] = {
    {"Aggregate", 1, "AGGREGATE"},
    {"Counter", 2, "COUNTER"},
    {"DisplayString", 3, "DISPLAYSTRING"},
    {"Gauge", 4, "GAUGE"},
    {"INTEGER", 5, "INTEGER"},
    {"IpAddress", 6, "IPADDRESS"},
    {"NetworkAddress", 7, "NETWORKADDRESS"},
    {"ObjectID", 8, "OBJECTID"},
    {"OctetString", 9, "OCTETSTRING"},
    {"PhysAddress", 10, "PHYSADDRESS"},
    {"TimeTicks", 11, "TIMETICKS"},
};

constexpr word_code access_words[] = {
    {"not-accessible", 1, "NOT-ACCESSIBLE"},
    {"read-only", 2, "READ-ONLY"},
    {"read-write", 3, "READ-WRITE"},
};

constexpr word_code status_words[] = {
    {"deprecated", 1, "DEPRECATED"},
    {"mandatory", 2, "MANDATORY"},
};

// Ignores case but needs the whole word: "READ-only" gives 2 in access_words, "read" gives 0.
template <size_t N>
int code_of(const word_code (&table)[N], const char *word)
{
    if (word == nullptr)
        return 0;
    for (const word_code &w : table)
        if (strcasecmp(w.word, word) == 0)
            return w.code;
    return 0;
}

// The result is a string constant, never null, and must not be freed.
template <size_t N>
const char *name_of(const word_code (&table)[N], int code)
{
    for (const word_code &w : table)
        if (w.code == code)
            return w.name;
    return "UNKNOWN";
}

}  // namespace

vdn_oid *vdn_make_oid_from_dot(const char *dotted)
{
    if (dotted == nullptr)
        return nullptr;

    // Expand a leading "enterprises" (same length as its arcs) into a local
    // copy, refusing texts that do not fit.
    size_t len = strnlen(dotted, max_oid_text + 1);
    if (len > max_oid_text)
        return nullptr;
    char text[max_oid_text + 1];
    memcpy(text, dotted, len);
    text[len] = '\0';
    // "enterprises.9.1" becomes "1.3.6.1.4.1.9.1", which then parses as 8 arcs.
    if (len >= enterprises_len && strncasecmp(text, enterprises_word, enterprises_len) == 0)
        memcpy(text, enterprises_arcs, enterprises_len);

    // One arc more than there are dots, so an empty text yields a single arc of 0.
    int count = 1;
    for (size_t i = 0; i < len; ++i)
        if (text[i] == '.')
            ++count;
    vdn_oid *oid = new_oid(count);
    if (oid == nullptr)
        return nullptr;

    const char *p = text;
    for (int i = 0; i < count; ++i) {
        // Conversion stops at the next dot, and an empty piece converts to 0: "1..3" gives 1, 0,
        // 3.
        unsigned long v = strtoul(p, nullptr, 10);
        // Where unsigned long has 64 bits, larger values are capped here instead of wrapping.
        oid->arcs[i] = v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
        const char *dot = strchr(p, '.');
        if (dot == nullptr)
            break;
        p = dot + 1;
    }
    return oid;
}

// Null arcs are accepted only with count 0. Negative arcs wrap to unsigned, so -1 is stored as
// 4294967295.
vdn_oid *vdn_make_oid_from_array(const int32_t *arcs, int count)
{
    if (arcs == nullptr && count != 0)
        return nullptr;
    vdn_oid *oid = new_oid(count);
    if (oid == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i)
        oid->arcs[i] = static_cast<uint32_t>(arcs[i]);
    return oid;
}

vdn_oid *vdn_copy_oid(const vdn_oid *oid)
{
    if (oid == nullptr)
        return nullptr;
    int count = arc_count(oid);
    vdn_oid *copy = new_oid(count);
    if (copy == nullptr)
        return nullptr;
    // With count 0 the source arcs may be null, which memcpy must not be given.
    if (count > 0)
        memcpy(copy->arcs, oid->arcs, static_cast<size_t>(count) * sizeof *oid->arcs);
    return copy;
}

void vdn_oid_to_dot(const vdn_oid *oid, char *out)
{
    if (out == nullptr)
        return;
    char *p = out;
    *p = '\0';
    int count = arc_count(oid);
    // sprintf returns the characters written, so p always rests on the NUL that the next arc
    // overwrites.
    for (int i = 0; i < count; ++i)
        p += sprintf(p, i == 0 ? "%u" : ".%u", static_cast<unsigned>(oid->arcs[i]));
}

size_t vdn_oid_text_size(const vdn_oid *oid)
{
    int count = arc_count(oid);
    size_t size = 1;   // the NUL
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            ++size;    // the "."
        uint32_t v = oid->arcs[i];
        // Runs at least once, so an arc of 0 counts its one digit. For 1.3.10 the total is 4
        // digits, 2 dots and the NUL: 7.
        do {
            ++size;
            v /= 10;
        } while (v != 0);
    }
    return size;
}

void vdn_free_oid(vdn_oid *oid)
{
    if (oid == nullptr)
        return;
    delete[] oid->arcs;
    delete oid;
}

// The first differing arc decides, compared unsigned; if one OID is a prefix of the other, the
// shorter sorts first, so 1.3 comes before 1.3.0.
int vdn_compare_oid(const vdn_oid *a, const vdn_oid *b)
{
    int na = arc_count(a);
    int nb = arc_count(b);
    int n = na < nb ? na : nb;
    for (int i = 0; i < n; ++i) {
        if (a->arcs[i] < b->arcs[i])
            return -1;
        if (a->arcs[i] > b->arcs[i])
            return 1;
    }
    if (na == nb)
        return 0;
    return na < nb ? -1 : 1;
}

vdn_octet *vdn_make_octet_from_text(const char *text)
{
    if (text == nullptr)
        return nullptr;
    size_t len = strlen(text);
    // Checked before the cast to int32_t, which could not represent a longer length.
    if (len > static_cast<size_t>(INT32_MAX) - 1)
        return nullptr;
    return vdn_make_octetstring(reinterpret_cast<const uint8_t *>(text), static_cast<int32_t>(len));
}

// Bytes may contain NULs, as length alone decides what is copied. INT32_MAX is refused so that
// length plus the added NUL still fits an int32_t.
vdn_octet *vdn_make_octetstring(const uint8_t *bytes, int32_t length)
{
    if (length < 0 || length == INT32_MAX || (bytes == nullptr && length != 0))
        return nullptr;
    vdn_octet *octet = new (std::nothrow) vdn_octet{nullptr, length};
    if (octet == nullptr)
        return nullptr;
    octet->data = new (std::nothrow) uint8_t[static_cast<size_t>(length) + 1];
    if (octet->data == nullptr) {
        delete octet;
        return nullptr;
    }
    if (length > 0)
        memcpy(octet->data, bytes, static_cast<size_t>(length));
    octet->data[length] = '\0';
    return octet;
}

void vdn_free_octet(vdn_octet *octet)
{
    if (octet == nullptr)
        return;
    delete[] octet->data;
    delete octet;
}

vdn_mib_value *vdn_new_mib_value()
{
    // The braces zero every field, so octet starts null and an unfilled value can be freed.
    return new (std::nothrow) vdn_mib_value{};
}

// Frees the attached octet too, so it must not be shared with another value or freed separately.
void vdn_free_mib_value(vdn_mib_value *value)
{
    if (value == nullptr)
        return;
    vdn_free_octet(value->octet);
    delete value;
}

int vdn_mib_type_code(const char *word)
{
    return code_of(type_words, word);
}

int vdn_mib_access_code(const char *word)
{
    return code_of(access_words, word);
}

int vdn_mib_status_code(const char *word)
{
    return code_of(status_words, word);
}

const char *vdn_mib_type_name(int code)
{
    return name_of(type_words, code);
}

const char *vdn_mib_access_name(int code)
{
    return name_of(access_words, code);
}
