/*
 * Brings up an SNMP test stack on the loopback address and talks to it with the net-snmp command
 * line tools. The processes start in the order they depend on each other: trap receiver, snmpd as
 * AgentX master, vsxagentx, the family's peer manager, then the agent. Since Child::start returns
 * before a program is ready, readiness is read from log files or from an answered SNMP request.
 * Traps are also taken from a log, which snmptrapd writes in a format that received_traps parses.
 */
#include "stack.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char SNMP_DIR[] = "/tmp/snmp";
// snmpd listens here as the AgentX master, and vsxagentx gets the same path through -x; the two
// must agree.
const char AGENTX_SOCKET[] = "/tmp/agentx.sock";
const char TRAPD_CONF[] = "/tmp/snmp/snmptrapd.conf";
// One line per trap: the fields, then the variables separated by tabs.
const char TRAPD_LINE_TAG[] = "VSXTRAP|";
// Has to begin with TRAPD_LINE_TAG. received_traps takes the fields by position: enterprise,
// generic number, specific number, community, then the variables.
const char TRAPD_FORMAT[] = "VSXTRAP|%N|%w|%q|%u|%v\n";

}  // namespace

Stack::Stack()
{
    mkdir(SNMP_DIR, 0755);
    // Set in the test process itself, before anything is started, because Child::start copies this
    // environment and the command line tools inherit it.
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
        // The enclosing block closes conf, and so flushes it, before snmpd starts and reads the
        // file.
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
    // -f keeps snmpd in the foreground, so the pid held is the daemon's own. The start counts only
    // once sysName.0, which the configuration sets, can be read.
    return snmpd_.start("/usr/sbin/snmpd",
                        {"snmpd", "-f", "-Lo", "-C", "-c", std::string(SNMP_DIR) + "/snmpd.conf", "-p",
                         "/tmp/snmpd.pid", "127.0.0.1:161"},
                        log_path("snmpd")) &&
           wait_answer("1.3.6.1.2.1.1.5.0", std::chrono::seconds(20));
}

bool Stack::start_server_agent(Child &agent, const std::string &program, const std::vector<std::string> &args,
                               const std::vector<std::string> &env, const std::function<bool()> &ready,
                               std::string *why)
{
    return start_family_agent("server", agent, program, args, env, ready, why);
}

bool Stack::start_storage_agent(Child &agent, const std::string &program, const std::vector<std::string> &args,
                                const std::vector<std::string> &env, const std::function<bool()> &ready,
                                std::string *why)
{
    return start_family_agent("storage", agent, program, args, env, ready, why);
}

// Each step runs only if the one before it succeeded; at the first failure, why gets the reason
// and the log of the program concerned. why must not be null. env goes to both the peer manager
// and the agent, so that they run on the same simulated machine.
bool Stack::start_family_agent(const std::string &family, Child &agent, const std::string &program,
                               const std::vector<std::string> &args, const std::vector<std::string> &env,
                               const std::function<bool()> &ready, std::string *why)
{
    // Set before anything starts, since start_another_agent searches this program's log for the
    // connection line. A family other than "server" is treated as storage.
    agent_peer_ = family == "server" ? "vsxhostgated" : "vsxdiskgated";
    auto fail = [&](const std::string &what, const std::string &log) {
        *why = what + "\n" + read_file(log);
        return false;
    };
    // The receiver comes before snmpd, whose trapsink points at it, so that traps sent during
    // start-up are not lost.
    if (!start_snmptrapd(162))
        return fail("snmptrapd did not start", trapd_log_path(162));
    if (!start_snmpd({"trapcommunity public", "trapsink 127.0.0.1 public"}))
        return fail("snmpd did not start", log_path("snmpd"));
    if (!start_agentx())
        return fail("vsxagentx did not start", log_path("vsxagentx"));
    if (!start_peer(family, env))
        return fail(agent_peer_ + " did not start", log_path(agent_peer_));
    // An agent looks for its peer manager once at start and then only a poll
    // period later: the queue must be there first.
    const auto peer_end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (read_file(log_path(agent_peer_)).find("Started Varden") == std::string::npos) {
        if (std::chrono::steady_clock::now() >= peer_end)
            return fail(agent_peer_ + " did not get ready", log_path(agent_peer_));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return start_another_agent(agent, program, args, env, ready, why);
}

// Adds an agent to a stack that is already up: agent_peer_ must name the running peer manager, as
// start_family_agent leaves it. Succeeds when ready holds and the peer manager has logged the
// connection.
bool Stack::start_another_agent(Child &agent, const std::string &program, const std::vector<std::string> &args,
                                const std::vector<std::string> &env, const std::function<bool()> &ready,
                                std::string *why)
{
    auto fail = [&](const std::string &what, const std::string &log) {
        *why = what + "\n" + read_file(log);
        return false;
    };
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!agent.start(bin_dir() + "/" + program, argv, log_path(program), env))
        return fail(program + " did not start", log_path(program));
    // The peer manager's line, its name right-aligned in 15 columns.
    const std::string connected =
        "Connect agent:     " + std::string(program.size() < 15 ? 15 - program.size() : 0, ' ') + program;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both conditions must hold in the same round. In the text searched for, a program name of 9
    // characters has 6 padding spaces before it, and one of 15 or more has none.
    while (!(ready() && read_file(log_path(agent_peer_)).find(connected) != std::string::npos)) {
        if (std::chrono::steady_clock::now() >= end)
            return fail(program + " not ready and connected\n--- peer:\n" + read_file(log_path(agent_peer_)) +
                            "--- agent:",
                        log_path(program));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True when a started daemon ended within 10 seconds, whatever its exit code, since wait() gives
// -1 when the time runs out.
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

// True means only that the process was created; start_family_agent then watches the log for the
// ready line.
bool Stack::start_peer(const std::string &family, const std::vector<std::string> &extra_env)
{
    const std::string prog = family == "server" ? "vsxhostgated" : "vsxdiskgated";
    return peer(family).start(bin_dir() + "/" + prog, {prog}, log_path(prog), extra_env);
}

bool Stack::start_snmptrapd(int port)
{
    std::ofstream(TRAPD_CONF) << "disableAuthorization yes\n";
    const std::string log = trapd_log_path(port);
    // Child::start appends to the log, so an old one would satisfy the version check below at once
    // and bring old traps into received_traps.
    unlink(log.c_str());
    // Each receiver keeps its persistent files apart from any other's.
    const std::string persist = std::string(SNMP_DIR) + "/trapd-" + std::to_string(port);
    if (!trapds_[port].start("/usr/sbin/snmptrapd",
                             {"snmptrapd", "-f", "-Lo", "-C", "-c", TRAPD_CONF, "-X", "-On", "-F", TRAPD_FORMAT,
                              "127.0.0.1:" + std::to_string(port)},
                             log, {"SNMP_PERSISTENT_DIR=" + persist}))
        return false;
    // It names its version once its sockets are open.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(log).find("NET-SNMP version") != std::string::npos)
            return true;
        // A receiver that has already ended, for example because its port is taken, fails here
        // without using up the 10 seconds.
        if (!trapds_[port].running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Parses the whole log on each call, so the result holds all traps since the receiver on port
// started, in log order. Lines without the tag, such as the daemon's own messages, are skipped.
std::vector<ReceivedTrap> Stack::received_traps(int port)
{
    std::vector<ReceivedTrap> out;
    std::istringstream in(read_file(trapd_log_path(port)));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(TRAPD_LINE_TAG, 0) != 0)
            continue;
        std::vector<std::string> fields;
        // sizeof counts the terminating null, hence the - 1: the 8-character tag puts the first
        // field at index 8.
        size_t at = sizeof TRAPD_LINE_TAG - 1;
        // Only the first four bars separate fields, so a bar inside a variable's text stays there.
        for (int i = 0; i < 4; ++i) {
            const size_t bar = line.find('|', at);
            if (bar == std::string::npos)
                break;
            fields.push_back(line.substr(at, bar - at));
            at = bar + 1;
        }
        if (fields.size() != 4)
            continue;
        ReceivedTrap trap;
        trap.enterprise = fields[0];
        trap.generic = std::atoi(fields[1].c_str());
        // snmptrapd shows the specific number of an SNMPv1 trap as ".N".
        const size_t digits = fields[2].find_first_not_of('.');
        // ".12" gives 12 and "12" gives 12 too; a field that is empty or only dots gives -1.
        trap.specific = digits == std::string::npos ? -1 : std::atol(fields[2].c_str() + digits);
        trap.community = fields[3];
        std::istringstream vars(line.substr(at));
        for (std::string var; std::getline(vars, var, '\t');) {
            while (!var.empty() && var.back() == ' ')
                var.pop_back();
            if (!var.empty())
                trap.vars.push_back(var);
        }
        out.push_back(std::move(trap));
    }
    return out;
}

std::vector<ReceivedTrap> Stack::received_traps_of(long specific, int port)
{
    std::vector<ReceivedTrap> out;
    for (ReceivedTrap &t : received_traps(port))
        if (t.specific == specific)
            out.push_back(std::move(t));
    return out;
}

int Stack::set(const std::string &oid, const std::string &type_value)
{
    int status = -1;
    snmp("snmpset", oid + " " + type_value, &status, "private");
    return status;
}

// Sends one request and waits up to 20 seconds without a retry, so a slow set is not sent twice.
// Error text is part of the result.
std::string Stack::snmp(const std::string &tool, const std::string &args, int *status, const std::string &community)
{
    std::string cmd = "/usr/bin/" + tool + " -v2c -c " + community + " -On -t 20 -r 0 127.0.0.1 " + args + " 2>&1";
    int st = 0;
    std::string out = run_capture(cmd, &st);
    // A wait status of 256 becomes exit code 1; a tool ended by a signal gives -1.
    if (status != nullptr)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

// Asks at least once unless the timeout is zero or less, with a 1 second limit for each try.
bool Stack::wait_answer(const std::string &oid, std::chrono::milliseconds timeout, bool accept_missing)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        std::string out = run_capture("/usr/bin/snmpget -v2c -c public -On -t 1 -r 0 127.0.0.1 " + oid + " 2>&1", &status);
        // snmpget exits with 0 even when the agent answers that the object does not exist, so the
        // text has to be checked. With accept_missing, such an answer is enough.
        bool missing = out.find("No Such") != std::string::npos;
        if (status == 0 && out.find("Timeout") == std::string::npos && (accept_missing || !missing))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}
