// The skeleton hooks of the SCSI and IDE agents: the command line, the
// registry sub-directory, the poll tick and the clean-up, and the builder
// of objects from item tables.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent.h"
#include "agent_obj.h"
#include "build_config.h"
#include "log.h"
#include "obj.h"
#include "queue.h"
#include "storage_agent.h"

#ifndef AGENT_SUBDIR
#error "AGENT_SUBDIR names the registry sub-directory"
#endif

queue_node *obj_list = nullptr;

namespace {

std::string g_sub_dir;
bool g_sub_dir_made = false;
bool g_debug = false;

}  // namespace

const std::string &agent_sub_dir()
{
    return g_sub_dir;
}

int init_agent(int argc, char **argv)
{
    if (argc <= 1) {
        std::fprintf(stderr, "%s: insufficient arguments\n", prog_name);
        return -1;
    }
    ignore_peer_exit = 0;
    // -d: debug output. ':' first: a missing argument is told apart.
    if (storage_agent_options(argc, argv, ":dhp:s:t:i", [](int, const char *) {
            g_debug = true;
            return 0;
        }) != 0)
        return -1;
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%s/%s", VSX_REGISTRY_ROOT, AGENT_SUBDIR);
    g_sub_dir = path;
    agent_obj_set_dir(g_sub_dir);
    make_path(g_sub_dir.c_str(), 1);
    if (chdir(g_sub_dir.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot enter %s\n", prog_name, g_sub_dir.c_str());
        return -1;
    }
    g_sub_dir_made = true;
    if (agent_start() != 0)
        return -1;
    alarm(get_poll_time());
    return 0;
}

int get_data()
{
    alarm(0);
    if (agent_poll() != 0)
        return -1;
    alarm(get_poll_time());
    return 0;
}

int cleanup_agent()
{
    while (void *data = queue_remove(&obj_list, QUEUE_HEAD)) {
        auto *obj = static_cast<obj_rec *>(data);
        remove_file(obj->path);
        free_obj(obj);
    }
    // Only inside the sub-directory, and only once it was made: a refused
    // command line leaves the launch directory alone.
    if (g_sub_dir_made) {
        const std::string stsys = g_sub_dir + "/stsys";
        if (dir_is_empty(stsys.c_str()))
            remove_registry_entry(stsys.c_str());
        remove_registry_entry((g_sub_dir + "/" AGENT_SUBDIR).c_str());
        if (chdir("/") != 0)
            return 0;
        if (dir_is_empty(g_sub_dir.c_str()))
            remove_registry_entry(g_sub_dir.c_str());
    }
    return 0;
}

namespace {

std::vector<agent_item> items_of(uint32_t count, const item_row *rows)
{
    std::vector<agent_item> items;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        items.push_back(agent_item{static_cast<uint16_t>(i), rows[i].name, rows[i].type, ACCESS_RD, rows[i].length,
                                   offset, nullptr});
        offset += rows[i].length;
    }
    return items;
}

}  // namespace

obj_rec *build_obj(uint32_t data_size, uint32_t count, uint32_t instance, const char *kind_instance,
                   const item_row *rows)
{
    (void)instance;  // the name's suffix carries the instance numbers
    const std::vector<agent_item> items = items_of(count, rows);
    return agent_obj_create(kind_instance, data_size, items.data(), items.size());
}

obj_rec *build_unlisted_obj(uint32_t data_size, uint32_t count, const char *kind_instance, const item_row *rows)
{
    const std::vector<agent_item> items = items_of(count, rows);
    return agent_obj_create_unlisted(kind_instance, data_size, items.data(), items.size());
}
