// The made-up revision and condition objects of the served groups, answered
// from the family's MIB group table while no file holds them.
#pragma once

#include "common/vrnoid.h"

// The made-up INTEGER value of the revision or condition object `oid`
// (1.3.6.1.4.1.32473.G.1.{1,2,3}.0 of a served group G other than 9), from
// the family's MIB group table; null for any other OID.
vrn_value *mib_revision_value(const vrn_oid *oid);

// The first made-up revision or condition object after `oid` (*next:
// vrn_free_oid it) and its value; null when none follows.
vrn_value *is_there_next_mib_revision_or_condition(const vrn_oid *oid, vrn_oid **next);
