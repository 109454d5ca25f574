// What the end-to-end tests of the board agent share: the bundled boards,
// the simulated board's state, the agent under the whole stack and the
// registry files it writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "obj.h"
#include "sim_machine.h"
#include "stack.h"
#include "walk.h"

namespace remoted_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

inline const std::string kAgentLog = Stack::log_path("vsxremoted");
inline const std::string kVtqm = std::string(VSX_REGISTRY_ROOT) + "/vtqm";
inline const std::string kCtlr = ".9.2.2.";
inline const std::string kCondition = kEnterprise + ".9.1.3.0";
inline const std::string kPollFreq = kEnterprise + ".9.2.1.4.1.0";

inline std::string ctlr_oid(int item)
{
    return kEnterprise + kCtlr + std::to_string(item + 1) + ".0";
}

enum class Board { Zbk, Model3, Model4 };

// The bundled board of each kind, with no simulated waits.
inline void install_board(Board board, const std::function<void(json &)> &change = {})
{
    install_machine(board == Board::Zbk ? "server-zbk" : "server", [&](json &profile) {
        profile["sleep_scale"] = 0;
        if (board == Board::Model3)
            profile["board"]["model"] = 3;
        if (change)
            change(profile);
    });
}

inline void vsxsim(const std::string &verb, const std::string &key, const std::string &value)
{
    int status = -1;
    const std::string out = run_capture(
        "VSX_SIM=" + kSimMachine + " " + bin_dir() + "/vsxsim " + verb + " " + key + " '" + value + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << verb << " " << key << ": " << out;
}

inline void inject(const std::string &key, const std::string &value)
{
    vsxsim("inject", key, value);
}

// The board section of the simulated state.
inline json board_state()
{
    const json doc = json::parse(read_file(kSimMachineState + "/state.json"), nullptr, false);
    return doc.is_object() && doc.contains("board") ? doc["board"] : json::object();
}

inline int64_t board_number(const char *key)
{
    const json b = board_state();
    return b.contains(key) && b[key].is_number_integer() ? b[key].get<int64_t>() : -1;
}

class Remoted : public ::testing::Test {
protected:
    Stack stack;
    Child agent;

    void start(const std::vector<std::string> &args = {"-p", "1", "-d", "OK"})
    {
        std::string why;
        ASSERT_TRUE(stack.start_server_agent(agent, "vsxremoted", args, sim_machine_env(),
                                             [] { return fs::exists(kVtqm + "/ctlr"); }, &why))
            << why;
        ASSERT_TRUE(eventually([&] { return stack.get(kCondition).find("INTEGER") != std::string::npos; }, 20s))
            << logs();
    }

    // Waits for n more polls of the agent (its debug line per poll).
    void polls(size_t n)
    {
        const size_t now = poll_count();
        ASSERT_TRUE(eventually([&] { return poll_count() >= now + n; }, 20s)) << logs();
    }
    static size_t poll_count()
    {
        const std::string log = read_file(kAgentLog);
        return count_of(log, "get_zbk_data() called") + count_of(log, "get_yqp_data() called");
    }

    std::map<std::string, std::string> group9() { return walk_values(stack, ".9"); }
    std::string logs()
    {
        return "--- agent:\n" + read_file(kAgentLog) + "--- peer:\n" + read_file(Stack::log_path("vsxhostgated"));
    }
};

// An item of a registry file the agent wrote: a number, or a text.
struct ItemValue {
    uint32_t item;
    std::string value;   // "%d" of a number, else the text
};

inline std::map<uint32_t, std::string> file_items(const std::string &path)
{
    std::map<uint32_t, std::string> out;
    obj_rec *obj = read_obj_file(path.c_str());
    if (obj == nullptr)
        return out;
    for (uint32_t i = 0; i < obj->item_count; ++i) {
        item_desc *item = &obj_items(obj)[i];
        const uint8_t *v = item_value(item);
        if (item->type == ITEM_STRING) {
            out[item->id] = std::string(reinterpret_cast<const char *>(v), strnlen(reinterpret_cast<const char *>(v), item->size));
        } else if (item->size == 4) {
            int32_t n = 0;
            std::memcpy(&n, v, sizeof n);
            out[item->id] = std::to_string(n);
        }
    }
    free_obj(obj);
    return out;
}


// Rows and more rows.
inline std::vector<WalkRow> with(std::vector<WalkRow> rows, const std::vector<WalkRow> &more)
{
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

}  // namespace remoted_test
