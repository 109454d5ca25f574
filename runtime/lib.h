// Shell commands, e-mail through a mail command, and small string, path and
// array helpers shared by every daemon.
#pragma once

#include <cstdint>

// Runs cmd through "/bin/sh -c" with standard output and standard error
// collected. *length is the capacity of out on entry; the first *length - 1
// bytes of the output are kept, NUL-terminated, the rest is read and dropped.
// On return *length holds the bytes kept (-1 when reading failed before any
// byte was kept). A capacity below 1 stores nothing in out. Returns 0 once the
// command ran, whatever its exit status; -1 when no process could be started.
int process_linux_cmd(const char *cmd, char *out, int *length);

// Writes text to "/tmp/mail.<pid>" (created new, owner-only) and runs
// mail_cmd as root with that file as its input, then removes the file.
// Returns 0 (also when the mail command fails), -1 when the file could not be
// created or written.
int send_mail(const char *mail_cmd, const char *text);

// A malloc'd copy of text followed by "\n", with room for 80 more bytes; null
// for a null text or when memory runs out. Release it with free().
char *text_with_newline(const char *text);

// Matches text against a pattern of "*" (any run, the empty one included),
// "?" (any one character) and literal characters. 0 on a match, else -1.
int wild_match(const char *text, const char *pattern);

// n < 0: cuts path in place at its last "/" (empty when it has none) and
// returns it. n == 0: returns the last component. n > 0: returns the start of
// the component before the last "/" whose count from the start is a multiple
// of n (the whole text when there is none); n 1 gives the last two components.
char *path_slice(char *path, int8_t n);

// Copies the low 16 bits of count bytes from src to dst; returns that number.
int byte_copy(void *dst, const void *src, int count);

// 0 when the first n elements of a and b are equal, else a[i] - b[i] (held to
// the int32 range) at the first unequal pair. The first elements are always
// compared, even when n is below 1.
int32_t int_array_cmp(const int32_t *a, const int32_t *b, int32_t n);
