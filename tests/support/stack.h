// The whole SNMP stack for end-to-end tests, inside the test's namespaces:
// Net-SNMP's snmpd as the master (AgentX), our extension vsxagentx, and the
// peer managers; plus the real Net-SNMP command-line clients.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child.h"

// An SNMPv1 trap as a trap receiver of the stack logged it.
struct ReceivedTrap {
    std::string enterprise;          // ".1.3.6.1.4.1.30187"
    int generic = -1;
    long specific = -1;
    std::string community;
    std::vector<std::string> vars;   // ".1.3.6.1.2.1.1.5 = STRING: \"vsxtest\"", in order
};

class Stack {
public:
    Stack();
    ~Stack();

    // Writes /tmp/snmp/snmpd.conf (communities public/private for
    // 127.0.0.1, master agentx on /tmp/agentx.sock, the extra lines) and
    // starts snmpd on 127.0.0.1:161. SNMPCONFPATH is set to /tmp/snmp for
    // this process and the programs it starts.
    bool start_snmpd(const std::vector<std::string> &extra_conf = {});
    bool stop_snmpd();
    bool start_agentx();
    // family "server" (vsxhostgated) or "storage" (vsxdiskgated);
    // extra_env ("NAME=value") is added to its environment.
    bool start_peer(const std::string &family, const std::vector<std::string> &extra_env = {});
    Child &peer(const std::string &family);
    Child &snmpd() { return snmpd_; }
    Child &agentx() { return agentx_; }

    // Runs a Net-SNMP client (snmpget, snmpgetnext, snmpwalk, snmpbulkwalk,
    // snmpset) against 127.0.0.1 with -v2c -On and the given community
    // ("public" by default) and returns its output; status gets the exit status.
    std::string snmp(const std::string &tool, const std::string &args, int *status = nullptr,
                     const std::string &community = "public");
    // snmpget of oid; snmpset of "oid type value" with the community
    // private, its exit status.
    std::string get(const std::string &oid) { return snmp("snmpget", oid); }
    int set(const std::string &oid, const std::string &type_value);
    // Waits until a GET of oid answers with something other than an error
    // (no such object counts as an answer when accept_missing).
    bool wait_answer(const std::string &oid, std::chrono::milliseconds timeout, bool accept_missing = false);

    // Net-SNMP's snmptrapd as a trap receiver on 127.0.0.1:port: it takes
    // every community, stays away from any AgentX master and logs one line
    // per trap to trapd_log_path(port). Returns once it listens.
    bool start_snmptrapd(int port = 162);
    static std::string trapd_log_path(int port) { return "/tmp/snmptrapd-" + std::to_string(port) + ".log"; }
    // The traps the receiver on port logged so far, in arrival order.
    static std::vector<ReceivedTrap> received_traps(int port = 162);
    // Those of one specific trap number.
    static std::vector<ReceivedTrap> received_traps_of(long specific, int port = 162);

    static std::string log_path(const std::string &name) { return "/tmp/" + name + ".log"; }

    // The server family's stack with a hardware agent in it: snmptrapd on
    // port 162 as the master's trap sink, snmpd, vsxagentx, vsxhostgated
    // (env added to its environment and the agent's), then the agent
    // program of build/bin with args (its log at log_path(program)). Returns
    // once ready() holds and the peer manager has connected the agent; false
    // with the reason and the logs in *why otherwise.
    bool start_server_agent(Child &agent, const std::string &program, const std::vector<std::string> &args,
                            const std::vector<std::string> &env, const std::function<bool()> &ready,
                            std::string *why);
    // The same with the storage family's peer manager, vsxdiskgated.
    bool start_storage_agent(Child &agent, const std::string &program, const std::vector<std::string> &args,
                             const std::vector<std::string> &env, const std::function<bool()> &ready,
                             std::string *why);
    // One more agent in the stack start_server_agent or start_storage_agent
    // made, started and awaited the same way.
    bool start_another_agent(Child &agent, const std::string &program, const std::vector<std::string> &args,
                             const std::vector<std::string> &env, const std::function<bool()> &ready,
                             std::string *why);

private:
    bool start_family_agent(const std::string &family, Child &agent, const std::string &program,
                            const std::vector<std::string> &args, const std::vector<std::string> &env,
                            const std::function<bool()> &ready, std::string *why);
    std::string agent_peer_ = "vsxhostgated";   // the peer manager agents connect to
    Child snmpd_;
    Child agentx_;
    Child server_peer_;
    Child storage_peer_;
    std::map<int, Child> trapds_;   // by port
};
