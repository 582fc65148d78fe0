// The build family's MIB group table and its lookups.
#pragma once

struct vrn_oid;

// Revision major, revision minor and condition of a served group; -1 for a
// group the family does not serve.
int group_rev_major(int group);
int group_rev_minor(int group);
int group_condition(int group);
// Smallest and largest served group.
int first_group();
int last_group();
// Smallest served group above `group`, -1 when none.
int next_group(int group);
// 1 when the OID's eighth sub-identifier is a served group (the first
// seven are not checked), else 0.
int oid_in_groups(const vrn_oid *oid);
// The same for dotted text.
int text_oid_in_groups(const char *dotted);
