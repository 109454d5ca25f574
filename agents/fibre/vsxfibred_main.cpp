// vsxfibred, the fibre channel array agent: finds the array controllers
// behind the vdnfc driver's host adapters, keeps their controller, drive and
// storage box lists, and publishes MIB groups 16 and 8 in the registry
// sub-directory fca.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "agent.h"
#include "agent_obj.h"
#include "array_common.h"
#include "build_config.h"
#include "fca_agent.h"
#include "lib.h"
#include "log.h"
#include "pci_slots.h"
#include "platform.h"

queue_node *obj_list = nullptr;

int init_agent(int argc, char **argv)
{
    if (array_agent_options(argc, argv, "hp:c:s:t:i") != 0)
        return -1;
    // Without the driver nothing is made and no /dev/sd node is opened: an
    // ordinary disk must not see the controller requests.
    if (!driver_loaded("vdnfc")) {
        std::fprintf(stderr, "Varden FCP-SCSI Driver not loaded\n");
        std::fflush(stderr);
        std::exit(0);
    }
    fca_agent &agent = fca_agent_state();
    agent.fca_dir = std::string(VSX_REGISTRY_ROOT) + "/fca";
    agent.stsys_dir = std::string(VSX_REGISTRY_ROOT) + "/stsys";
    // What an earlier run left (a crash, SIGKILL) would serve hardware that
    // may be gone; the shared stsys directory belongs to others too.
    fca_empty_directory(agent.fca_dir);
    make_path(agent.fca_dir.c_str(), 1);
    make_path(agent.stsys_dir.c_str(), 1);
    agent_obj_set_dir(agent.fca_dir);
    PCIBiosLoadSlotTable();
    scan_fca_devices();
    number_fca_hosts();
    return do_fca(agent) == 0 ? 0 : -1;
}

int get_data()
{
    alarm(0);
    fca_agent &agent = fca_agent_state();
    if (do_fca(agent) != 0) {
        ++agent.failures;
        ++agent.consecutive;
        std::fprintf(stderr, "%s: do_fca() failed\n", prog_name);
        std::fprintf(stderr, "fail count = %d\n", agent.failures);
        std::fflush(stderr);
    } else {
        agent.consecutive = 0;
    }
    if (agent.consecutive >= 5)
        return -1;
    alarm(get_poll_time());
    return 0;
}

int cleanup_agent()
{
    fca_agent &agent = fca_agent_state();
    array_cleanup_agent(agent.fca_dir, agent.stsys_dir);
    free_fca_lists(agent.lists);
    fca_devices_close();
    return 0;
}
