// The MIB groups the peer managers registered, each a subtree
// 1.3.6.1.4.1.30187.<group> registered with snmpd through AgentX, and the
// handler that turns every GET, GETNEXT and SET on them into one
// ROUTER_REQUEST to the group's peer manager. Requests are delegated: snmpd
// gets them back when the peer manager has answered, and a peer manager
// that is slow or silent holds up only the requests on its own groups.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "peer_link.h"

struct netsnmp_mib_handler_s;
struct netsnmp_handler_registration_s;
struct netsnmp_agent_request_info_s;
struct netsnmp_request_info_s;
struct netsnmp_delegated_cache_s;

// How long a peer manager has to answer one request.
inline constexpr std::chrono::milliseconds kAnswerLimit{15000};

// Every group of both families, where a peer manager may listen (at the base
// port plus its first group).
inline constexpr int kPeerGroups[] = {1, 2, 6, 9, 3, 5, 7, 8, 14, 16};

class GroupBridge {
public:
    using clock_type = std::chrono::steady_clock;

    explicit GroupBridge(PeerLink &link) : link_(link) {}
    GroupBridge(const GroupBridge &) = delete;
    GroupBridge &operator=(const GroupBridge &) = delete;

    // Registers, moves (a group already registered only takes the new port
    // and name) or unregisters a group (only when the unregistration comes
    // from the port the group is served at).
    void apply(const PeerEvent &event);
    // Applies the registrations the link has queued. Those that add or
    // remove a registration with snmpd wait until no request is being
    // served: snmpd's requests in flight may be passing through it.
    void apply_queued();
    size_t group_count() const { return groups_.size(); }

    // Takes what reached the link: answers go on with their requests.
    void on_readable();
    // Fails the requests whose peer manager did not answer in time.
    void expire(clock_type::time_point now);
    // When the next request's time runs out; max() when none waits.
    clock_type::time_point next_deadline() const;

private:
    struct Group {
        int port = 0;
        int pid = 0;
        std::string app;
        netsnmp_handler_registration_s *reg = nullptr;
        bool unresponsive = false;   // its last request went unanswered
    };

    // The varbinds of one call of snmpd's on one group, handed to snmpd
    // again (delegated) when the group's peer manager has answered them one
    // after the other, or failed.
    struct Job {
        int group = 0;
        int mode = 0;
        bool exact_first = false;   // a GET of the range's start within a GETNEXT
        bool again = false;         // the varbind is asked for again (as a GETNEXT)
        netsnmp_delegated_cache_s *cache = nullptr;
        std::vector<netsnmp_request_info_s *> varbinds;
        size_t next = 0;   // the varbind being asked for
        router_msg req{};
    };
    // The jobs of one peer manager (one port): the link pairs answers with
    // requests by order, so one request at a time is outstanding there.
    struct Port {
        std::unique_ptr<Job> active;
        clock_type::time_point deadline{};
        std::deque<std::unique_ptr<Job>> waiting;
    };
    enum class Outcome { Answered, TimedOut, SendFailed, Reregistered, Gone };

    static int serve(netsnmp_mib_handler_s *handler, netsnmp_handler_registration_s *reg,
                     netsnmp_agent_request_info_s *reqinfo, netsnmp_request_info_s *requests);
    // The varbinds of a SET's first phase are checked here, without the
    // peer manager; false when one is refused.
    bool check_set(netsnmp_agent_request_info_s *reqinfo, netsnmp_request_info_s *requests);
    // Builds the request for the job's current varbind; false when the job
    // has none left.
    bool prepare(Job &job);
    // Sends the active job's request, or the next job's, at port.
    void pump(int port);
    // Sends the job's request to port, where it becomes the active one.
    void send_active(int port, std::unique_ptr<Job> job);
    // Hands the outcome of the active job's request at port to its varbind
    // and goes on with the job or the next one.
    void settle(int port, Outcome out, const router_msg *resp);
    // Applies an answer to a varbind; false when the job stops here.
    bool take(Job &job, Outcome out, const router_msg *resp);
    // Gives the job's varbinds back to snmpd.
    void finish(std::unique_ptr<Job> job);
    void on_response(const router_msg &resp, int port);
    void on_event(const PeerEvent &event);
    // True when applying event adds or removes a registration with snmpd.
    bool changes_registrations(const PeerEvent &event) const;
    bool serving() const;

    PeerLink &link_;
    std::map<int, Group> groups_;
    std::map<int, Port> ports_;
};
