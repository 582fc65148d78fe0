// The board agent's exchange with the Remote Quorell Board through its
// driver: packets with retries and recovery, the firmware interface control
// and the board's clock.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/rqbcall.h"

// What the agent's own log lines start with after the log prefix: its log
// tag (log_set_tag), set at its start. A constant, so that the lines read
// the same under any program name.
constexpr const char *BOARD_LOG_TAG = "mgmtboardd : ";
// A tagged line on stderr while the debug switch is on.
void board_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Results of the board routines.
enum {
    RQB_FAILED = 0,      // a driver call failed
    RQB_DONE = 1,
    RQB_ERROR_REPLY = 2, // the board answered with an error (or gave no answer)
    RQB_NO_CLASS = 3,    // set_smif: the board reports neither class
};

// Makes the driver call `code` on `fd`, again at once while the driver is
// busy (at most 5 calls). A failed call that left no accepted answer is
// followed by a recovery (set_smif mode 1, else reset_crqb): RQB_FAILED
// when both fail, else RQB_ERROR_REPLY, since the response buffer holds no
// answer. A packet answered with an error response gives RQB_ERROR_REPLY.
int rqb_sendpkt(int fd, unsigned long code, const rqb_buffers &arg);
// Reads the firmware interface words and the board class (into
// crqb().rqb_class) from the board node crqb().node; mode 0 enables
// the interface for this agent, mode 1 sets the recovery bit, any other
// mode only finds the class.
int set_smif(int mode);
// Sets the board's clock to the host's local time.
int set_smif_time();
// Resets the board interface: RQB_DONE when the driver accepted the call.
int reset_crqb();

// The board's packed date and time of `t` (local time); the year wraps
// modulo 64 from 1990.
uint32_t rqb_pack_time(const struct tm &t);
// The set-status request (RQB_STATUS_LEN[cls] bytes at `request`) that
// carries back the fields of the status response `status` of a board of
// class `cls`, with `board_time` (packed, 0 leaves the clock alone).
void rqb_set_status_request(const uint8_t *status, int cls, uint32_t board_time, uint8_t *request);
