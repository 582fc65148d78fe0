// The health agent's poll: its steps in their fixed order, the conditions
// under which a step runs, the end of a poll at a failing step, and the
// power supply re-probe.
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "agents/health/poll.h"
#include "health_fixture.h"

namespace {

// Recording stand-ins for the modules: step i logs i and gives result[i].
std::vector<int> ran;
// Room for 32 steps; SetUp checks that the table is no longer than this.
int result[32];
int probe_calls = 0;
int probe_answer = -1;

template <size_t I>
int step() {
    ran.push_back(static_cast<int>(I));
    return result[I];
}

// Fills an array with step<0>, step<1> and so on, so that SetUp can pick a recorder by a number
// known only at run time.
template <size_t... I>
constexpr auto make_steps(std::index_sequence<I...>) {
    return std::array<int (*)(), sizeof...(I)>{step<I>...};
}

// Does not touch probe_result itself, so a 0 found there after a successful answer was stored by
// the code that called it.
int counting_probe() {
    ++probe_calls;
    return probe_answer;
}

class PollTest : public HealthTest {
protected:
    void SetUp() override {
        HealthTest::SetUp();
        std::vector<poll_step> &steps = he().poll_steps;
        // More steps than recorders would read past the array; a fatal failure here also keeps the
        // test body from running.
        ASSERT_LE(steps.size(), std::size(result));
        static const auto recorders = make_steps(std::make_index_sequence<std::size(result)>{});
        // Only the function is replaced, so the order, the names and the rest of each entry stay
        // those of the real table.
        for (size_t i = 0; i < steps.size(); ++i) steps[i].run = recorders[i];
        he().probes[PROBE_POWER_SUPPLY].run = counting_probe;
        ran.clear();
        std::fill(std::begin(result), std::end(result), 0);
        probe_calls = 0;
        probe_answer = -1;
        // Every step's condition holds.
        he().vars.event_log_present = 1;
        // 0 means found; another value, 5 as well as -1 in the cases below, makes the poll skip
        // the step that depends on it.
        for (int &r : he().vars.probe_result) r = 0;
    }

    // Position of the step with this name in the table.
    static int at(const char *name) {
        const std::vector<poll_step> &steps = he().poll_steps;
        for (size_t i = 0; i < steps.size(); ++i)
            if (std::string(steps[i].name) == name) return static_cast<int>(i);
        ADD_FAILURE() << "no step " << name;
        return -1;
    }
    static std::vector<int> all_but(std::initializer_list<int> skipped) {
        std::vector<int> v;
        for (int i = 0; i < int(he().poll_steps.size()); ++i)
            if (std::find(skipped.begin(), skipped.end(), i) == skipped.end()) v.push_back(i);
        return v;
    }
    std::vector<std::string> ran_names() const {
        std::vector<std::string> names;
        for (int i : ran) names.push_back(he().poll_steps[i].name);
        return names;
    }
};

}  // namespace

TEST_F(PollTest, ModulesRunInTheirFixedOrderAndTheAlarmIsArmedAgain) {
    set_poll_period(17);
    // A pending alarm of 500 shows that the poll arms its own: alarm(0) returns the seconds left,
    // 17 here.
    alarm(500);
    EXPECT_EQ(get_data(), 0);
    const std::vector<std::string> order = {
        "critical error log", "correctable memory log", "processor threshold flags", "event log",
        "automatic server recovery", "fault-tolerant power supply summary", "thermal", "legacy fans",
        "temperature sensors", "redundant fans", "power supplies", "EISA bus utilisation",
        "PCI bus utilisation", "power converters",
    };
    EXPECT_EQ(ran_names(), order);
    EXPECT_EQ(alarm(0), 17u) << "armed with the poll period";
}

TEST_F(PollTest, StepsRunOnlyWhileTheirConditionHolds) {
    struct Case {
        const char *what;
        uint32_t event_log;
        int temp, fans, ps;
        std::vector<int> skipped;
    };
    const Case cases[] = {
        {"no event log", 0, 0, 0, 0, {at("event log")}},
        {"temperature sensors not found", 1, -1, 0, 0, {at("temperature sensors")}},
        {"redundant fans not found", 1, 0, 5, 0, {at("redundant fans")}},
        {"power supplies not found", 1, 0, 0, -1, {at("power supplies")}},
        {"none of them", 0, -1, -1, -1,
         {at("event log"), at("temperature sensors"), at("redundant fans"), at("power supplies")}},
    };
    for (const auto &c : cases) {
        ran.clear();
        he().vars.event_log_present = c.event_log;
        he().vars.probe_result[PROBE_TEMPERATURE] = c.temp;
        he().vars.probe_result[PROBE_REDUNDANT_FAN] = c.fans;
        // With -1 here the poll also calls counting_probe, whose answer of -1 keeps the supplies
        // skipped.
        he().vars.probe_result[PROBE_POWER_SUPPLY] = c.ps;
        EXPECT_EQ(get_data(), 0) << c.what;
        std::vector<int> want = all_but({});
        // The values are positions in the table, so removing one does not change what the others
        // mean.
        for (int s : c.skipped) want.erase(std::find(want.begin(), want.end(), s));
        EXPECT_EQ(ran, want) << c.what;
    }
}

TEST_F(PollTest, FailingStepEndsThePollAndLeavesTheAlarmOff) {
    for (const char *failing : {"critical error log", "correctable memory log", "event log", "thermal",
                                "power supplies", "PCI bus utilisation"}) {
        const int f = at(failing);
        ran.clear();
        std::fill(std::begin(result), std::end(result), 0);
        result[f] = -1;
        // The alarm still pending must be gone afterwards: 0 from alarm(0) shows that the failed
        // poll has cancelled it and not armed a new one.
        alarm(500);
        EXPECT_EQ(get_data(), -1) << failing;
        std::vector<int> want;
        for (int i = 0; i <= f; ++i) want.push_back(i);
        EXPECT_EQ(ran, want) << failing << ": no later step runs";
        EXPECT_EQ(alarm(0), 0u) << failing;
    }
}

TEST_F(PollTest, AnyNonzeroResultFailsTheStep) {
    result[at("automatic server recovery")] = 1;
    EXPECT_EQ(get_data(), -1);
}

// This step is the last, and its result does not count: the poll gives 0 and arms the alarm as
// after a full success.
TEST_F(PollTest, PowerConverterFailureIsIgnored) {
    result[at("power converters")] = -1;
    EXPECT_EQ(get_data(), 0);
    EXPECT_EQ(ran.back(), at("power converters"));
    EXPECT_EQ(alarm(0), unsigned(poll_period));
}

// The tables given by health_poll_table and health_probe_table are the reference; the working
// copies in he() are what SetUp changed.
TEST_F(PollTest, ResetPutsBackTheStepsAndProbesTestsReplaced) {
    reset_health_state();
    const std::span<const poll_step> table = health_poll_table();
    ASSERT_EQ(he().poll_steps.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(he().poll_steps[i].run, table[i].run) << table[i].name;
    EXPECT_EQ(he().probes[PROBE_POWER_SUPPLY].run, health_probe_table()[PROBE_POWER_SUPPLY].run);
    EXPECT_EQ(he().vars.event_log_present, 0u);
    EXPECT_EQ(get_data(), 0) << "the modules' own steps on the healthy server";
    EXPECT_TRUE(ran.empty()) << "no recording step is left";
}

TEST_F(PollTest, FailedPowerSupplyProbeIsRepeatedFiftyTimes) {
    he().vars.probe_result[PROBE_POWER_SUPPLY] = -1;
    // Sixty polls go past the limit, so the count shows that re-probing stops and the polls go on
    // without the supplies.
    for (int poll = 0; poll < 60; ++poll) ASSERT_EQ(get_data(), 0) << "a re-probe never fails the poll";
    EXPECT_EQ(probe_calls, POWER_SUPPLY_REPROBES);
    EXPECT_EQ(he().vars.ps_reprobes, POWER_SUPPLY_REPROBES);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), at("power supplies")), 0);
}

TEST_F(PollTest, SucceedingReprobeMakesTheNextPollsReadTheSupplies) {
    he().vars.probe_result[PROBE_POWER_SUPPLY] = -1;
    const int ps = at("power supplies");
    for (int poll = 1; poll <= 5; ++poll) {
        if (poll == 3) probe_answer = 0;
        ran.clear();
        ASSERT_EQ(get_data(), 0);
        // The probe answers 0 in poll 3, but the supplies step is first run in poll 4, so polls 4
        // and 5 count 1 each. A success ends the re-probing, which leaves 3 calls.
        EXPECT_EQ(std::count(ran.begin(), ran.end(), ps), poll > 3 ? 1 : 0) << "poll " << poll;
    }
    EXPECT_EQ(probe_calls, 3);
    EXPECT_EQ(he().vars.probe_result[PROBE_POWER_SUPPLY], 0);
}
