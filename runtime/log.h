// The log line every daemon writes on standard error, and the file and
// directory helpers the agents use on their registry directories.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include <dirent.h>

// Fills the process-wide log prefix "host prog[pid]: " from the node name (cut
// at its first ".") and the text after the last "/" of argv0. Host and program
// names too long for the 103-character prefix are shortened. Returns 0, or -1
// when the node name or the prefix could not be had.
int agentlog_init(const char *argv0);

// Writes "Mon dd hh:mm:ss " (local time), the prefix and the formatted text,
// then flushes the stream. Returns the characters written, -1 when a write or
// the flush fails.
int agentlog_fprintf(FILE *stream, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int agentlog_vfprintf(FILE *stream, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));

// The program name agentlog_init took from argv0 ("" before it ran).
const char *agentlog_prog_name();

// Removes the file or directory tree at path without following symbolic
// links. The registry root itself (exact text) is left alone. Returns 0 when
// the entry is gone (or never existed, or is the root), -1 on failure or for a
// path over 255 characters.
int remove_registry_entry(const char *path);

// Unlinks path, ignoring errors. Returns 0.
int remove_file(const char *path);

// Creates every directory leading to the last component of path (mode 0700,
// errors ignored); flag 1 creates the last component as a directory too.
// Paths over 255 characters are left alone. Returns 0.
int make_path(const char *path, int flag);

// 1 when dir holds no entry besides "." and "..", or cannot be opened; else 0.
int dir_is_empty(const char *dir);

// Steps through the entries of dir, skipping "." and "..". *holder must be
// null before the first call; the stream is opened then and kept in *holder.
// Returns 0 with the entry's name in name_out, or -1 at the end (the stream is
// closed and *holder reset to null) or when dir cannot be opened. Entries
// whose name does not fit in name_cap bytes are skipped rather than cut.
int next_dir_entry(const char *dir, char *name_out, size_t name_cap, DIR **holder);
