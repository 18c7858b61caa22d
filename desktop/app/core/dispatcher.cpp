/*
 * Routes each named command to a thread pool and runs its handler there, turning whatever happens
 * into one reply. The constructor fills the routes and dispatch only looks them up and posts the
 * work; run then reads the arguments, calls the handler, replies and does any follow-up. Sync
 * commands use single-threaded lanes, so those of one lane run one at a time in the order posted,
 * while async ones share the general pool.
 */
#include "dispatcher.hpp"

#include <boost/asio/post.hpp>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace wyr {
namespace {

// The key of the control lane among the owners' lanes; no subsystem has this name.
constexpr const char* kControlLane = "control lane";

}  // namespace

Dispatcher::Dispatcher(std::vector<CommandTable> tables, EventSink& events, PanicLog panic_log)
    : events_(events), panic_log_(std::move(panic_log)) {
    for (CommandTable& table : tables) {
        for (CommandSpec& spec : table.commands) {
            boost::asio::thread_pool* runs_on = &pool_;
            // Control commands share one lane across all owners, so they do not wait behind a
            // subsystem's slow sync command.
            if (spec.mode == Mode::sync)
                runs_on = &lane(spec.lane == Lane::control ? kControlLane : table.owner);
            // Copied first because spec is moved into the route, and the error text still needs
            // the name.
            const std::string name = spec.name;
            if (!routes_.try_emplace(name, Route{std::move(spec), runs_on}).second)
                throw std::logic_error("the command " + name + " is in more than one command table");
        }
    }
}

boost::asio::thread_pool& Dispatcher::lane(const std::string& key) {
    // Lanes are created on first use, so an owner with only async commands gets no thread of its
    // own.
    auto& slot = lanes_[key];
    if (!slot) slot = std::make_unique<boost::asio::thread_pool>(1);
    return *slot;
}

// Queued work holds this and a reference to its route, so every pool is drained before the members
// are destroyed.
Dispatcher::~Dispatcher() {
    for (auto& [key, lane] : lanes_) lane->join();
    pool_.join();
}

// False means the name is unknown and reply will not be called, so the caller has to answer. True
// only means the work was queued.
bool Dispatcher::dispatch(std::string_view name, Json args, ReplyFn reply, std::string window) {
    const auto found = routes_.find(name);
    if (found == routes_.end()) return false;
    const Route& route = found->second;
    boost::asio::post(*route.runs_on, [this, &route, args = std::move(args), reply = std::move(reply),
                                       window = std::move(window)]() mutable {
        run(route.spec, std::move(args), reply, std::move(window));
    });
    return true;
}

void Dispatcher::run(const CommandSpec& spec, Json args, const ReplyFn& reply, std::string window) const {
    const std::string where = "command " + spec.name;
    // Called inside a catch block; logging must not throw in turn.
    const auto panic = [&]() noexcept {
        try {
            panic_log_(where);
        } catch (...) {
            std::fprintf(stderr, "[panic] %s: its failure could not be logged\n", where.c_str());
        }
    };
    // The handler may fill this through its CallContext with work that must wait until the reply
    // has gone out.
    std::function<void()> after_answer;
    const auto answer = [&]() -> Result<Json> {
        try {
            const Args reader(spec.name, std::move(args));
            return spec.handler(reader, CallContext{events_, std::move(window), &after_answer});
        } catch (const ArgumentError& e) {
            // A refused argument is the caller's mistake, so its text goes back as it is and
            // nothing is logged; other exceptions are logged and answered with a general sentence.
            return Result<Json>::failure(ErrorCode::invalid_argument, e.what());
        } catch (...) {
            panic();
        }
        return Result<Json>::failure(
            ErrorCode::internal,
            "The command " + spec.name + " failed unexpectedly; the details are in the program log.");
    };
    // Nothing may escape: a pool thread that lets an exception out ends the process.
    try {
        reply(answer());
        // Skipped if reply throws, since control then goes straight to the catch below.
        if (after_answer) after_answer();
    } catch (...) {
        panic();
    }
}

}  // namespace wyr
