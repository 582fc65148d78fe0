#include "extension/peer_link.h"

#include "extension/reply.h"

namespace ext {

void PeerLink::submit(Request req, Clock::duration wait, Done done, Clock::time_point now) {
    prefetched_.reset();
    queue_.push_back(Entry{std::move(req), wait, std::move(done), now + wait});
    start_next(now);
}

bool PeerLink::prefetch(Request req, uint64_t tag, Clock::duration wait, Clock::time_point now) {
    prefetched_.reset();
    if (!idle()) return false;
    queue_.push_back(Entry{std::move(req), wait, nullptr, now + wait, tag});
    start_next(now);
    return in_flight_.has_value();
}

bool PeerLink::claim(const Request &req, uint64_t tag, Done done) {
    auto same = [&](const Request &ahead, uint64_t ahead_tag) {
        return ahead_tag == tag && ahead.kind == req.kind && ahead.oid == req.oid;
    };
    if (prefetched_) {
        Prefetched p = std::move(*prefetched_);
        prefetched_.reset();
        if (!same(p.req, p.tag)) return false;
        done(&p.reply);
        return true;
    }
    if (!in_flight_ || in_flight_->done || !same(in_flight_->req, in_flight_->tag)) return false;
    in_flight_->done = std::move(done);
    return true;
}

bool PeerLink::on_reply(const Reply &reply, Clock::time_point now) {
    if (ghost_until_) {
        // The late answer of the request that timed out.
        ghost_until_.reset();
        start_next(now);
        return false;
    }
    if (!in_flight_ || !reply_fits(in_flight_->req, reply)) return false;
    Entry e = std::move(*in_flight_);
    in_flight_.reset();
    start_next(now);
    if (e.done) e.done(&reply);
    else prefetched_ = Prefetched{std::move(e.req), e.tag, reply};
    return true;
}

void PeerLink::tick(Clock::time_point now) {
    std::vector<Entry> ended = std::move(unsent_);
    unsent_.clear();
    if (in_flight_ && now >= in_flight_->expires) {
        ghost_until_ = now + in_flight_->wait;
        ended.push_back(std::move(*in_flight_));
        in_flight_.reset();
    }
    if (ghost_until_ && now >= *ghost_until_) ghost_until_.reset();
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (now >= it->expires) {
            ended.push_back(std::move(*it));
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    start_next(now);
    finish(ended, nullptr);
}

void PeerLink::restart(Clock::time_point now) {
    prefetched_.reset();
    std::vector<Entry> ended;
    if (in_flight_) {
        ended.push_back(std::move(*in_flight_));
        in_flight_.reset();
    }
    ghost_until_.reset();
    start_next(now);
    finish(ended, nullptr);
}

void PeerLink::fail_all() {
    prefetched_.reset();
    std::vector<Entry> ended = std::move(unsent_);
    unsent_.clear();
    if (in_flight_) ended.push_back(std::move(*in_flight_));
    in_flight_.reset();
    ghost_until_.reset();
    for (auto &e : queue_) ended.push_back(std::move(e));
    queue_.clear();
    finish(ended, nullptr);
}

bool PeerLink::take_poll_turn() { return idle() && backoff_.take_turn(); }

void PeerLink::note_wait(WaitEnd end, bool off_cpu) {
    if (off_cpu || end != WaitEnd::OTHER_FIRST) backoff_.note(end == WaitEnd::ANSWERED && !off_cpu);
}

void PeerLink::start_next(Clock::time_point now) {
    while (!in_flight_ && !ghost_until_ && !queue_.empty()) {
        Entry e = std::move(queue_.front());
        queue_.pop_front();
        if (send_(e.req)) {
            e.expires = now + e.wait;
            in_flight_ = std::move(e);
        } else {
            unsent_.push_back(std::move(e));
        }
    }
}

void PeerLink::finish(std::vector<Entry> &ended, const Reply *reply) {
    for (auto &e : ended)
        if (e.done) e.done(reply);
}

}  // namespace ext
