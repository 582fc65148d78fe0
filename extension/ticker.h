// A repeating alarm in the daemon that ends overdue requests and removes
// subtrees no longer served; it runs only while there is such work.
#pragma once

namespace ext {

void start_ticking();
void stop_ticking();

}  // namespace ext
