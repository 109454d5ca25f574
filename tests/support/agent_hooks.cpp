// The agent program's hooks and object list for the module tests of the
// agents: the modules run without the skeleton's loop, so the hooks do
// nothing.
#include "agent.h"

queue_node *obj_list = nullptr;

int init_agent(int, char **)
{
    return 0;
}

int get_data()
{
    return 0;
}

int cleanup_agent()
{
    return 0;
}
