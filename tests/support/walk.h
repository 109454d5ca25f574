// Walks of the enterprise subtree as the end-to-end tests compare them: an
// snmpwalk as OID (without the enterprise prefix) to value, and expected
// rows checked against it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stack.h"

inline const std::string kEnterprise = "1.3.6.1.4.1.30187";

// snmpwalk of kEnterprise + subtree: ".6.1.3.0" -> "INTEGER: 2".
inline std::map<std::string, std::string> walk_values(Stack &stack, const std::string &subtree)
{
    std::map<std::string, std::string> out;
    std::istringstream in(stack.snmp("snmpwalk", kEnterprise + subtree));
    const std::string prefix = "." + kEnterprise;
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos || line.rfind(prefix, 0) != 0)
            continue;
        out[line.substr(prefix.size(), eq - prefix.size())] = line.substr(eq + 3);
    }
    return out;
}

// Whether the walk holds an OID that starts with prefix.
inline bool has_prefix(const std::map<std::string, std::string> &walk, const std::string &prefix)
{
    auto it = walk.lower_bound(prefix);
    return it != walk.end() && it->first.rfind(prefix, 0) == 0;
}

// One expected row of a walk.
struct WalkRow {
    const char *what;
    std::string oid;
    std::string value;
};

inline void expect_rows(const std::map<std::string, std::string> &walk, const std::vector<WalkRow> &rows)
{
    for (const WalkRow &row : rows) {
        auto it = walk.find(row.oid);
        if (it == walk.end())
            ADD_FAILURE() << row.what << ": " << row.oid << " missing";
        else
            EXPECT_EQ(it->second, row.value) << row.what;
    }
}
