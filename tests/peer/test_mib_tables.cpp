// Checks of the compiled MIB tables of one family (VSX_MIB_FAMILY_STORAGE or
// VSX_MIB_FAMILY_SERVER): sizes, OID shape, vocabulary, the join between
// mib_def_table and pairs_table, and sample rows against the MIB.
#include "mib_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The trailing dot makes the prefix test stop on an arc boundary: an OID that starts
// 1.3.6.1.4.1.301870 fails it, where the same text without the dot would let it through.
constexpr std::string_view kEnterprise = "1.3.6.1.4.1.30187.";

// One expected row. The name finds it in both tables, oid to status are compared with
// mib_def_table, and the last three fields with pairs_table. When path is null the test expects no
// pair at all, so the zero kind and index_count of such rows are never looked at.
struct Sample {
    const char *name;
    const char *oid;
    const char *syntax;
    const char *access;
    const char *status;
    const char *path; // nullptr: carried but not served
    uint8_t kind;
    int index_count;
};

#if defined(VSX_MIB_FAMILY_STORAGE)
// RowCounts uses this both as the exact row count and as the index of the terminating row, so
// adding or removing a table row means changing it here.
constexpr int kDefRows = 734;
// Names are unique in both tables and each pair needs a definition row, so the difference, 734 -
// 579 = 155, is the number of rows carried without being served.
constexpr int kPairRows = 579;
const std::set<int> kGroups = {3, 5, 7, 8, 14, 16};
const Sample kSamples[] = {
    {"vdnDaMibRevMajor", "1.3.6.1.4.1.30187.3.1.1", "INTEGER", "read-only", "mandatory", "xra/misc", SCALAR, 0},
    {"vdnDaNw3xPollType", "1.3.6.1.4.1.30187.3.2.1.1.3", "INTEGER", "read-only", "deprecated", nullptr, 0, 0},
    {"vdnDaCntlrHwLocation", "1.3.6.1.4.1.30187.3.2.2.1.1.20", "INTEGER", "read-only", "optional", "xra/ctlr", TABLE, 1},
    {"vdnDaLogDrvAutoRel", "1.3.6.1.4.1.30187.3.2.3.1.1.5", "INTEGER", "read-write", "mandatory", "xra/log", TABLE, 2},
    {"vdnDaLogDrvOsName", "1.3.6.1.4.1.30187.3.2.3.1.1.14", "DisplayString", "read-only", "mandatory", nullptr, 0, 0},
    {"vdnDaPhyDrvFunctTest2", "1.3.6.1.4.1.30187.3.2.5.1.1.24", "Gauge", "read-only", "deprecated", "xra/phys", TABLE, 2},
    {"vdnDaPhyDrvBlinkTime", "1.3.6.1.4.1.30187.3.2.5.1.1.56", "Counter", "read-write", "mandatory", "xra/phys", TABLE, 2},
    {"vdnDaPhyDrvUserDesc", "1.3.6.1.4.1.30187.3.2.5.2.1.14", "DisplayString", "read-only", "deprecated", "xra/phys_err", TABLE, 3},
    {"vdnDaTapeDrvHotPlug", "1.3.6.1.4.1.30187.3.2.9.1.1.17", "INTEGER", "read-only", "mandatory", nullptr, 0, 0},
    {"vdnDaTrapLogMaxSize", "1.3.6.1.4.1.30187.3.3.2", "INTEGER", "read-only", "deprecated", nullptr, 0, 0},
    {"vdnFcaLogDrvPercentRebuild", "1.3.6.1.4.1.30187.16.2.3.1.1.6", "Gauge", "read-only", "mandatory", "fca/log", TABLE, 2},
    {"vdnFcaHostCntlrStorBoxList", "1.3.6.1.4.1.30187.16.2.7.1.1.7", "OctetString", "read-only", "mandatory", "fca/host", TABLE, 1},
    {"vdnScsiCntlrHardResets", "1.3.6.1.4.1.30187.5.2.2.1.1.8", "Counter", "read-only", "mandatory", "scsi/ha", TABLE, 2},
    {"vdnScsiTargetNegPeriod", "1.3.6.1.4.1.30187.5.2.5.1.1.12", "INTEGER", "read-only", "deprecated", nullptr, 0, 0},
    {"vdnCdLibraryDriveList", "1.3.6.1.4.1.30187.5.2.6.2.1.10", "OctetString", "read-only", "mandatory", "scsi/cdlib", TABLE, 4},
    {"vdnSbMibRevMinor", "1.3.6.1.4.1.30187.7.1.2", "INTEGER", "read-only", "deprecated", nullptr, 0, 0},
    {"vdnSsMibRevMinor", "1.3.6.1.4.1.30187.8.1.2", "INTEGER", "read-only", "mandatory", "stsys/mib", SCALAR, 0},
    {"vdnSsMibCondition", "1.3.6.1.4.1.30187.8.1.3", "INTEGER", "read-only", "mandatory", nullptr, 0, 0},
    {"vdnSsChassisModel", "1.3.6.1.4.1.30187.8.2.2.1.1.19", "INTEGER", "read-only", "mandatory", "fca/chassis", TABLE, 1},
    {"vdnIdeIdentCondition", "1.3.6.1.4.1.30187.14.2.2.1.1.5", "INTEGER", "read-only", "deprecated", "ide/id", TABLE, 2},
};
#elif defined(VSX_MIB_FAMILY_SERVER)
// The same two counts for the other family: 534 - 420 = 114 rows are carried without being served.
constexpr int kDefRows = 534;
constexpr int kPairRows = 420;
// No group number appears in both families' sets, so a row compiled into the wrong family fails
// the group check.
const std::set<int> kGroups = {1, 2, 6, 9};
const Sample kSamples[] = {
    {"vdnSeMibRevMinor", "1.3.6.1.4.1.30187.1.1.2", "INTEGER", "read-only", "mandatory", "stdeq/misc", SCALAR, 0},
    {"vdnSeOsCommonModuleDate", "1.3.6.1.4.1.30187.1.2.1.4.2.1.4", "OctetString", "read-only", "deprecated", "stdeq/common", TABLE, 1},
    {"vdnSeBiosRomDataRaw", "1.3.6.1.4.1.30187.1.2.6.3", "OctetString", "read-only", "mandatory", "stdeq/misc", SCALAR, 0},
    {"vdnSePciMemorySize", "1.3.6.1.4.1.30187.1.2.13.3.1.7", "INTEGER", "read-only", "mandatory", "stdeq/pcimem", TABLE, 4},
    {"vdnSeUSBPortType", "1.3.6.1.4.1.30187.1.2.15.1.1.2", "INTEGER", "read-only", "mandatory", "stdeq/usbPort", TABLE, 1},
    {"vdnSiFormFactor", "1.3.6.1.4.1.30187.2.2.2.2", "INTEGER", "read-write", "mandatory", "stdeq/sinfo", SCALAR, 0},
    {"vdnSiOwnershipTag", "1.3.6.1.4.1.30187.2.2.2.4", "DisplayString", "read-only", "mandatory", nullptr, 0, 0},
    {"vdnSiReboot", "1.3.6.1.4.1.30187.2.2.4.10", "INTEGER", "read-write", "deprecated", "stdeq/sinfo", SCALAR, 0},
    {"vdnSiServerSystemId", "1.3.6.1.4.1.30187.2.2.4.17", "DisplayString", "read-only", "mandatory", "stdeq/sinfo", SCALAR, 0},
    {"vdnSiMemModuleSerialNo", "1.3.6.1.4.1.30187.2.2.4.5.1.10", "DisplayString", "read-write", "mandatory", "stdeq/memodule", TABLE, 2},
    {"vdnSiFruAssetNo", "1.3.6.1.4.1.30187.2.2.12.1.1.9", "DisplayString", "read-write", "mandatory", nullptr, 0, 0},
    {"vdnRb2ServerIpAddress", "1.3.6.1.4.1.30187.9.2.2.20", "IpAddress", "read-only", "mandatory", "vtqm/ctlr", SCALAR, 0},
    {"vdnRb2NicStatsLocation", "1.3.6.1.4.1.30187.9.2.5.2.1.1", "INTEGER", "read-only", "mandatory", "vtqm/nicstat", TABLE, 1},
    {"vdnHeMibRevMinor", "1.3.6.1.4.1.30187.6.1.2", "INTEGER", "read-only", "mandatory", "health/health_rev", SCALAR, 0},
    {"vdnHeMibCondition", "1.3.6.1.4.1.30187.6.1.3", "INTEGER", "read-only", "mandatory", "health/health", SCALAR, 0},
    {"vdnHeCorrMemTotalErrs", "1.3.6.1.4.1.30187.6.2.3.3", "INTEGER", "read-only", "deprecated", nullptr, 0, 0},
    {"vdnHeCorrMemErrorCntThresh", "1.3.6.1.4.1.30187.6.2.3.5", "INTEGER", "read-only", "mandatory", "health/corr_log_status", SCALAR, 0},
    {"vdnHeAsrPost", "1.3.6.1.4.1.30187.6.2.5.6", "INTEGER", "read-only", "deprecated", nullptr, 0, 0},
    {"vdnHePostMsgEv", "1.3.6.1.4.1.30187.6.2.7.3", "OctetString", "read-write", "mandatory", "health/postmsg_cond", SCALAR, 0},
    {"vdnHeFltTolPowerSupplySparePartNum", "1.3.6.1.4.1.30187.6.2.9.3.1.15", "DisplayString", "read-only", "mandatory", "health/ps", TABLE, 2},
};
#else
#error "define VSX_MIB_FAMILY_STORAGE or VSX_MIB_FAMILY_SERVER"
#endif

// Compares text, not pointers, because one side is a string_view. The scan must stop at the count:
// the row after it has a null name, and building a string_view from that is undefined. The pointer
// returned points into the table itself.
const mib_def_row *find_def(std::string_view name) {
    for (int i = 0; i < mib_def_table_count; ++i)
        if (name == mib_def_table[i].name)
            return &mib_def_table[i];
    return nullptr;
}

// A null result is a normal answer here, since it is how SampleRowsMatchTheMib recognises a row
// that is carried but not served.
const pairs_entry *find_pair(std::string_view name) {
    for (int i = 0; i < pairs_table_count; ++i)
        if (name == pairs_table[i].name)
            return &pairs_table[i];
    return nullptr;
}

// Arcs of a dotted OID; empty when it is not digits separated by single dots.
std::vector<unsigned long> arcs_of(std::string_view oid) {
    std::vector<unsigned long> arcs;
    unsigned long arc = 0;
    // True once the current arc has a digit. A dot is accepted only then, which refuses both a
    // leading dot and two dots in a row.
    bool digit = false;
    for (char c : oid) {
        if (c >= '0' && c <= '9') {
            arc = arc * 10 + static_cast<unsigned long>(c - '0');
            digit = true;
        } else if (c == '.' && digit) {
            // A dot closes the arc before it. For "1.3.6" this stores 1 and 3, and the 6 is stored
            // after the loop because no dot follows it.
            arcs.push_back(arc);
            arc = 0;
            digit = false;
        } else {
            return {};
        }
    }
    // Catches the empty string and a trailing dot: after "1.3." the last arc has no digit yet.
    if (!digit)
        return {};
    arcs.push_back(arc);
    return arcs;
}

// Cuts the last arc: 3.2.5.1.1.24 gives 3.2.5.1.1. Without a dot rfind returns npos and the whole
// text comes back. The result is a view into the argument's storage, so that storage must outlive
// it; the table strings do.
std::string_view parent_of(std::string_view oid) { return oid.substr(0, oid.rfind('.')); }

TEST(MibTables, RowCounts) {
    EXPECT_EQ(mib_def_table_count, kDefRows);
    // The row after the last counted one must be a terminator with a null name, so code that walks
    // to a null name and code that uses the count see the same rows.
    EXPECT_EQ(mib_def_table[kDefRows].name, nullptr);
    EXPECT_EQ(pairs_table_count, kPairRows);
    for (int i = 0; i < mib_def_table_count; ++i) {
        const mib_def_row &r = mib_def_table[i];
        // A null field ends the test at once. The other tests turn these fields into string_views,
        // which a null pointer would make undefined.
        ASSERT_TRUE(r.name && r.asn_dot && r.syntax && r.access && r.status) << "row " << i;
    }
}

TEST(MibTables, OidsWellFormedUniqueAndInFamilyGroups) {
    // Holds views of the table's own strings, so nothing is copied and duplicates are found by
    // text.
    std::set<std::string_view> oids;
    for (int i = 0; i < mib_def_table_count; ++i) {
        const mib_def_row &r = mib_def_table[i];
        std::string_view oid = r.asn_dot;
        ASSERT_TRUE(oid.starts_with(kEnterprise)) << r.name << " " << oid;
        // A malformed OID comes back as an empty vector, so the size check below refuses it too,
        // and it has to come before arcs[7] is read. The shortest OID allowed has 7 + 1 + 2 = 10
        // arcs, as in 1.3.6.1.4.1.30187.3.1.1.
        std::vector<unsigned long> arcs = arcs_of(oid);
        // enterprise (7 arcs), group, and at least a parent and an object arc
        ASSERT_GE(arcs.size(), 10u) << r.name << " " << oid;
        EXPECT_TRUE(kGroups.count(static_cast<int>(arcs[7]))) << r.name << " " << oid;
        EXPECT_TRUE(oids.insert(oid).second) << "duplicate OID " << oid;
    }
}

TEST(MibTables, WordsFromAllowedSets) {
    // Matching is exact and case-sensitive, so a new spelling or a new SNMP type in the tables has
    // to be added to these sets first.
    const std::set<std::string_view> syntaxes = {"INTEGER", "Counter", "Gauge", "DisplayString", "OctetString", "IpAddress"};
    const std::set<std::string_view> accesses = {"read-only", "read-write"};
    const std::set<std::string_view> statuses = {"mandatory", "deprecated", "optional"};
    for (int i = 0; i < mib_def_table_count; ++i) {
        const mib_def_row &r = mib_def_table[i];
        EXPECT_TRUE(syntaxes.count(r.syntax)) << r.name << " " << r.syntax;
        EXPECT_TRUE(accesses.count(r.access)) << r.name << " " << r.access;
        EXPECT_TRUE(statuses.count(r.status)) << r.name << " " << r.status;
    }
}

TEST(MibTables, PairsFollowServedRowsInOrder) {
    // Unique names are what make the join by name unambiguous: find_def and find_pair return the
    // first match and would hide a second one.
    std::set<std::string_view> def_names;
    for (int i = 0; i < mib_def_table_count; ++i)
        EXPECT_TRUE(def_names.insert(mib_def_table[i].name).second) << "duplicate name " << mib_def_table[i].name;

    std::set<std::string_view> pair_names;
    for (int i = 0; i < pairs_table_count; ++i) {
        const pairs_entry &p = pairs_table[i];
        EXPECT_TRUE(pair_names.insert(p.name).second) << "duplicate pair " << p.name;
        EXPECT_TRUE(def_names.count(p.name)) << p.name << " has no mib_def row";
        // item is expected to be -1 in the table as compiled, whatever the row's kind.
        EXPECT_EQ(p.item, -1) << p.name;
        std::string_view path = p.path;
        // Exactly one slash with text on both sides. In "a/b/c" the first and last slash differ,
        // and "/misc" has an empty first half. The find test comes first, so front and back are
        // never called on an empty path.
        EXPECT_TRUE(path.find('/') != std::string_view::npos && path.find('/') == path.rfind('/') &&
                    path.front() != '/' && path.back() != '/')
            << p.name << " " << path;
        // The index count must fit the kind: none for a scalar, one to four for a table column.
        // Any other kind value is a failure in itself.
        if (p.kind == SCALAR) {
            EXPECT_EQ(p.index_count, 0) << p.name;
        } else if (p.kind == TABLE) {
            EXPECT_TRUE(p.index_count >= 1 && p.index_count <= 4) << p.name << " " << int(p.index_count);
        } else {
            ADD_FAILURE() << p.name << " kind " << int(p.kind);
        }
    }

    // Walking mib_def_table and keeping the served rows gives pairs_table.
    int next = 0;
    // The sets above prove membership but not order. With definitions A, B, C, D and pairs A, C,
    // D, the walk skips B and must then meet C at pair 1 and D at pair 2.
    for (int i = 0; i < mib_def_table_count; ++i) {
        if (!pair_names.count(mib_def_table[i].name))
            continue;
        // Guards the index below, and has to be an ASSERT because the loop would otherwise read
        // past the pairs.
        ASSERT_LT(next, pairs_table_count);
        EXPECT_STREQ(pairs_table[next].name, mib_def_table[i].name) << "pairs row " << next;
        ++next;
    }
    // Pairs left over here were not met on the walk.
    EXPECT_EQ(next, pairs_table_count);
}

// Rows mapped to one object kind agree on its shape, and the columns of a
// table kind all hang off one table entry.
TEST(MibTables, RowsOfOneObjectKindAgree) {
    std::map<std::string, const pairs_entry *> first_of_path;
    std::map<std::string, std::string_view> entry_of_table;
    for (int i = 0; i < pairs_table_count; ++i) {
        const pairs_entry &p = pairs_table[i];
        // emplace leaves an existing entry alone, so it points at the first row seen for the path
        // and later rows are compared with that one.
        auto [it, fresh] = first_of_path.emplace(p.path, &p);
        if (!fresh) {
            EXPECT_EQ(p.kind, it->second->kind) << p.name << " vs " << it->second->name;
            EXPECT_EQ(p.index_count, it->second->index_count) << p.name << " vs " << it->second->name;
        }
        // Scalars may share a path without sharing a parent: vdnSiFormFactor under 2.2.2 and
        // vdnSiReboot under 2.2.4 are both served from stdeq/sinfo.
        if (p.kind != TABLE)
            continue;
        const mib_def_row *d = find_def(p.name);
        ASSERT_NE(d, nullptr) << p.name;
        // For example vdnDaPhyDrvFunctTest2 and vdnDaPhyDrvBlinkTime, both on xra/phys, must
        // reduce to the same parent, 3.2.5.1.1 under the enterprise.
        auto [e, new_table] = entry_of_table.emplace(p.path, parent_of(d->asn_dot));
        if (!new_table) {
            EXPECT_EQ(parent_of(d->asn_dot), e->second) << p.name;
        }
    }
}

TEST(MibTables, SampleRowsMatchTheMib) {
    for (const Sample &s : kSamples) {
        SCOPED_TRACE(s.name);
        const mib_def_row *d = find_def(s.name);
        // A missing row ends the whole test, not just this sample, because d is dereferenced next.
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->asn_dot, s.oid);
        EXPECT_STREQ(d->syntax, s.syntax);
        EXPECT_STREQ(d->access, s.access);
        EXPECT_STREQ(d->status, s.status);
        const pairs_entry *p = find_pair(s.name);
        // The continue is needed as well as the check: p is expected to be null here, and the
        // comparisons below dereference it.
        if (!s.path) {
            EXPECT_EQ(p, nullptr) << "served, though the MIB carries it unserved";
            continue;
        }
        ASSERT_NE(p, nullptr) << "not served";
        EXPECT_STREQ(p->path, s.path);
        EXPECT_EQ(p->kind, s.kind);
        EXPECT_EQ(p->index_count, s.index_count);
    }
}

} // namespace
