// The agent skeleton in the storage build: the storage family's minimal
// agent works on the storage queue and registry, never on the server ones.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "agentmsg.h"
#include "build_config.h"
#include "child.h"
#include "test_peer.h"

namespace {

using namespace std::chrono_literals;

// VSX_REGISTRY_ROOT is the storage registry in this build, as the first test asserts, so the
// server's path is spelled out here to check that the agent leaves nothing under it.
const std::string kServerRegistry = "/var/spool/varden/server/registry";

std::string fresh_log(const std::string &name)
{
    // The process id keeps parallel runs apart, and the unlink below keeps a search from matching
    // lines an earlier run left behind.
    std::string path = "/tmp/" + name + "-" + std::to_string(getpid()) + ".log";
    unlink(path.c_str());
    return path;
}

// Polls the file every 20 ms. The text is looked for before the deadline is tested, so the file is
// read at least once even with a zero timeout.
bool log_has(const std::string &path, const std::string &text, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (read_file(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// With both families' peer managers up, the storage agent registers with the
// storage one only and publishes under the storage registry.
TEST(SkeletonStorage, RegistersOnStorageQueueOnly)
{
    ASSERT_STREQ(VSX_REGISTRY_ROOT, "/var/spool/varden/storage/registry");
    TestPeer storage_peer;
    ASSERT_TRUE(storage_peer.start());
    const std::string server_log = fresh_log("vsxtestpeer");
    Child server_peer;
    ASSERT_TRUE(server_peer.start(bin_dir() + "/vsxtestpeer", {}, server_log));
    // The server peer must be listening before the agent starts; otherwise the agent's absence
    // from its log would prove nothing.
    ASSERT_TRUE(log_has(server_log, "test peer listening", 5s)) << read_file(server_log);

    const std::string agent_log = fresh_log("vsxminid-storage");
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxminid-storage", {"-p", "1"}, agent_log));
    // Waiting for one register mail first makes index 0 valid on the next line.
    ASSERT_TRUE(storage_peer.wait_count(MAIL_REGISTER, 1, 5s)) << read_file(agent_log);
    EXPECT_EQ(storage_peer.mail_of(MAIL_REGISTER)[0].text(), "vsxminid-storage");
    EXPECT_EQ(storage_peer.send_command(agent.pid(), MAIL_PING, nullptr, 0, true), MAIL_OK);
    EXPECT_TRUE(std::filesystem::exists(std::string(VSX_REGISTRY_ROOT) + "/mini/status"));
    EXPECT_FALSE(std::filesystem::exists(kServerRegistry + "/mini"));

    // Something that must not happen cannot be waited for. With -p 1 the agent polls each second,
    // so 1.5 s leaves room for a late registration before the log is searched.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(read_file(server_log).find("vsxminid-storage"), std::string::npos) << read_file(server_log);
}

// The storage family prints its usage lines plain, without time stamp or prefix.
TEST(SkeletonStorage, UsageLinesArePlain)
{
    const std::string log = fresh_log("vsxminid-storage-h");
    Child agent;
    ASSERT_TRUE(agent.start(bin_dir() + "/vsxminid-storage", {"-h"}, log));
    const int status = agent.wait(5s);
    // The value -1 is no exit status, so it is ruled out before the macros below decode it.
    ASSERT_NE(status, -1) << "still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const std::string usage = "USAGE vsxminid-storage: \n"
                              "  -p arg : Poll frequency (in seconds)\n"
                              "  -i     : Ignore SMUX Peer stop message\n"
                              "  -s arg : Configure MIB item 'sets':\n"
                              "             OK     - enable sets\n"
                              "             NOT_OK - disable sets\n"
                              "  -t arg : Configure traps:\n"
                              "             OK     - enable traps\n"
                              "             NOT_OK - disable traps\n";
    // Only the start of the log is compared: a prefix before the first line or a log that is too
    // short fails, while output after the usage is accepted.
    EXPECT_EQ(read_file(log).substr(0, usage.size()), usage);
}

}  // namespace
