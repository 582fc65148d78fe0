// The agent process: the hooks every agent program supplies, the process
// state, and the main loop with its connection, set and trap handling.
#pragma once

#include <csignal>

#include "common/queue.h"
#include "mailpayload.h"
#include "obj_image.h"

// Hooks, defined by each agent program.
// Parses the agent's options, opens its devices, creates its first objects;
// nonzero ends the agent.
int init_agent(int argc, char **argv);
// One poll: refreshes the objects and their files, raises traps; nonzero
// ends the agent.
int get_data();
// Removes the agent's objects, files and group directory at its end.
int agent_stop();
// The agent's registry objects; set requests are looked up here.
extern queue_t obj_list;

constexpr int DEFAULT_POLL_PERIOD = 30;

// Process state.
extern int my_pid;
extern const char *prog_name;           // argv[0] after its last "/"
extern int poll_period;                 // seconds
extern volatile sig_atomic_t poll_due;  // set by the poll alarm
extern int set_state;                   // 0 sets allowed, -1 refused
extern int trap_state;                  // 0 traps sent, -1 dropped
extern int ignore_stop;                 // -i given; changes nothing
extern int agent_connected;             // 1 after a successful connect

// Sets the poll period (0 becomes 1); the next alarm uses it. A negative
// period is refused with -1.
int set_poll_period(int seconds);
// 0 enables, -1 disables; any other value is refused with -1.
int set_trap_state(int state);
int set_set_state(int state);

// Runs the agent: start-up, then the loop until the agent ends; agent_stop
// runs in every case. Exits with 0 after a stop asked for by SIGINT or
// SIGTERM (also during the start-up) or the usage asked for, with 1 after a
// failed start or a failed poll (logged).
[[noreturn]] void agent_main(int argc, char **argv);
int agent_init(int argc, char **argv);
// Receives and handles one message: 0 to stay connected, nonzero to drop.
int agent_read_mail();
// The C_CONNECT handshake: 0 when the Peer Manager answered C_ACK.
int connect_peer();
int disconnect_peer();
// One connection attempt, or a skipped pass of the back-off; 0 when
// connected now.
int try_connect();
// SIGALRM: marks a poll due and re-arms the alarm.
void agent_on_alarm(int sig);
// Ends the agent: agent_stop, C_DISCONNECT, exit status 0. Called with 0 it
// ends at once. As the SIGINT and SIGTERM handler it ends at once while the
// agent waits for a signal or a message; in the middle of other work (a
// poll, a set callback, a send) it returns, and the loop ends the agent as
// soon as that work is done, so the stop never runs inside code that holds
// a lock of the C library.
void agent_on_terminate(int sig);

// Applies a received set request whose payload (fixed part and value) has
// `len` bytes: 0 accepted, -1 refused, also when the object's file could
// not be rewritten (a commit then leaves the object as it was).
int agent_do_set(set_request *req, int len);
// Raises a trap: the long form with a carrier object and n > 0 item
// positions, otherwise the short form. 0 sent, mailed or dropped (traps
// disabled); -1 when it could not be built, sent or mailed.
int send_trap(mib_obj *obj, const int *items, int n, const char *text, int trap_id);
// Sends the traps kept while unconnected, oldest first, and forgets them.
void send_pending_traps();
// Number of traps kept while unconnected.
int pending_trap_count();
