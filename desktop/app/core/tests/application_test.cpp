/*
 * Checks how an Application treats the subsystems it is given: the order of their shutdown steps,
 * their start, the combined transmitting answer and the refusal of a doubled command. Each test
 * fills a vector of subsystems, whose order matters, and moves it into the Application. Probes
 * write their names into a list owned by the test, so the start order can be read afterwards.
 */
#include "application.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "call_support.hpp"

namespace wyr {
namespace {

using testing::NoEvents;

// A subsystem with given shutdown steps and answers, recording its start.
class Probe : public Subsystem {
public:
    // The list is held by reference and shared by the probes of a test, so it must be declared
    // before the Application that owns them and outlive it.
    Probe(std::string name, std::vector<ShutdownStep> steps, std::vector<std::string>& started,
          bool transmitting = false, bool start_fails = false)
        : name_(std::move(name)),
          steps_(std::move(steps)),
          started_(started),
          transmitting_(transmitting),
          start_fails_(start_fails) {}
    std::string_view name() const override { return name_; }
    CommandList commands() override { return {}; }
    void start() override {
        // Recorded before the throw, so a probe whose start fails still shows up in the list.
        started_.push_back(name_);
        if (start_fails_) throw std::runtime_error("no device");
    }
    std::vector<ShutdownStep> shutdown_steps() override { return steps_; }
    bool transmitting() const override { return transmitting_; }

private:
    std::string name_;
    std::vector<ShutdownStep> steps_;
    std::vector<std::string>& started_;
    bool transmitting_;
    bool start_fails_;
};

// A list of one command that nobody here serves.
const std::vector<ManifestCommand> kList = {
    {"qso_list", Mode::sync, "log", Lane::subsystem, "The QSO log is not available yet in this version."}};

// The step does nothing when run and has no time limit; the tests compare only names and their
// order.
ShutdownStep named(std::string name, ShutdownPhase phase) {
    return {std::move(name), phase, [] {}};
}

std::vector<std::string> names_of(const std::vector<ShutdownStep>& steps) {
    std::vector<std::string> names;
    for (const ShutdownStep& step : steps) names.push_back(step.name);
    return names;
}

TEST(Application, OrdersTheShutdownStepsByPhaseThenBySubsystem) {
    NoEvents events;
    std::vector<std::string> started;
    std::vector<std::unique_ptr<Subsystem>> subsystems;
    // The subsystem with the last phase goes in first, so keeping the order of insertion would
    // fail the test.
    subsystems.push_back(std::make_unique<Probe>(
        "log", std::vector{named("closing the database", ShutdownPhase::close_database)}, started));
    subsystems.push_back(
        std::make_unique<Probe>("transmit",
                                std::vector{named("halting transmission", ShutdownPhase::halt_transmission),
                                            named("unkeying the radio", ShutdownPhase::unkey)},
                                started));
    subsystems.push_back(std::make_unique<Probe>(
        "receive", std::vector{named("stopping reception", ShutdownPhase::stop_reception)}, started));
    subsystems.push_back(std::make_unique<Probe>(
        "link", std::vector{named("stopping the data link", ShutdownPhase::stop_link)}, started));
    // Added last but with the earliest phase: its step must move ahead of unkeying, yet stay
    // behind "halting transmission", because transmit was added before phone.
    subsystems.push_back(std::make_unique<Probe>(
        "phone", std::vector{named("halting the phone's transmission", ShutdownPhase::halt_transmission)},
        started));
    const Application app(events, std::move(subsystems), kList);
    EXPECT_EQ(names_of(app.shutdown_steps()),
              (std::vector<std::string>{"halting transmission", "halting the phone's transmission",
                                        "unkeying the radio", "stopping the data link", "stopping reception",
                                        "closing the database"}));
}

TEST(Application, StartsEverySubsystemInOrderEvenAfterAFailingStart) {
    NoEvents events;
    std::vector<std::string> started;
    std::vector<std::unique_ptr<Subsystem>> subsystems;
    subsystems.push_back(std::make_unique<Probe>("shell", std::vector<ShutdownStep>{}, started));
    // The two flags mean not transmitting and a failing start. It sits in the middle so that a
    // subsystem follows the failure.
    subsystems.push_back(
        std::make_unique<Probe>("receive", std::vector<ShutdownStep>{}, started, false, true));
    subsystems.push_back(std::make_unique<Probe>("log", std::vector<ShutdownStep>{}, started));
    Application app(events, std::move(subsystems), kList);
    // The exception from "receive" must not come out of this call, or the test would end here.
    app.start();
    EXPECT_EQ(started, (std::vector<std::string>{"shell", "receive", "log"}));
}

TEST(Application, TransmitsWhenAnySubsystemDoes) {
    NoEvents events;
    std::vector<std::string> started;
    // Builds a fresh set for each Application, since the set is moved into it and cannot be used
    // twice. The idle shell comes first, so looking at the first subsystem alone would miss the
    // busy one.
    const auto program = [&](bool transmit_busy) {
        std::vector<std::unique_ptr<Subsystem>> subsystems;
        subsystems.push_back(std::make_unique<Probe>("shell", std::vector<ShutdownStep>{}, started));
        subsystems.push_back(
            std::make_unique<Probe>("transmit", std::vector<ShutdownStep>{}, started, transmit_busy));
        return subsystems;
    };
    // Asked without calling start(), so the answer comes straight from the subsystems.
    EXPECT_FALSE(Application(events, program(false), kList).transmitting());
    EXPECT_TRUE(Application(events, program(true), kList).transmitting());
}

TEST(Application, RefusesToStartWhenTwoSubsystemsServeOneName) {
    struct Twice : Subsystem {
        std::string_view name() const override { return "shell"; }
        CommandList commands() override {
            return {
                {"app_info", Mode::sync, [](const Args&, const CallContext&) -> Result<Json> { return 1; }}};
        }
    };
    NoEvents events;
    std::vector<std::unique_ptr<Subsystem>> subsystems;
    subsystems.push_back(std::make_unique<Twice>());
    subsystems.push_back(std::make_unique<Twice>());
    // The constructor itself throws, before start() could run: both instances offer "app_info",
    // which would leave it unclear whose handler answers.
    EXPECT_THROW(Application(events, std::move(subsystems), kList), std::logic_error);
}

}  // namespace
}  // namespace wyr
