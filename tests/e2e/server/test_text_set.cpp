// End-to-end test of text SETs on a real agent's item: snmpset through snmpd,
// vsxagentx and the server peer manager to vsxinventd's read-write STRING
// vdnSiRackServerMasterName (256 bytes; the agent keeps at most 255
// characters), read back with snmpget. A text that fits the item reaches the
// agent whole, with its NUL after it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "build_config.h"
#include "child.h"
#include "eventually.h"
#include "sim_machine.h"
#include "stack.h"

namespace {

using namespace std::chrono_literals;

const std::string kMasterName = "1.3.6.1.4.1.30187.2.2.6.2.0";

// n characters that differ from one position to the next, so that a text
// short of its last character never reads as the whole one.
std::string text_of(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

class TextSet : public ::testing::Test {
protected:
    Stack stack;
    Child agent;

    void SetUp() override
    {
        install_machine("server");
        const std::vector<std::string> env = sim_machine_env();
        ASSERT_TRUE(stack.start_snmpd()) << read_file(Stack::log_path("snmpd"));
        ASSERT_TRUE(stack.start_agentx());
        ASSERT_TRUE(stack.start_peer("server", env));
        ASSERT_TRUE(agent.start(bin_dir() + "/vsxinventd", {"vsxinventd", "-p", "1"}, Stack::log_path("vsxinventd"),
                                env));
        // SETs reach the agent once it has registered and its item is served
        // (empty until a SET names a master).
        ASSERT_TRUE(eventually(
            [&] {
                return read_file(Stack::log_path("vsxhostgated")).find("Connect agent:          vsxinventd") !=
                           std::string::npos &&
                       get() == "." + kMasterName + " = \"\"\n";
            },
            60s))
            << get() << logs();
    }

    std::string get() { return stack.snmp("snmpget", kMasterName); }
    std::string answer(const std::string &text) { return "." + kMasterName + " = STRING: \"" + text + "\"\n"; }
    std::string logs()
    {
        return "--- agent:\n" + read_file(Stack::log_path("vsxinventd")) + "--- peer:\n" +
               read_file(Stack::log_path("vsxhostgated"));
    }
};

// Texts up to the 255 characters the agent keeps are stored whole; 256
// characters fill the item and leave no room for the NUL, which the agent
// refuses; a text longer than the item never reaches the peer manager (the
// extension refuses what the router link cannot carry). A refused SET keeps
// the text before it.
TEST_F(TextSet, TextsUpToTheItemsSizeArriveWhole)
{
    const struct {
        size_t length;
        bool accepted;
    } cases[] = {
        {1, true}, {5, true}, {254, true}, {255, true}, {256, false}, {300, false}, {16, true},
    };
    std::string stored;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " characters");
        const std::string text = text_of(c.length);
        int status = -1;
        const std::string out = stack.snmp("snmpset", kMasterName + " s " + text, &status, "private");
        if (c.accepted) {
            EXPECT_EQ(status, 0) << out << logs();
            EXPECT_EQ(out, answer(text));
            stored = text;
        } else {
            EXPECT_NE(status, 0) << out;
        }
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(get(), answer(stored));
    }
    EXPECT_TRUE(agent.running());
}

}  // namespace
