// vsxscsimond, the SCSI agent: publishes the SCSI host adapters, disks and
// tapes found at start-up as MIB group 5 in the registry sub-directory scsi
// and watches the devices on every poll.
#include "scsi.h"
#include "storage_agent.h"

int agent_start()
{
    return scsi_start();
}

int agent_poll()
{
    return scsi_poll();
}
