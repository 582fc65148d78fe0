// The board's status block: the query, and the set-status request that
// gives the board new status bits.
#pragma once

#include <cstdint>

// Queries the status block into `status` (RQB_STATUS_LEN[1] bytes, cleared
// first): the result of rqb_sendpkt; a response too short for the fields
// read counts as an error response.
int ctlr_query_status(uint8_t *status);
// Sends the set-status request with the status word `word` and the board's
// clock left alone, built from a fresh status response: 1 done, 0 failed,
// 2 error response (nothing sent when the status query was not answered).
int set_alder_sts(uint16_t word);
// Sends the query `command` with a response buffer of `len` bytes
// (cleared first); a response whose length field does not reach `need`
// bytes counts as an error response, with a log line.
int board_query(uint16_t command, uint8_t *response, uint16_t len, uint16_t need);
