// Uses of the object kit that must not build, one per OBJKIT_MISUSE value;
// with none chosen the file builds (built with the tests), so a build that
// fails with one chosen fails on that use.
#include "common/objkit.h"

using accel_k = kit_kind<"arx", "accel">;

void objkit_misuse(kit_object<accel_k> o, int status) {
    o.set("vrnDaAccelStatus", status);
    o.set_text("vrnDaAccelSerialNumber", "serial");
#if OBJKIT_MISUSE == 1
    o.set("vrnDaAccelStatsu", status);  // misspelt item
#elif OBJKIT_MISUSE == 2
    o.set_text("vrnDaAccelStatus", "3");  // a text setter on a number item
#elif OBJKIT_MISUSE == 3
    kit_object<kit_kind<"arx", "acel">> misspelt_kind(o.obj());
#endif
}
