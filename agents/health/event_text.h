// The readable description of one firmware event log entry: the event class
// (uint16 at byte 8) and code (uint16 at byte 10) choose a message, bytes of
// the entry's free-form data (from byte 28) choose its variant and fill it.
//
// Every byte is read only inside the entry's length: a message that needs a
// byte the entry does not hold gives the fallback text
// "Unknown Event (Class %d, Code %d)", as does a class, code or selector value
// without a message. A string at byte n ends at its first NUL or at the
// entry's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace health {

// The description item's size at the caller, and the longest text.
constexpr size_t kEventTextSize = 256;
constexpr size_t kEventTextMax = 255;

// Clears text[0 .. size) and writes the description of the entry (its first
// length bytes), cut to min(size - 1, 255) characters and NUL-terminated.
// Nothing is written when size is 0. With fewer than 12 bytes the class and
// code read their missing bytes as 0 and the text is the fallback.
void event_entry_text(const uint8_t *entry, size_t length, char *text, size_t size);

// The value formatters the messages are filled with.

// 255 (or 65535 for the 16-bit form) gives "Unknown", else the number.
std::string number_text(uint8_t value);
std::string number_text(uint16_t value);
// 255 gives "Unknown", else "<n>C".
std::string temperature_text(uint8_t value);
// Location codes 0 to 10 by name ("System", "System Board", ...), any other
// "Unknown".
std::string locale_name(uint8_t code);
// A power supply's failure code by name, "Unknown Failure" for codes
// without one.
std::string failure_name(uint8_t code);
// The chassis name when it is not empty, else number_text(number).
std::string chassis_text(uint8_t number, std::string_view name);
// "Chassis <name>, " when the name is not empty, else the empty text.
std::string chassis_prefix(std::string_view name);
// Without leading white space, each run of white space one blank, no
// trailing blank; all blank gives the empty text.
std::string collapse_blanks(std::string_view text);

}  // namespace health
