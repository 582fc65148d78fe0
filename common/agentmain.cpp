// The main of every agent program; the agent supplies the hooks.
#include "common/agent.h"

int main(int argc, char **argv) { agent_main(argc, argv); }
