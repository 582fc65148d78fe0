// The shared segment of the standard equipment and health agents
// (seheshm.h): its key and the attachment of a process that uses a
// segment another process made.
#pragma once

#include <sys/types.h>

#include "seheshm.h"

// The segment's key: ftok of SEHESHM_KEY_PATH under VLX_ROOT with the
// segment's project number; -1 when that path does not exist.
key_t seheshm_key();
// Attaches the existing segment: its address, or null when there is none
// (or it has another size) or it cannot be attached.
seheshm *seheshm_attach_existing();
// Detaches an address from seheshm_attach_existing or shmat.
void seheshm_detach(seheshm *seg);
