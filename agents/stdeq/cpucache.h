// The processors' cache objects from the ROM table, the ISA system id or
// the system board's product number, and the microcode patch objects.
#pragma once

// cpumicropatch.<n> for each 12-byte entry of the ROM table's first
// type-18 record. 0 (also without one), -1 when an object cannot be made.
int microcode_scan();
// cpu_cache_object for every cpu object. 0.
int cpu_cache_scan();
// The caches of processor `unit` that the ROM table, the ISA system id or
// the product number tell. 0, or -1 when the ISA system id cannot be read.
int cpu_cache_object(int unit);
// Creates cache.<unit>.<level> with these values and writes it: 0, or -1
// when it cannot be made (it exists).
int cache_set(int unit, int level, int size_kb, int speed_ns, int status);
// The system board's product number (identifier bytes 3 and 4, high byte
// first) on a machine taken as EISA; -1 when there is none.
int board_product_number();
