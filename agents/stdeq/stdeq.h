// The standard equipment agent (vsxinventd): state kept for the life of the
// process and the agent's constants.
//
// Every object lives in the registry sub-directory "stdeq" and is built
// through the agents' object layer (agent_obj.h), named by its kind and
// instance numbers ("cpu.0", "pcifunc.0.3.1").
#pragma once

#include <cstdint>

#include "agent_obj.h"

// Agent state shared by the inventory steps.
struct stdeq_state {
    int32_t set_flag = 0;          // option -s: 0 SETs enabled, -1 disabled
    int32_t reboot_flag = 0;       // option -r: 0 reboots enabled, -1 disabled
    bool maker_machine = false;    // SMBIOS or ROM vendor text begins with "VARDEN"
    int32_t not_eisa = -1;         // -1 not EISA, 0 EISA
    int32_t board_id_result = -1;  // 0 when the system board id was read
    uint8_t board_id[5] = {};      // three vendor letters, two product bytes
    char board_id_text[8] = "";    // "%c%c%c%02X%02X" of board_id when read
};
extern stdeq_state g_stdeq;

// The registry sub-directory's name and the board-id database of the agent.
inline constexpr const char STDEQ_SUBDIR[] = "stdeq";
inline constexpr const char STDEQ_BOARDID_FILE[] = "/opt/varden/server/etc/vdnbssa.txt";
