// The whole SNMP stack for end-to-end tests, inside the test's namespaces:
// Net-SNMP's snmpd as the master (AgentX), our extension vsxagentx, and the
// peer managers; plus the real Net-SNMP command-line clients.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "child.h"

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
    // family "server" (vsxhostgated) or "storage" (vsxdiskgated).
    bool start_peer(const std::string &family);
    Child &peer(const std::string &family);
    Child &snmpd() { return snmpd_; }
    Child &agentx() { return agentx_; }

    // Runs a Net-SNMP client (snmpget, snmpgetnext, snmpwalk, snmpbulkwalk,
    // snmpset) against 127.0.0.1 with -v2c -On and the given community
    // ("public" by default) and returns its output; status gets the exit status.
    std::string snmp(const std::string &tool, const std::string &args, int *status = nullptr,
                     const std::string &community = "public");
    // Waits until a GET of oid answers with something other than an error
    // (no such object counts as an answer when accept_missing).
    bool wait_answer(const std::string &oid, std::chrono::milliseconds timeout, bool accept_missing = false);

    static std::string log_path(const std::string &name) { return "/tmp/" + name + ".log"; }

private:
    Child snmpd_;
    Child agentx_;
    Child server_peer_;
    Child storage_peer_;
};
