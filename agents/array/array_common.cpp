/*
 * Driver checks turn the text of /proc files into 1 or 0, reading the file afresh on each call
 * with no cached result. The clean-up drains the shared obj_list from its head, and must do so
 * before testing whether stsys_dir is empty, since the files it unlinks may be the last ones
 * there.
 */
#include "array_common.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "agent.h"
#include "lib.h"
#include "log.h"
#include "obj.h"
#include "platform.h"
#include "queue.h"

namespace {

// Whether a line of /proc/devices, read as fgets reads it into 128 bytes
// (a longer line in pieces of 127 characters), holds word.
bool devices_line_with(const char *word)
{
    std::string text;
    if (!vsx::platform().read_file("/proc/devices", text))
        return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        // A 200-character line is searched as characters 0 to 126 and 127 to 199, so a word lying
        // across that cut is not found.
        for (size_t piece = at; piece < end; piece += 127) {
            const std::string part = text.substr(piece, std::min<size_t>(127, end - piece));
            if (part.find(word) != std::string::npos)
                return true;
        }
        at = end;
    }
    return false;
}

}  // namespace

int driver_loaded(const char *name)
{
    if (name == nullptr)
        return 0;
    if (std::strcmp(name, "vdnarray") == 0)
        return devices_line_with("xra") ? 1 : 0;
    if (std::strcmp(name, "vrqif") == 0)
        return devices_line_with("vrqif") ? 1 : 0;
    if (std::strcmp(name, "vdnfc") == 0) {
        std::string text;
        return vsx::platform().read_file("/proc/scsi/vdnfcTS", text) ? 1 : 0;
    }
    return 0;
}

int array_cleanup_agent(const std::string &own_dir, const std::string &stsys_dir)
{
    remove_registry_entry(own_dir.c_str());
    while (void *data = queue_remove(&obj_list, QUEUE_HEAD)) {
        auto *obj = static_cast<obj_rec *>(data);
        // A result of 0 selects the object for unlinking; its name and path are read here because
        // free_obj follows.
        if (wild_match(obj->name, "*stsys*") == 0)
            remove_file(obj->path);
        free_obj(obj);
    }
    if (dir_is_empty(stsys_dir.c_str()))
        remove_registry_entry(stsys_dir.c_str());
    if (dir_is_empty(own_dir.c_str()))
        remove_registry_entry(own_dir.c_str());
    return 0;
}
