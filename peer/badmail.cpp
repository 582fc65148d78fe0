/*
 * Remembers each reported triple under one mutex; once 1024 are held, every call gives false, even
 * for a new triple.
 */
#include "peer/badmail.h"

#include <mutex>
#include <set>
#include <tuple>

namespace {

constexpr size_t MAX_SEEN = 1024;

std::mutex lock;
std::set<std::tuple<bad_mail, int32_t, int32_t>> seen;

}  // namespace

bool first_bad_mail(bad_mail kind, int32_t from, int32_t cmd) {
    std::lock_guard<std::mutex> g(lock);
    if (seen.size() >= MAX_SEEN) return false;
    return seen.emplace(kind, from, cmd).second;
}
