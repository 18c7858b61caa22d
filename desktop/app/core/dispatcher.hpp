#pragma once
// The command layer's mechanism: the command table type and the places commands run
// (a serial lane per subsystem for the synchronous ones, one lane of the shell's
// heartbeat and close commands that nothing else can hold up, and a bounded pool for
// the asynchronous ones).
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "args.hpp"
#include "command_handler.hpp"

namespace wyr {

// sync: one at a time, in arrival order, on its lane; async: concurrently with everything else.
enum class Mode { sync, async };

// Where a synchronous command waits its turn: behind the other synchronous commands of its
// subsystem, or on the control lane, kept for the page's heartbeat, close and quit, which
// must answer even while a subsystem is busy with a long command.
enum class Lane { subsystem, control };

// What every handler may reach besides its arguments; a subsystem's handlers capture the
// state and services they use themselves.
struct CallContext {
    // Events to every window.
    EventSink& events;
    // The window that made the call.
    std::string window;
    // Set by the dispatcher: what a handler leaves here runs once its answer has gone out (a
    // close that may end the program must not overtake its own answer).
    std::function<void()>* after_answer = nullptr;
};

// A command without a result answers nullptr.
using Handler = std::function<Result<Json>(const Args& args, const CallContext& ctx)>;

// One row of a command table. Each subsystem exports a plain table of these.
struct CommandSpec {
    std::string name;
    Mode mode;
    Handler handler;
    Lane lane = Lane::subsystem;
};
using CommandList = std::vector<CommandSpec>;

// The commands of one subsystem; owner names it as the command list does.
struct CommandTable {
    std::string owner;
    CommandList commands;
};

// Gets exactly one answer per accepted call, on whichever thread ran the command.
using ReplyFn = std::function<void(const Result<Json>& answer)>;

// Called inside the catch block of a handler's failure, to write the failure
// being handled to the program log under the tag "panic".
using PanicLog = std::function<void(std::string_view where)>;

// Runs accepted calls, never on the caller's thread (so no window's thread is held): the
// synchronous commands of each owner one at a time, in arrival order, on that owner's
// lane; control-lane commands likewise on their own lane; asynchronous ones concurrently
// on a bounded pool. A handler that throws is logged as a panic and answered with a
// sentence and ErrorCode::internal; an argument error with its text and invalid_argument.
class Dispatcher {
public:
    // Asynchronous commands block on networks, files and devices: enough
    // threads that a few slow ones leave room for the rest.
    static constexpr std::size_t kAsyncThreads = 16;

    // A name in two tables is a programming error: std::logic_error.
    Dispatcher(std::vector<CommandTable> tables, EventSink& events, PanicLog panic_log);
    // Waits for every accepted call to be answered.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // False, with `reply` untouched, when no command has exactly this name.
    bool dispatch(std::string_view name, Json args, ReplyFn reply, std::string window);

private:
    struct Route {
        CommandSpec spec;
        boost::asio::thread_pool* runs_on;
    };

    boost::asio::thread_pool& lane(const std::string& key);
    void run(const CommandSpec& spec, Json args, const ReplyFn& reply, std::string window) const;

    EventSink& events_;
    const PanicLog panic_log_;
    // One thread each, so that calls posted to a lane run in the order they were posted.
    std::map<std::string, std::unique_ptr<boost::asio::thread_pool>> lanes_;
    boost::asio::thread_pool pool_{kAsyncThreads};
    std::map<std::string, Route, std::less<>> routes_;
};

}  // namespace wyr
