// The product name that the EISA configuration refines and the video
// adapter class of the misc object.
#pragma once

// The product name from the ROM table's product text or the board-ID
// database's machine record: 0, or -1 when processor 0 or the slot objects
// it needs are missing.
int inventory_product_name();

// inventory_video gives this when the effective user is not root: the
// start is refused.
constexpr int INVENTORY_REFUSED = -2;
// The video text from CMOS and the BIOS data area into misc: 0; -1 when
// the BIOS byte cannot be read; INVENTORY_REFUSED without root.
int inventory_video();
