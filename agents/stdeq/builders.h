// The builders of the standard equipment agent's inventory objects, one
// per object kind. With `create` set a builder makes the object in
// obj_list (items from the catalogue, default values set) and, for every
// kind but slot and cpumicropatch, writes its file; without it the builder
// finds the object and writes its file. Either way it gives the object, or
// null (no memory, a duplicate name, no such object).
#pragma once

#include "agents/stdeq/smbios.h"
#include "common/obj.h"

mib_obj *slot_object(int create, int slot);
mib_obj *func_object(int create, int slot, int function);
mib_obj *mem_object(int create, int slot, int function, int n);
mib_obj *irq_object(int create, int slot, int function, int n);
mib_obj *dma_object(int create, int slot, int function, int n);
mib_obj *port_object(int create, int slot, int function, int n);
// Without `create`, `length` (when not negative) becomes the current length
// of the free-form bytes before the write.
mib_obj *free_object(int create, int slot, int function, int length = -1);
mib_obj *init_object(int create, int slot, int function, int n);
mib_obj *serial_object(int create, int n);
mib_obj *parallel_object(int create, int n);
mib_obj *floppy_object(int create, int n);
mib_obj *fixed_disk_object(int create, int n);
mib_obj *sinfo_object(int create);
mib_obj *sinfo1_object(int create);
mib_obj *memodule_object(int create, int board, int module);
mib_obj *boardrev_object(int create, int slot, int n);
mib_obj *cpumicropatch_object(int create, int n);
mib_obj *pcislot_object(int create, int bus, int device);
mib_obj *pcifunc_object(int create, int bus, int device, int function);
mib_obj *pcimem_object(int create, int bus, int device, int function, int n);

// The object of that kind for the full path, items defined and defaults
// set, not written; null when it cannot be made. (One per kind; the
// builders above call it.)
mib_obj *stdeq_kind_object_create(const char *kind, const char *path);
mib_obj *sinfo_object_create(const char *path);

// memodule.<board>.<module> with the record's board, module, size, type,
// speed and technology, written at once; null when it cannot be made
// (also when that pair exists).
mib_obj *memodule_copy(const memodule_record &rec, int board, int module);
// The record's board, module, size, type, speed and technology into a
// memodule object (not written).
void memodule_fill(mib_obj *memodule, const memodule_record &rec);
