/*
 * Creates, finds and stores a group's misc object as its misc_spec describes. A new object is
 * filled in memory first and reaches its file through misc_write; later condition changes find it
 * by name in obj_list and write it at once.
 */
#include "common/miscobj.h"

#include <string>

#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "mib/condition.h"

mib_obj *misc_create(const misc_spec &spec, const char *path) {
    mib_obj *o = spec.poll_freq ? poll_freq_obj_create(*spec.poll_freq, path, spec.data_size)
                                : cat_create_obj(&obj_list, *spec.kind, path, spec.data_size);
    if (!o) return nullptr;
    // A negative position means the kind has no such item, so nothing is stored for it.
    if (spec.rev_major_item >= 0) obj_set_int(o, spec.rev_major_item, spec.rev_major);
    if (spec.rev_minor_item >= 0) obj_set_int(o, spec.rev_minor_item, spec.rev_minor);
    if (spec.condition_item >= 0) obj_set_int(o, spec.condition_item, COND_OK);
    return o;
}

mib_obj *misc_find(const misc_spec &spec) {
    const std::string name = std::string(spec.kind->dir) + "/" + spec.kind->object;
    return find_obj(&obj_list, 0, name.c_str());
}

misc_result misc_write(const misc_spec &spec, mib_obj *obj) {
    if (!obj) return misc_result::missing;
    // The period has to enter the object before log_data, which writes the image as it stands.
    if (spec.poll_freq) poll_freq_store(*spec.poll_freq, obj);
    return log_data(obj) == 0 ? misc_result::stored : misc_result::write_failed;
}

misc_result misc_store_condition(const misc_spec &spec, int condition) {
    if (condition < COND_OTHER || condition > COND_FAILED) return misc_result::out_of_range;
    mib_obj *o = misc_find(spec);
    if (!o || spec.condition_item < 0) return misc_result::missing;
    // The new condition stays in memory even when the write below fails.
    obj_set_int(o, spec.condition_item, condition);
    return log_data(o) == 0 ? misc_result::stored : misc_result::write_failed;
}
