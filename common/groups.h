// The family's MIB group table and its lookups.
#pragma once

struct vrn_oid;

int group_rev_major(int group);
int group_rev_minor(int group);
int group_condition(int group);
int first_group();
int last_group();
int next_group(int group);
int oid_in_groups(const vrn_oid *oid);
int text_oid_in_groups(const char *dotted);
