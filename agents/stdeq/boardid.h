// The board-id text database: board, device, company, product and PCI class
// names, one entry a line, in a text file installed beside the agents. Every
// lookup opens the file, scans it from the top and closes it.
//
// A line holds at most 255 characters, its line end included; a longer one
// is skipped whole (logged once per file). It is read as tokens: a token is
// a run of "-", "0"-"9", "?", "A"-"Z" and "a"-"z", anything else separates
// tokens. A line's first tokens are its keys; its value is the rest of the
// line from the first token character after the last key. Keys compare as
// prefixes: the line's token must begin with the key.
//
//   BOARD      <board id>                        <board name>
//   PCIBOARD   <vendor id><device id>            <device name>
//   COMPANY    <three-letter vendor code>        <company name>
//   MACHINE    EISA <system board> <processor board | VDN????>   <product>
//   PCICLASS   <class> <subclass | ??> <interface>   <class text>
//              (class FF: any class; subclass ??: any subclass and interface)
//   PCISPECIAL <device id>                       <device name>
#pragma once

#include <cstddef>

// The file read when no other was set.
constexpr const char *BOARDID_DEFAULT_PATH = "/opt/varden/server/etc/vdnbssa.txt";
constexpr size_t BOARDID_PATH_MAX = 255;

// Sets the file that lookups read; null restores the default. -1 (and the
// path unchanged) for a path longer than BOARDID_PATH_MAX characters.
int boardid_set_path(const char *path);
const char *boardid_path();

// The value of the first line that begins with key1 and whose following
// tokens begin with key2, then key3 and key4 when given (null: not looked
// at); a token beginning with "VDN????" matches any key4. The value lives in
// a static buffer until the next lookup; null when no line matches or the
// file cannot be opened (logged: "<program>: Can't open eisa boardid file:
// "<path>"").
const char *boardid_lookup(const char *key1, const char *key2, const char *key3, const char *key4);

// The name of a board or device: keyword "BOARD" (EISA boards, PCI subsystem
// ids) or "PCIBOARD" (PCI devices). The id is upper-cased in place. Found:
// the entry's value and *found = 1. Otherwise *found = 0 and the text is
// "<id> - <company>" when a COMPANY line names the id's first three letters,
// else the id. The text lives in a static buffer until the next call.
const char *boardid_board_name(const char *keyword, char *id, int *found);

// The product name of a system board and processor board pair: the MACHINE
// entry, else the company fallback of boardid_board_name with the system
// board id. Static buffer, as above.
const char *boardid_machine_name(const char *system_board_id, const char *processor_board_id);

// The class text of a PCI class, subclass and programming interface (hex
// text, any case), cut to size - 1 characters; 0, or -1 when no line matches
// or the file cannot be opened (logged).
int boardid_pci_class(char *out, size_t size, const char *pci_class, const char *subclass, const char *interface);

// The name of a special PCI device by its id text (at most 24 characters are
// looked at, in any case), cut to size - 1 characters; 0 or -1 as above.
int boardid_pci_special(const char *id, char *out, size_t size);
