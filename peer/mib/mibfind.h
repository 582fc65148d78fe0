// From a request's object identifier to a MIB definition and its registry
// object file: bisection over mibdefsarray and the next existing instance for
// GETNEXT. Runs in the receiver thread only.
#pragma once

#include <string>

#include "common/vrnoid.h"
#include "obj_image.h"
#include "peer/mib/mibdefs.h"

// The definition covering `oid` (the OID less its instance part equals the
// definition's identifier: the last sub-identifier for a SCALAR, the last
// index_len for a TABLE) and the full path of its registry file. 0, or -1
// when no definition covers it.
int find_mibdef(const vrn_oid *oid, mibdef **def, std::string *path);

// An object image a lookup found: the one the image cache keeps (valid
// until the next lookup) or one read for this lookup alone, freed with it.
class found_obj {
public:
    found_obj() = default;
    found_obj(const mib_obj *obj, mib_obj *owned) : obj_(obj), owned_(owned) {}
    found_obj(found_obj &&o) noexcept : obj_(o.obj_), owned_(o.owned_) { o.obj_ = o.owned_ = nullptr; }
    found_obj &operator=(found_obj &&o) noexcept;
    ~found_obj();
    const mib_obj *get() const { return obj_; }
    explicit operator bool() const { return obj_ != nullptr; }
    // The image as the caller's own (free() it); null when out of memory.
    mib_obj *release();

private:
    const mib_obj *obj_ = nullptr;
    mib_obj *owned_ = nullptr;
};

// The object that `oid` names, read from its file (*obj: free() it), and
// its item's position. 0, or -1 when there is no definition, no readable
// file or no such item in it.
int get_mib_obj(const vrn_oid *oid, mib_obj **obj, int *itemnum);
// The same without a copy of a kept image.
int find_mib_obj(const vrn_oid *oid, found_obj *obj, int *itemnum);

// The position in mibdefsarray of the definition `oid` lies in, else of the
// first definition after it; -1 when none follows.
int find_next_mibdef(const vrn_oid *oid);

// The first existing object of the definition at `pos` whose instance comes
// after `request` (free() it), with its item's position and the
// definition's identifier; null when that definition has none.
mib_obj *get_first_obj(const vrn_oid *request, int pos, int *itemnum, const vrn_oid **def_oid);
found_obj find_first_obj(const vrn_oid *request, int pos, int *itemnum, const vrn_oid **def_oid);

// The next existing object after `oid` in any served group (free() it),
// its item's position and its object identifier (*next: vrn_free_oid it).
// 0, or -1 when no registry object follows.
int getnext_mib_obj(const vrn_oid *oid, mib_obj **obj, int *itemnum, vrn_oid **next);
int find_next_mib_obj(const vrn_oid *oid, found_obj *obj, int *itemnum, vrn_oid **next);
