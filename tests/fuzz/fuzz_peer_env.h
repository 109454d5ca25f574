// The surroundings of a peer manager for its fuzz targets, made once per
// process inside vsxns: the family's mailbox queue, the MIB definition
// array, the registry objects of fuzz_registry.h, an SNMP master
// configuration with one trap sink (and, with_snmpd, an snmpd that answers
// the peer's own SNMP GETs, so that a trap does not wait for a time-out), and
// an agent that answers every MAIL_SET sent to the objects' owner mailbox
// (after a late answer to an earlier request, when the value asks for one).
#pragma once

#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "agentmsg.h"
#include "fuzz_registry.h"
#include "log.h"
#include "peer.h"
#include "snmp_glue.h"

namespace fuzz {

inline void write_text(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "w");
    must(f != nullptr, path.c_str());
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// The agent owning every object: answers a check or commit MAIL_SET with
// MAIL_OK, or MAIL_ERROR when the value's first byte is odd.
inline void owner_agent()
{
    for (;;) {
        agent_msg_buffer buf;
        agent_msg *msg = buf.msg();
        const int n = vipc_receive_type(peer_queue, kOwnerMbox, msg, static_cast<int>(AGENT_RECV_CAPACITY), 0);
        if (n < 0) {
            // Too long for an agent: taken off the queue all the same.
            peer_msg_buffer big;
            msgrcv(peer_queue, big.bytes, PEER_RECV_CAPACITY, kOwnerMbox, MSG_NOERROR | IPC_NOWAIT);
            continue;
        }
        if (n < static_cast<int>(MAIL_HEADER_SIZE))
            continue;
        const auto *set = reinterpret_cast<const set_req *>(msg->payload);
        const bool valued = n > static_cast<int>(set_msg_length(0));
        const bool refuse = valued && (set->value[0] & 1) != 0;
        if (valued && (set->value[0] & 2) != 0) {
            // A late answer to an earlier request first: the waiting thread
            // defers it for the main loop.
            agent_msg_buffer late;
            std::memcpy(late.bytes, msg, MAIL_HEADER_SIZE);
            late.msg()->destination = msg->sender;
            late.msg()->sequence = msg->sequence - 1;
            late.msg()->command = MAIL_OK;
            vipc_send(peer_queue, late.msg(), static_cast<int>(MAIL_HEADER_SIZE));
        }
        msg->destination = msg->sender;
        msg->sender = static_cast<int32_t>(kOwnerMbox);
        msg->command = refuse ? MAIL_ERROR : MAIL_OK;
        vipc_send(peer_queue, msg, static_cast<int>(MAIL_HEADER_SIZE));
    }
}

inline void setup_peer(bool with_snmpd)
{
    const std::string conf_dir = "/tmp/vsx_fuzz_snmp";
    mkdir(conf_dir.c_str(), 0700);
    write_text(conf_dir + "/snmpd.conf",
               "rocommunity public 127.0.0.1\n"
               "trapsink 127.0.0.1:16299 public\n"
               "sysName fuzzhost\n");
    setenv("SNMPCONFPATH", conf_dir.c_str(), 1);
    setenv("MIBS", "", 1);   // numeric OIDs only: no MIB files read
    if (with_snmpd) {
        must(access("/usr/sbin/snmpd", X_OK) == 0, "finding /usr/sbin/snmpd");
        const pid_t pid = fork();
        must(pid >= 0, "fork");
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string conf = conf_dir + "/snmpd.conf";
            execl("/usr/sbin/snmpd", "snmpd", "-f", "-Ln", "-C", "-c", conf.c_str(), "udp:127.0.0.1:161",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    init_snmp_appname(VSX_PEER_NAME);
    peer_pid = static_cast<int32_t>(getpid());
    vipc_set_own_mbox(peer_pid);
    must(get_mib_defs() == 0, "get_mib_defs");
    must(vipc_init() == 0 && (peer_queue = vipc_create_mbox(1, 100, VSX_PEER_NAME)) >= 0, "the mailbox queue");
    make_path(VSX_REGISTRY_ROOT, 1);
    must(chdir(VSX_REGISTRY_ROOT) == 0, "the registry root");
    must(!write_registry(1000).empty(), "the registry objects");
    std::thread(owner_agent).detach();
    // The snmpd answers before the first trap asks it.
    if (with_snmpd)
        for (int i = 0; i < 10 && init_snmp_connection("127.0.0.1") == 0; ++i) {
            char name[64];
            int32_t length = sizeof name;
            int error = 0;
            const bool up = snmp_get_string("1.3.6.1.2.1.1.5.0", name, &length, &error) == 0;
            close_snmp_connection();
            if (up)
                break;
            usleep(100000);
        }
}

}  // namespace fuzz
