// The poll operations of the health agent's hardware groups, in poll order.
// Each answers 0 when it has refreshed its objects (also when its hardware
// is absent) and non-zero only when the agent cannot go on.
#pragma once

int poll_critical_log();
int poll_correctable_log();
int poll_event_log();
int poll_asr();
int poll_ftps();
int poll_thermal();
int poll_fans();
int poll_mgmt_info();
int poll_res_mem();
int poll_temperature();
int poll_redundant_fans();
int poll_power_supplies();
int poll_eisa_util();
int poll_pci_util();
int poll_power_converters();
