// The MIB groups the peer managers registered, each a subtree
// 1.3.6.1.4.1.30187.<group> registered with snmpd through AgentX, and the
// handler that turns every GET, GETNEXT and SET on them into one
// ROUTER_REQUEST to the group's peer manager.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "peer_link.h"

struct netsnmp_mib_handler_s;
struct netsnmp_handler_registration_s;
struct netsnmp_agent_request_info_s;
struct netsnmp_request_info_s;

// How long a peer manager has to answer one request.
inline constexpr std::chrono::milliseconds kAnswerLimit{15000};

// Every group of both families, where a peer manager may listen (at the base
// port plus its first group).
inline constexpr int kPeerGroups[] = {1, 2, 6, 9, 3, 5, 7, 8, 14, 16};

class GroupBridge {
public:
    explicit GroupBridge(PeerLink &link) : link_(link) {}
    GroupBridge(const GroupBridge &) = delete;
    GroupBridge &operator=(const GroupBridge &) = delete;

    // Registers, moves (a group already registered only takes the new port
    // and name) or unregisters a group (only when the unregistration comes
    // from the port the group is served at).
    void apply(const PeerEvent &event);
    // Applies every registration the link has queued. Only where no request
    // is being served: an unregistration frees the registration snmpd's
    // request may be passing through.
    void apply_queued();
    size_t group_count() const { return groups_.size(); }

private:
    struct Group {
        int port = 0;
        int pid = 0;
        std::string app;
        netsnmp_handler_registration_s *reg = nullptr;
        bool unresponsive = false;   // its last request went unanswered
    };

    static int serve(netsnmp_mib_handler_s *handler, netsnmp_handler_registration_s *reg,
                     netsnmp_agent_request_info_s *reqinfo, netsnmp_request_info_s *requests);
    void serve_get(int group, Group &g, netsnmp_agent_request_info_s *reqinfo, netsnmp_request_info_s *requests);
    void serve_getnext(int group, Group &g, netsnmp_agent_request_info_s *reqinfo,
                       netsnmp_request_info_s *requests);
    void serve_set(int group, Group &g, netsnmp_agent_request_info_s *reqinfo, netsnmp_request_info_s *requests);
    // Applies, while a request is being served, the queued events that
    // leave snmpd's registrations alone: new ports of groups registered
    // already, and unregistrations that are ignored. The others (a new
    // group, a group's unregistration) and every later event of their group
    // stay queued, in order, for apply_queued.
    void apply_queued_while_serving();
    // True when applying event adds or removes a registration with snmpd.
    bool changes_registrations(const PeerEvent &event) const;
    // Sends req to the group's peer manager and waits for its answer.
    PeerLink::Outcome ask(int group, Group &g, const router_msg &req, router_msg &resp);

    PeerLink &link_;
    std::map<int, Group> groups_;
};
