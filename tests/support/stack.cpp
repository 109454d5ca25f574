#include "stack.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

const char SNMP_DIR[] = "/tmp/snmp";
const char AGENTX_SOCKET[] = "/tmp/agentx.sock";

}  // namespace

Stack::Stack()
{
    mkdir(SNMP_DIR, 0755);
    setenv("SNMPCONFPATH", SNMP_DIR, 1);
    setenv("MIBS", "", 1);   // numeric OIDs only: no MIB files to load or warn about
    // The family key paths must exist for the mailbox queues.
    mkdir("/opt/varden", 0755);
    mkdir("/opt/varden/server", 0755);
    mkdir("/opt/varden/storage", 0755);
}

Stack::~Stack() = default;

bool Stack::start_snmpd(const std::vector<std::string> &extra_conf)
{
    {
        std::ofstream conf(std::string(SNMP_DIR) + "/snmpd.conf");
        conf << "rocommunity public 127.0.0.1\n"
             << "rwcommunity private 127.0.0.1\n"
             << "master agentx\n"
             << "agentXSocket " << AGENTX_SOCKET << "\n"
             << "agentXTimeout 30\n"
             << "agentXRetries 0\n"
             << "sysName vsxtest\n";
        for (const std::string &line : extra_conf)
            conf << line << "\n";
    }
    return snmpd_.start("/usr/sbin/snmpd",
                        {"snmpd", "-f", "-Lo", "-C", "-c", std::string(SNMP_DIR) + "/snmpd.conf", "-p",
                         "/tmp/snmpd.pid", "127.0.0.1:161"},
                        log_path("snmpd")) &&
           wait_answer("1.3.6.1.2.1.1.5.0", std::chrono::seconds(20));
}

bool Stack::stop_snmpd()
{
    snmpd_.signal(SIGTERM);
    return snmpd_.wait(std::chrono::seconds(10)) != -1;
}

bool Stack::start_agentx()
{
    return agentx_.start(bin_dir() + "/vsxagentx", {"vsxagentx", "-x", AGENTX_SOCKET}, log_path("vsxagentx"));
}

Child &Stack::peer(const std::string &family)
{
    return family == "server" ? server_peer_ : storage_peer_;
}

bool Stack::start_peer(const std::string &family)
{
    const std::string prog = family == "server" ? "vsxhostgated" : "vsxdiskgated";
    return peer(family).start(bin_dir() + "/" + prog, {prog}, log_path(prog));
}

std::string Stack::snmp(const std::string &tool, const std::string &args, int *status, const std::string &community)
{
    std::string cmd = "/usr/bin/" + tool + " -v2c -c " + community + " -On -t 20 -r 0 127.0.0.1 " + args + " 2>&1";
    int st = 0;
    std::string out = run_capture(cmd, &st);
    if (status != nullptr)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

bool Stack::wait_answer(const std::string &oid, std::chrono::milliseconds timeout, bool accept_missing)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        std::string out = run_capture("/usr/bin/snmpget -v2c -c public -On -t 1 -r 0 127.0.0.1 " + oid + " 2>&1", &status);
        bool missing = out.find("No Such") != std::string::npos;
        if (status == 0 && out.find("Timeout") == std::string::npos && (accept_missing || !missing))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}
