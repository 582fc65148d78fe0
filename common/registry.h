// Registry directory routines and the instance walk.
#pragma once

#include <dirent.h>

constexpr int REG_WALK_MAX = 5;
constexpr int REG_UNUSED = 0x0FFFFFFF;

int make_dirs(const char *path, int whole);
int remove_tree(const char *path);
int remove_file(const char *path);
int dir_is_empty(const char *dir);
int read_dir_next(const char *dir, char *name, DIR **handle);
const char *index_start(const char *name);
int parse_index(int *values, const char *name, int *count);
int index_compare(const int *a, const int *b, int count);
int *registry_get_next(const char *obj_path, const int *index, int *count);
