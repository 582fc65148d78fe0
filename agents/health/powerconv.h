// The DC-DC power converters that the command node reports: one object
// health/power_conv.0.<n> each and the summary health/power_conv_status,
// with the traps on degradation, failure and lost redundancy (the poll
// step is power_conv_poll in modules.h).
#pragma once

// Writes health/power_conv_status from the conditions remembered at the
// last poll, making it at the first call: the result of writing it, or -1
// when it can neither be made nor found.
int power_conv_status_update();
// Converter `n` (1-based) of `chassis` into its object, made when `first`:
// -1 when the object is missing or a command fails (the file then stays as
// last written), else 0.
int power_conv_read(int chassis, int n, bool first);
