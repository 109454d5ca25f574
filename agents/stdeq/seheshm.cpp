// The shared memory segment (to be written).
#include "seheshm.h"
int seheshm_key() { return -1; }
int seheshm_create(int32_t, int32_t, const uint8_t *) { return 0; }
seheshm_area *seheshm() { return nullptr; }
void seheshm_register_cpu(int, int, int, int) {}
void seheshm_add_bus(int) {}
void seheshm_set_ready() {}
void seheshm_remove() {}
int seheshm_bus_above(int) { return 255; }
int seheshm_write_marks(const uint8_t (*)[2], size_t) { return -1; }
