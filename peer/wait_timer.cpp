#include "peer/wait_timer.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <mutex>

#include "common/log.h"
#include "peer/mib/objcache.h"

namespace {

int timer_signal() { return SIGRTMIN; }

void on_timer(int) {}

void install_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = on_timer;  // no SA_RESTART: the receive returns EINTR
        sigemptyset(&sa.sa_mask);
        sigaction(timer_signal(), &sa, nullptr);
    });
}

// One timer per thread, aimed at that thread.
struct thread_timer {
    timer_t id{};
    bool made = false;
    ~thread_timer() {
        if (made) timer_delete(id);
    }
    bool make() {
        if (made) return true;
        sigevent ev{};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = timer_signal();
        ev._sigev_un._tid = gettid();
        made = timer_create(CLOCK_MONOTONIC, &ev, &id) == 0;
        if (!made) log_printf(stderr, "wait_timer: timer_create call failed.\n");
        return made;
    }
};
thread_local thread_timer my_timer;

sigset_t only_timer_signal() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, timer_signal());
    return s;
}

}  // namespace

wait_timer::wait_timer(unsigned seconds) {
    install_handler();
    if (!my_timer.make()) return;
    itimerspec t{};
    t.it_value.tv_sec = seconds;
    if (timer_settime(my_timer.id, 0, &t, nullptr) != 0) return;
    armed_ = true;
    sigset_t s = only_timer_signal();
    pthread_sigmask(SIG_UNBLOCK, &s, &old_mask_);
    // The image cache's signal would end the receive as if the time were up:
    // it waits until the mask is restored.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, OBJ_CACHE_SIGNAL);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

wait_timer::~wait_timer() {
    if (!armed_) return;
    sigset_t s = only_timer_signal();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    itimerspec off{};
    timer_settime(my_timer.id, 0, &off, nullptr);
    // A signal that fired after the receive ended would cut the next wait short.
    timespec zero{};
    while (sigtimedwait(&s, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}
