// Processors (to be written).
#include "cpu.h"
obj_rec *cpu_object(bool, int) { return nullptr; }
obj_rec *fpu_object(bool, int, int) { return nullptr; }
obj_rec *cache_object(bool, int, int) { return nullptr; }
int collect_smbios_processors() { return 0; }
int cpu_from_eisa_function(int, const char *) { return 0; }
int collect_micropatches() { return 0; }
int collect_rom_caches() { return 0; }
int cpu_refresh() { return 0; }
void cpu_reset_for_tests() {}
