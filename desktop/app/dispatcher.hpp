#pragma once
// The command layer's mechanism: typed argument readers, the command table type,
// and the two places commands run (one serial worker for the synchronous ones,
// a bounded pool for the asynchronous ones).
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "command_handler.hpp"

namespace wyr {

using Json = nlohmann::json;

class ManagedState;  // state.hpp

// A command's answer: its result, or its error value (a sentence for most
// commands; the account and support commands answer an object).
class [[nodiscard]] CommandResult {
public:
    // Success with anything a JSON value is made of; a command without a
    // result answers nullptr.
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, CommandResult> && std::is_constructible_v<Json, T&&>)
        CommandResult(T&& value)
        : value_(std::forward<T>(value)) {}
    static CommandResult failure(Json error) {
        CommandResult result(nullptr);
        result.failed_ = true;
        result.error_ = std::move(error);
        return result;
    }

    bool ok() const { return !failed_; }
    const Json& value() const { return value_; }
    const Json& error() const { return error_; }

private:
    bool failed_ = false;
    Json value_;
    Json error_;
};

// Thrown by the argument readers; the dispatcher answers its text and the
// handler goes no further. Handlers therefore read all their arguments first.
class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the members of a command's argument object (or of a record inside it)
// by key and converts them to the parameter's type, refusing a missing,
// mistyped or out-of-range member with the text the front end is shown.
// Optional readers take a missing key and null alike as "no value".
class Args {
public:
    // The top-level argument object of `command`; a body that is not an
    // object has no members, so every required key is missing.
    Args(std::string command, Json body);

    std::string text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::uint16_t u16(std::string_view key) const;
    std::uint32_t u32(std::string_view key) const;
    std::int32_t i32(std::string_view key) const;
    std::uint64_t u64(std::string_view key) const;
    std::int64_t i64(std::string_view key) const;
    double number(std::string_view key) const;

    std::optional<std::string> opt_text(std::string_view key) const;
    std::optional<bool> opt_boolean(std::string_view key) const;
    std::optional<std::uint16_t> opt_u16(std::string_view key) const;
    std::optional<std::uint32_t> opt_u32(std::string_view key) const;
    std::optional<std::int32_t> opt_i32(std::string_view key) const;
    std::optional<std::uint64_t> opt_u64(std::string_view key) const;
    std::optional<std::int64_t> opt_i64(std::string_view key) const;
    std::optional<double> opt_number(std::string_view key) const;

    // A required record (a JSON object) whose fields are read with the same
    // readers; `type_name` names the record in a mismatch ("struct CatConfig").
    Args record(std::string_view key, std::string_view type_name) const;
    // A required member handed over as it stands, for arguments read by their
    // own rules (lists, tuples).
    const Json& raw(std::string_view key) const;
    // Refuses the member `key` with `detail` ("unknown variant ..."), phrased
    // like every other argument error of this command.
    [[noreturn]] void refuse(std::string_view key, std::string_view detail) const;

private:
    Args(std::string command, std::string record_key, Json body);
    template <class T>
    T read(std::string_view key, const Json& member) const;
    template <class T>
    T required(std::string_view key) const;
    template <class T>
    std::optional<T> optional(std::string_view key) const;
    const Json* find(std::string_view key) const;
    [[noreturn]] void missing(std::string_view key) const;

    std::string command_;
    // Empty for the top-level object; else the key of the record being read.
    std::string record_key_;
    Json body_;
};

// sync: one at a time, in arrival order; async: concurrently with everything else.
enum class Mode { sync, async };

// What a handler may reach besides its arguments.
struct CallContext {
    ManagedState& state;
    // Events to every window.
    EventSink& events;
    // The window that made the call.
    std::string window;
};

using Handler = std::function<CommandResult(const Args& args, const CallContext& ctx)>;

// One row of a command table. Each subsystem exports a plain table of these.
struct CommandSpec {
    std::string name;
    Mode mode;
    Handler handler;
};
using CommandList = std::vector<CommandSpec>;
// The joined tables, looked up by exact name.
using CommandIndex = std::map<std::string, CommandSpec, std::less<>>;

// Gets exactly one answer per accepted call, on whichever thread ran the command.
using ReplyFn = std::function<void(const CommandResult& answer)>;

// Called inside the catch block of a handler's failure, to write the failure
// being handled to the program log under the tag "panic".
using PanicLog = std::function<void(std::string_view where)>;

// Runs accepted calls: synchronous commands one at a time, in arrival order, on
// one worker thread of their own (never the caller's thread, so no window's
// thread is held); asynchronous ones concurrently on a bounded pool. A handler
// that throws is logged as a panic and answered with a sentence.
class Dispatcher {
public:
    // Asynchronous commands block on networks, files and devices: enough
    // threads that a few slow ones leave room for the rest.
    static constexpr std::size_t kAsyncThreads = 16;

    Dispatcher(CommandIndex commands, ManagedState& state, EventSink& events, PanicLog panic_log);
    // Waits for every accepted call to be answered.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // False, with `reply` untouched, when no command has exactly this name.
    bool dispatch(std::string_view name, Json args, ReplyFn reply, std::string window);

private:
    void run(const CommandSpec& spec, Json args, const ReplyFn& reply, std::string window) const;

    const CommandIndex commands_;
    ManagedState& state_;
    EventSink& events_;
    const PanicLog panic_log_;
    // One thread, so posted calls run in the order they were posted.
    boost::asio::thread_pool serial_{1};
    boost::asio::thread_pool pool_{kAsyncThreads};
};

}  // namespace wyr
