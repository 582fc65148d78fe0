// The back-off of a bounded wait without sleeping. After a wait that went
// wrong (no answer in time, or the process was kept off the CPU while it
// waited, so others want that CPU), the next 1, 2, 4 ... up to 64 chances
// to wait are passed up, the count doubling with each wrong wait in a row;
// one wait that went right ends it.
#pragma once

class wait_backoff {
public:
    // Whether this chance may be taken: false while chances are passed up
    // (and this one counts as passed up).
    bool take_turn() {
        if (skips_ > 0) {
            --skips_;
            return false;
        }
        return true;
    }
    // Whether the next chance would be taken, passing none up.
    bool would_take() const { return skips_ == 0; }
    // The outcome of a wait that was taken.
    void note(bool went_right) {
        if (went_right) {
            misses_ = 0;
            return;
        }
        skips_ = misses_ >= MAX_DOUBLINGS ? 1u << MAX_DOUBLINGS : 1u << misses_;
        ++misses_;
    }

private:
    static constexpr unsigned MAX_DOUBLINGS = 6;  // 64 chances
    unsigned misses_ = 0;  // wrong waits in a row
    unsigned skips_ = 0;   // chances left to pass up
};
