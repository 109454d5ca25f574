// System information collection (to be written).
#include "inventory.h"
bool detect_maker_machine() { return false; }
void collect_service_number() {}
void collect_identity() {}
void collect_keyboard() {}
void collect_rom_versions() {}
void collect_quick_test_date() {}
void collect_flash_rom_support() {}
void collect_isa_cmos() {}
void collect_form_factor() {}
void collect_usb_ports() {}
void collect_ports() {}
void collect_diskettes() {}
void collect_fixed_disks() {}
void collect_server_system_id() {}
int rom_date_text(char *, size_t) { return -1; }
