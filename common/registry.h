// Registry directory routines and the instance walk.
#pragma once

#include <dirent.h>

#include <cstddef>

#include "obj_image.h"

constexpr int REG_WALK_MAX = 5;             // index values the walk handles
constexpr int REG_UNUSED = 0x0FFFFFFF;      // unused position of a walk result

// Creates every directory level of `path` (with `whole` also the last
// component), mode 0700; errors, existing directories included, are
// ignored. Gives 0.
int make_dirs(const char *path, int whole);
// Removes `path` with everything below it, as "rm -rf" does but without
// running a program: symbolic links are removed, never followed. The
// family's registry root itself, however spelt, is never removed (0,
// nothing done). 0 when the path is gone or was not there, -1 (errno)
// when something could not be removed or `path` is null.
int remove_tree(const char *path);
// Whether `name`, an object name from outside ("group/object"), stays
// under the registry root: relative, and no component "..".
bool inside_registry(const char *name);
// Unlinks `path`; gives 0.
int remove_file(const char *path);
// 1 when `dir` holds no entry besides "." and "..", or cannot be opened.
int dir_is_empty(const char *dir);
// The next entry of `dir` into `name` (a buffer of `size` bytes); *handle
// is null to start. Names beginning with "." (among them "." and ".." and
// the writers' temporary files) and names that do not fit are passed
// over. 0 with a name; -1 at the end (the directory is closed and *handle
// null again) or when the directory cannot be opened.
int read_dir_next(const char *dir, char *name, size_t size, DIR **handle);
// The text after the "." that starts the index of `name` (the first "."
// followed by a digit or "-"), or null when the name has no index.
const char *index_start(const char *name);
// Length of `name` before its index-starting "." (all of it without index).
size_t base_name_length(const char *name);
// Parses the index of `name`: *count gets the number of values in the
// name, of which at most `max` are stored. 0, or -1 when the name has no
// index (values and count untouched).
int parse_index(int *values, const char *name, int *count, int max = OBJ_MAX_INDEX);
// 0 when the first `count` values are equal (the first value is always
// compared), else first minus second at the first difference (its sign).
int index_compare(const int *a, const int *b, int count);
// The index of the next existing instance of the object kind `obj_path`
// ("group/name" below the registry root, or an absolute path) after the
// `*count` values of `index`, or null. The result is one static array of
// REG_WALK_MAX values (unused ones REG_UNUSED); *count is set to the
// number of values found.
int *registry_get_next(const char *obj_path, const int *index, int *count);
