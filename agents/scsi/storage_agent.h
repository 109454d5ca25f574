// The skeleton hooks shared by the SCSI and IDE agents: one source built
// twice, with AGENT_SUBDIR "scsi" or "ide" and the agent's own start-up and
// poll operations (agent_start, agent_poll).
#pragma once

#include <cstdint>
#include <string>

#include "obj.h"

// One row of an object kind's item table; values lie one after another in
// row order.
struct item_row {
    const char *name;
    uint16_t length;  // value capacity in bytes (4 for numbers)
    uint8_t type;     // ITEM_UNSIGNED for a number, ITEM_STRING for a text
};

// The agent's own operations, 0 or non-zero.
int agent_start();
int agent_poll();

// The sub-directory's full path ("<storage registry root>/scsi").
const std::string &agent_sub_dir();
// A new object "<sub-directory name>/<kind and instance>" of count items of
// rows, not yet written; null when it cannot be created (name taken).
obj_rec *build_obj(uint32_t data_size, uint32_t count, uint32_t instance, const char *kind_instance,
                   const item_row *rows);
// The same object outside obj_list (the IDE agent's trap records): the
// caller writes it and frees it with free_obj; its file stays.
obj_rec *build_unlisted_obj(uint32_t data_size, uint32_t count, const char *kind_instance, const item_row *rows);
