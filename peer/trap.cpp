// Agents' traps: the "trapemail" commands of the configuration file, run
// with the trap text, then the SNMP side of the trap.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "lib.h"
#include "log.h"
#include "peer.h"
#include "queue.h"

namespace {

// Keeps the mail commands of the configuration in a queue and passes each accepted agent trap to
// them, then to SNMP. read_trapemail_lines() must have filled the queue before a trap arrives, or
// no mail goes out. handle_trap_mail() checks the lengths of a received record, cuts out its text
// for trapemail_send() and hands the same record to do_snmp_trap(), which reads the indices
// without a length of its own to check.
constexpr size_t ALARM_COMMAND_MAX = 511;

struct alarm_entry {
    char type;        // ':' an e-mail command
    char enabled;     // 1
    char command[ALARM_COMMAND_MAX + 1];
};

queue_node *g_alarm_q = nullptr;

}  // namespace

// Returns 0 even when the file cannot be opened or holds no command; both are just logged.
int read_trapemail_lines(const char *path)
{
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        agentlog_fprintf(stderr, "Warning: can not open Varden Management Agents configuration file %s\n", path);
        return 0;
    }
    char line[128];
    int found = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        size_t len = std::strlen(line);
        if (len > 0 && line[len - 1] == '\n')
            line[--len] = '\0';
        else if (len == sizeof line - 1) {
            // The rest of an over-long line is not a line of its own.
            for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) {
            }
        }
        char *p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || *p == '#')
            continue;
        char *end = p;
        while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end)))
            ++end;
        // The first word must be the whole keyword, in any case: "TrapEmail" matches, "trapemails"
        // does not.
        if (end - p != 9 || strncasecmp(p, "trapemail", 9) != 0)
            continue;
        while (*end == ' ' || *end == '\t')
            ++end;
        if (*end == '\0') {
            agentlog_fprintf(stderr, "Warning: empty \"trapemail\" line found in Agents configuration file %s\n", path);
            continue;
        }
        auto *entry = new (std::nothrow) alarm_entry{':', 1, {}};
        if (entry == nullptr) {
            agentlog_fprintf(stderr, "Can't malloc space: %d bytes\n", static_cast<int>(sizeof(alarm_entry)));
            continue;
        }
        std::snprintf(entry->command, sizeof entry->command, "%s", end);
        // Added at the tail to keep file order. After a failed insert the entry is still owned
        // here and must be freed.
        if (queue_insert(&g_alarm_q, entry, QUEUE_TAIL) == nullptr) {
            agentlog_fprintf(stderr, "Can't insert on alarm_Q\n");
            delete entry;
            continue;
        }
        ++found;
    }
    std::fclose(f);
    if (found == 0)
        agentlog_fprintf(stderr, "Warning: No trapemail command was found in Agents configuration file %s\n", path);
    return 0;
}

// The first command that fails ends the walk with -1, and the commands after it are not run.
int trapemail_send(const char *text)
{
    queue_node *cursor = g_alarm_q;
    while (auto *entry = static_cast<alarm_entry *>(queue_walk(&g_alarm_q, &cursor, QUEUE_WALK_NEXT))) {
        if (entry->type != ':')
            continue;
        if (send_mail(entry->command, text) != 0)
            return -1;
    }
    return 0;
}

// length counts the mail header, while payload starts after it.
int handle_trap_mail(const uint8_t *payload, int length)
{
    // The trap as the agent sent it: its lengths must agree with what came.
    const int payload_len = length - static_cast<int>(MAIL_HEADER_SIZE);
    if (payload_len < static_cast<int>(sizeof(trap_rec)))
        return -1;
    const auto *rec = reinterpret_cast<const trap_rec *>(payload);
    const size_t room = static_cast<size_t>(payload_len) - sizeof(trap_rec);
    // Dividing the room keeps a huge count from wrapping 4 * count below. With 10 bytes of room,
    // count may be at most 2: 8 bytes of indices and 2 of text.
    if (rec->count > room / 4 || rec->instance_count < 0 || rec->instance_count > 15) {
        agentlog_fprintf(stderr, "handle_trap_mail: malformed trap %d ignored\n", rec->trap);
        return -1;
    }
    const char *text = reinterpret_cast<const char *>(payload) + sizeof(trap_rec) + 4 * rec->count;
    const size_t text_room = room - 4 * rec->count;
    std::string message(text, strnlen(text, text_room));
    message += "\n";
    // The result is ignored, so a failed mail does not hold back the SNMP trap.
    trapemail_send(message.c_str());
    return do_snmp_trap(rec, length);
}
