// POST messages: the error codes the firmware's power-on self-test left in
// XVHPMS, published once at start, and the set that clears them.
#pragma once

#include "obj_image.h"

// The text of a POST error code; "" for a code without one.
const char *post_error_text(unsigned char code);
// Set callback of vrnHePostMsgEv: any value clears the recorded codes.
int postmsg_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len);
