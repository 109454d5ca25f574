// The misc and module objects (to be written).
#include "misc.h"
int build_misc() { return 0; }
obj_rec *misc_obj() { return nullptr; }
int misc_set_rom_texts(const char *, const char *, const char *) { return -1; }
int misc_set_video(const char *) { return -1; }
int misc_set_keyboard(const char *) { return -1; }
int misc_set_cmos(const uint8_t *) { return -1; }
int misc_condition(int) { return -1; }
int build_common() { return 0; }
void misc_reset_for_tests() {}
