/*
 * Checks object identifiers, octet strings, values and MIB words entirely in memory. Text or
 * arrays go in, an allocated object comes back, its fields are compared and the test frees it.
 * Refused input gives a null pointer, which the free functions accept, so refused cases need no
 * separate cleanup. Words map to small positive codes with 0 for an unknown one, and type and
 * access codes are also mapped back to names.
 */
#include "mib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> arcs_of(const vdn_oid *oid)
{
    return std::vector<uint32_t>(oid->arcs, oid->arcs + oid->count);
}

std::string dot_of(const vdn_oid *oid)
{
    // The reported size includes the NUL. A size that is too large leaves a '#' in the last place,
    // which the check below catches before the string is cut to its text.
    std::string out(vdn_oid_text_size(oid), '#');
    vdn_oid_to_dot(oid, out.data());
    EXPECT_EQ(out.back(), '\0') << "text size does not match the text";
    out.resize(std::strlen(out.c_str()));
    return out;
}

TEST(Oid, ParseAndPrint)
{
    struct Case {
        const char *text;
        std::vector<uint32_t> arcs;
        const char *printed;
    };
    // "enterprises" in either letter case stands for 1.3.6.1.4.1 and is printed as digits, so the
    // printed text can differ from the input. Arcs are unsigned 32-bit numbers, and an empty one
    // reads as 0.
    const Case cases[] = {
        {"1.3.6.1.2.1.1.5.0", {1, 3, 6, 1, 2, 1, 1, 5, 0}, "1.3.6.1.2.1.1.5.0"},
        {"enterprises.30187.1.1.0", {1, 3, 6, 1, 4, 1, 30187, 1, 1, 0}, "1.3.6.1.4.1.30187.1.1.0"},
        {"ENTERPRISES.30187", {1, 3, 6, 1, 4, 1, 30187}, "1.3.6.1.4.1.30187"},
        {"enterprises", {1, 3, 6, 1, 4, 1}, "1.3.6.1.4.1"},
        {"42", {42}, "42"},
        {"1.4294967295.2147483648", {1, 4294967295u, 2147483648u}, "1.4294967295.2147483648"},
        {"1..2", {1, 0, 2}, "1.0.2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        vdn_oid *oid = vdn_make_oid_from_dot(c.text);
        ASSERT_NE(oid, nullptr);
        EXPECT_EQ(arcs_of(oid), c.arcs);
        EXPECT_EQ(dot_of(oid), c.printed);
        vdn_free_oid(oid);
    }
}

TEST(Oid, ParseBounds)
{
    // One digit and 127 times ".1" make 1 + 254 = 255 characters, which reaches the length and arc
    // limits together.
    std::string arcs128 = "1";
    for (int i = 1; i < 128; ++i)
        arcs128 += ".1";   // 255 characters, 128 arcs
    // "enterprises" is as long as its expansion but holds five more dots;
    // empty arcs read as 0.
    std::string expands_to_128 = "enterprises" + std::string(122, '.');
    // The word gives 6 arcs and each dot adds one, so 123 dots make 129 arcs although the text has
    // only 134 characters. The arc limit is thus tested apart from the length limit.
    std::string expands_to_129 = "enterprises" + std::string(123, '.');
    std::string long_text(256, '1');

    struct Case {
        const char *name;
        std::string text;
        int count;   // -1: refused
    };
    const Case cases[] = {
        {"255 characters, 128 arcs", arcs128, 128},
        {"256 characters", long_text, -1},
        {"128 arcs after expansion", expands_to_128, 128},
        {"129 arcs after expansion", expands_to_129, -1},
        {"255 digits in one arc", long_text.substr(0, 255), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vdn_oid *oid = vdn_make_oid_from_dot(c.text.c_str());
        if (c.count < 0) {
            EXPECT_EQ(oid, nullptr);
        } else {
            ASSERT_NE(oid, nullptr);
            EXPECT_EQ(oid->count, c.count);
        }
        vdn_free_oid(oid);
    }
    EXPECT_EQ(vdn_make_oid_from_dot(nullptr), nullptr);
}

TEST(Oid, FromArrayAndCopyAreIndependent)
{
    // -1 has the same 32 bits as 4294967295, the value it must read back as.
    const int32_t arcs[] = {1, 3, 6, -1};
    vdn_oid *oid = vdn_make_oid_from_array(arcs, 4);
    ASSERT_NE(oid, nullptr);
    EXPECT_EQ(arcs_of(oid), (std::vector<uint32_t>{1, 3, 6, 4294967295u}));
    EXPECT_EQ(dot_of(oid), "1.3.6.4294967295");

    vdn_oid *copy = vdn_copy_oid(oid);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->arcs, oid->arcs);
    // If the copy shared the array, its first arc would now read 9.
    oid->arcs[0] = 9;
    EXPECT_EQ(arcs_of(copy), (std::vector<uint32_t>{1, 3, 6, 4294967295u}));
    vdn_free_oid(oid);
    vdn_free_oid(copy);

    EXPECT_EQ(vdn_make_oid_from_array(arcs, -1), nullptr);
    // 129 is one above the limit of 128 arcs. It has to be refused before the array is read, as
    // that holds just four.
    EXPECT_EQ(vdn_make_oid_from_array(arcs, 129), nullptr);
    EXPECT_EQ(vdn_make_oid_from_array(nullptr, 3), nullptr);
    EXPECT_EQ(vdn_copy_oid(nullptr), nullptr);
    vdn_free_oid(nullptr);
}

TEST(Oid, CompareIsNumericArcByArc)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    // The first unequal arc decides, and only then does length count: 30187.16 follows 30187.3.2.1
    // because 16 is above 3, while a plain prefix sorts first. 1.2 comes before 1.10, which a text
    // comparison would reverse.
    const Case cases[] = {
        {"1.3.6.1.4.1.30187.3", "1.3.6.1.4.1.30187.3.1", -1},
        {"1.3.6.1.4.1.30187.16", "1.3.6.1.4.1.30187.3.2.1", 1},
        {"1.3.6.1.4.1.30187.3", "1.3.6.1.4.1.30187.3", 0},
        {"1.2", "1.10", -1},
        {"1.4294967295", "1.1", 1},   // unsigned, not signed arcs
        {"2", "1.9.9", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        vdn_oid *a = vdn_make_oid_from_dot(c.a);
        vdn_oid *b = vdn_make_oid_from_dot(c.b);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(vdn_compare_oid(a, b), c.expected);
        // Swapping the operands must flip the sign, and the results are exactly -1, 0 and 1.
        EXPECT_EQ(vdn_compare_oid(b, a), -c.expected);
        vdn_free_oid(a);
        vdn_free_oid(b);
    }
}

TEST(Octet, CopiesBytesAndAddsNul)
{
    const uint8_t ip[] = {10, 0, 0, 1};
    vdn_octet *o = vdn_make_octetstring(ip, 4);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->length, 4);
    EXPECT_NE(o->data, ip);
    EXPECT_EQ(std::memcmp(o->data, ip, 4), 0);
    // The NUL lies just past the counted length, so the data can serve as a C string while length
    // stays 4.
    EXPECT_EQ(o->data[4], 0);
    vdn_free_octet(o);

    vdn_octet *t = vdn_make_octet_from_text("public");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->length, 6);
    EXPECT_STREQ(reinterpret_cast<const char *>(t->data), "public");
    vdn_free_octet(t);

    // A null pointer is accepted with length 0 and still gives a buffer that holds the NUL; with
    // length 4 it is refused.
    vdn_octet *e = vdn_make_octetstring(nullptr, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->length, 0);
    EXPECT_EQ(e->data[0], 0);
    vdn_free_octet(e);

    EXPECT_EQ(vdn_make_octetstring(ip, -1), nullptr);
    EXPECT_EQ(vdn_make_octetstring(nullptr, 4), nullptr);
    EXPECT_EQ(vdn_make_octet_from_text(nullptr), nullptr);
    vdn_free_octet(nullptr);
}

TEST(MibValue, StartsZeroedAndFreesItsOctet)
{
    vdn_mib_value *v = vdn_new_mib_value();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, 0);
    EXPECT_EQ(v->unsigned_value, 0u);
    EXPECT_EQ(v->integer_value, 0);
    EXPECT_EQ(v->octet, nullptr);
    v->type = VDN_OCTET_PRIM_TYPE;
    // The value owns the octet from here on, so freeing it separately as well would be a double
    // free.
    v->octet = vdn_make_octet_from_text("x");
    vdn_free_mib_value(v);   // the octet goes with it (checked under ASan)
    vdn_free_mib_value(nullptr);
}

TEST(MibWords, Codes)
{
    struct Case {
        // The three lookups share one signature, so a pointer in the row lets a single loop run
        // them.
        int (*fn)(const char *);
        const char *word;
        int code;
    };
    // Letter case is ignored but the word must be complete: "Count" does not pass for "counter".
    // Unknown, empty and null words give 0.
    const Case cases[] = {
        {vdn_mib_type_code, "counter", 2},
        {vdn_mib_type_code, "DisplayString", 3},
        {vdn_mib_type_code, "integer", 5},
        {vdn_mib_type_code, "TIMETICKS", 11},
        {vdn_mib_type_code, "Unsigned32", 0},
        {vdn_mib_type_code, "Count", 0},
        {vdn_mib_type_code, "", 0},
        {vdn_mib_type_code, nullptr, 0},
        {vdn_mib_access_code, "not-accessible", 1},
        {vdn_mib_access_code, "Read-Only", 2},
        {vdn_mib_access_code, "read-write", 3},
        {vdn_mib_access_code, "write-only", 0},
        {vdn_mib_status_code, "deprecated", 1},
        {vdn_mib_status_code, "MANDATORY", 2},
        {vdn_mib_status_code, "optional", 0},
        {vdn_mib_status_code, nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fn(c.word), c.code) << (c.word ? c.word : "(null)");
}

TEST(MibWords, NamesAreUpperCaseAndReadBack)
{
    const char *types[] = {"AGGREGATE", "COUNTER", "DISPLAYSTRING", "GAUGE", "INTEGER", "IPADDRESS",
                           "NETWORKADDRESS", "OBJECTID", "OCTETSTRING", "PHYSADDRESS", "TIMETICKS"};
    // Codes start at 1 and the array at 0, hence code - 1. Reading the name back ties both
    // directions to the same numbering.
    for (int code = 1; code <= 11; ++code) {
        EXPECT_STREQ(vdn_mib_type_name(code), types[code - 1]);
        EXPECT_EQ(vdn_mib_type_code(vdn_mib_type_name(code)), code);
    }
    const char *access[] = {"NOT-ACCESSIBLE", "READ-ONLY", "READ-WRITE"};
    for (int code = 1; code <= 3; ++code) {
        EXPECT_STREQ(vdn_mib_access_name(code), access[code - 1]);
        EXPECT_EQ(vdn_mib_access_code(vdn_mib_access_name(code)), code);
    }
    // 0 is what an unknown word gives and 12 is one past the last type, so neither may be used to
    // index a name table.
    for (int code : {0, 12, -1}) {
        EXPECT_STREQ(vdn_mib_type_name(code), "UNKNOWN");
        EXPECT_STREQ(vdn_mib_access_name(code), "UNKNOWN");
    }
}

}  // namespace
