// The entry point of every agent program; the skeleton does the rest.
#include "agent.h"

int main(int argc, char **argv)
{
    agent_main(argc, argv);
}
