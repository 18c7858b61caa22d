/*
 * Drives a Dispatcher with small commands built in each test and checks what it answers, on which
 * threads and in which order. A call goes in through dispatch, which says whether the name was
 * taken, and the answer comes back later through the reply callback, usually into a Handover on
 * which the test waits. Synchronous commands of one subsystem must run one after another, while
 * asynchronous ones and those of other lanes must not wait for them. Objects that handlers or
 * replies capture by reference have to live until the last answer, so the order of declarations
 * matters.
 */
#include "dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "call_support.hpp"
namespace wyr {
namespace {

using namespace std::chrono_literals;

using testing::Handover;
using testing::NoEvents;

// Turns an empty optional into JSON null, so that "no value" can be compared like any other
// answer.
Json or_null(const auto& optional_value) {
    return optional_value ? Json(*optional_value) : Json(nullptr);
}

// One command per reader, each answering what it read from the key "v".
CommandList reader_commands() {
    // Wraps a reader into a synchronous command. The reader returns a plain value, so a refused
    // argument can leave it only as an exception, which the dispatcher has to answer as an invalid
    // argument and not report as a panic.
    const auto sync = [](std::string name, auto read) {
        return CommandSpec{
            std::move(name), Mode::sync,
            [read](const Args& args, const CallContext&) -> Result<Json> { return read(args); }};
    };
    return {
        sync("read_text", [](const Args& a) { return Json(a.text("v")); }),
        sync("read_bool", [](const Args& a) { return Json(a.boolean("v")); }),
        sync("read_u16", [](const Args& a) { return Json(a.u16("v")); }),
        sync("read_u32", [](const Args& a) { return Json(a.u32("v")); }),
        sync("read_i32", [](const Args& a) { return Json(a.i32("v")); }),
        sync("read_u64", [](const Args& a) { return Json(a.u64("v")); }),
        sync("read_i64", [](const Args& a) { return Json(a.i64("v")); }),
        sync("read_number", [](const Args& a) { return Json(a.number("v")); }),
        sync("read_opt_u64", [](const Args& a) { return or_null(a.opt_u64("v")); }),
        sync("read_opt_text", [](const Args& a) { return or_null(a.opt_text("v")); }),
        sync("read_record", [](const Args& a) { return Json(a.record("cfg", "struct Probe").u16("port")); }),
    };
}

// Holds a dispatcher together with what it refers to, and keeps a text record of each panic it
// reports. Tests with one subsystem pass a plain command list, which is placed in a single table
// named "test".
struct Fixture {
    // Commands of one subsystem.
    explicit Fixture(CommandList commands)
        : Fixture(std::vector<CommandTable>{{"test", std::move(commands)}}) {}
    explicit Fixture(std::vector<CommandTable> tables)
        : dispatcher(std::move(tables), events, [this](std::string_view where) {
              // Handlers can fail on several threads at once, so the list is locked while a record
              // is added.
              std::lock_guard lock(mutex);
              try {
                  // Raises the exception being handled once more, to learn its type. This works
                  // only while the dispatcher calls back from inside its catch block; with no
                  // exception in flight a bare throw ends the process.
                  throw;
              } catch (const std::exception& e) {
                  panics.push_back(std::string(where) + ": " + e.what());
              } catch (...) {
                  // Whatever is not derived from std::exception has no message to record, for
                  // instance a thrown int.
                  panics.push_back(std::string(where) + ": unknown");
              }
          }) {}

    // Calls and waits for the answer.
    Result<Json> call(std::string_view name, const std::string& args_json) {
        // The reply writes into this local variable, so the function must not return before the
        // reply has run. Use it only with names the fixture holds: a call that is not taken brings
        // no reply to wait for.
        Handover<Result<Json>> answer;
        const bool taken = dispatcher.dispatch(
            name, Json::parse(args_json), [&answer](const Result<Json>& r) { answer.set(r); }, "main");
        EXPECT_TRUE(taken) << name;
        return answer.wait();
    }

    NoEvents events;
    std::mutex mutex;
    std::vector<std::string> panics;  // guarded by mutex
    // Declared last so that it is destroyed first. Its destructor waits for outstanding answers,
    // and until then handlers and the panic callback may still use events, mutex and panics.
    Dispatcher dispatcher;
};

// One call and its expected outcome. When ok holds a value, the call must succeed and error is not
// looked at; when ok is empty, the call must fail with exactly the text in error.
struct ReaderCase {
    const char* command;
    const char* args;
    // The answer: a success value (JSON text), or the error text.
    std::optional<const char*> ok;
    const char* error = "";
};

TEST(ArgumentReaders, AnswerTheValueOrTheExactRefusal) {
    // After the common prefix a refusal takes one of two main forms: "invalid type" for the wrong
    // kind of JSON value, "invalid value" for an integer outside the range. So for u16, 10.0 is a
    // wrong type although it is whole, and 70000 is a wrong value because the largest u16 is
    // 65535. The text 1e3 parses as a float and is quoted as 1000.0.
    const ReaderCase cases[] = {
        // Missing, also when the body is not an object at all.
        {"read_u16",
         "{}",
         {},
         "invalid args `v` for command `read_u16`: command read_u16 missing required key v"},
        {"read_u16",
         "[1,2]",
         {},
         "invalid args `v` for command `read_u16`: command read_u16 missing required key v"},
        {"read_text",
         "\"v\"",
         {},
         "invalid args `v` for command `read_text`: command read_text missing required key v"},
        // Null for a required key is a wrong type, not a missing key.
        {"read_u16",
         R"({"v":null})",
         {},
         "invalid args `v` for command `read_u16`: invalid type: null, expected u16"},
        {"read_text",
         R"({"v":null})",
         {},
         "invalid args `v` for command `read_text`: invalid type: null, expected a string"},
        // Wrong types.
        {"read_u16",
         R"({"v":"5"})",
         {},
         "invalid args `v` for command `read_u16`: invalid type: string \"5\", expected u16"},
        {"read_bool",
         R"({"v":1})",
         {},
         "invalid args `v` for command `read_bool`: invalid type: integer `1`, expected a boolean"},
        {"read_bool",
         R"({"v":"true"})",
         {},
         "invalid args `v` for command `read_bool`: invalid type: string \"true\", expected a boolean"},
        {"read_text",
         R"({"v":5})",
         {},
         "invalid args `v` for command `read_text`: invalid type: integer `5`, expected a string"},
        {"read_text",
         R"({"v":[1]})",
         {},
         "invalid args `v` for command `read_text`: invalid type: sequence, expected a string"},
        {"read_text",
         R"({"v":{}})",
         {},
         "invalid args `v` for command `read_text`: invalid type: map, expected a string"},
        {"read_number",
         R"({"v":true})",
         {},
         "invalid args `v` for command `read_number`: invalid type: boolean `true`, expected f64"},
        // Floats for integers, whatever their value.
        {"read_u16",
         R"({"v":10.0})",
         {},
         "invalid args `v` for command `read_u16`: invalid type: floating point `10.0`, expected u16"},
        {"read_i64",
         R"({"v":1e3})",
         {},
         "invalid args `v` for command `read_i64`: invalid type: floating point `1000.0`, expected i64"},
        {"read_u64",
         R"({"v":2.5})",
         {},
         "invalid args `v` for command `read_u64`: invalid type: floating point `2.5`, expected u64"},
        // Out of range, at each edge.
        {"read_u16",
         R"({"v":70000})",
         {},
         "invalid args `v` for command `read_u16`: invalid value: integer `70000`, expected u16"},
        {"read_u16",
         R"({"v":-1})",
         {},
         "invalid args `v` for command `read_u16`: invalid value: integer `-1`, expected u16"},
        {"read_u32",
         R"({"v":4294967296})",
         {},
         "invalid args `v` for command `read_u32`: invalid value: integer `4294967296`, expected u32"},
        {"read_i32",
         R"({"v":-2147483649})",
         {},
         "invalid args `v` for command `read_i32`: invalid value: integer `-2147483649`, expected i32"},
        {"read_i32",
         R"({"v":2147483648})",
         {},
         "invalid args `v` for command `read_i32`: invalid value: integer `2147483648`, expected i32"},
        {"read_u64",
         R"({"v":-1})",
         {},
         "invalid args `v` for command `read_u64`: invalid value: integer `-1`, expected u64"},
        {"read_i64",
         R"({"v":9223372036854775808})",
         {},
         "invalid args `v` for command `read_i64`: invalid value: integer `9223372036854775808`, expected "
         "i64"},
        // Accepted values, extreme ones included; keys that are not parameters are ignored.
        {"read_u16", R"({"v":65535,"other":"x"})", "65535"},
        {"read_u16", R"({"v":0})", "0"},
        {"read_u32", R"({"v":4294967295})", "4294967295"},
        {"read_i32", R"({"v":-2147483648})", "-2147483648"},
        {"read_u64", R"({"v":18446744073709551615})", "18446744073709551615"},
        {"read_i64", R"({"v":-1})", "-1"},
        {"read_i64", R"({"v":-9223372036854775808})", "-9223372036854775808"},
        {"read_number", R"({"v":3})", "3.0"},
        {"read_number", R"({"v":-1.5})", "-1.5"},
        {"read_bool", R"({"v":false})", "false"},
        {"read_text", R"({"v":""})", "\"\""},
        // Optional: missing and null both mean no value; anything else is read as usual.
        {"read_opt_u64", "{}", "null"},
        {"read_opt_u64", R"({"v":null})", "null"},
        {"read_opt_u64", R"({"v":7})", "7"},
        {"read_opt_u64",
         R"({"v":7.5})",
         {},
         "invalid args `v` for command `read_opt_u64`: invalid type: floating point `7.5`, expected u64"},
        {"read_opt_text",
         R"({"v":false})",
         {},
         "invalid args `v` for command `read_opt_text`: invalid type: boolean `false`, expected a string"},
        // Records: fields are refused under the record's argument key.
        {"read_record", R"({"cfg":{"port":5}})", "5"},
        {"read_record",
         "{}",
         {},
         "invalid args `cfg` for command `read_record`: command read_record missing required key cfg"},
        {"read_record",
         R"({"cfg":{}})",
         {},
         "invalid args `cfg` for command `read_record`: missing field `port`"},
        {"read_record",
         R"({"cfg":{"port":70000}})",
         {},
         "invalid args `cfg` for command `read_record`: invalid value: integer `70000`, expected u16"},
        {"read_record",
         R"({"cfg":"x"})",
         {},
         "invalid args `cfg` for command `read_record`: invalid type: string \"x\", expected struct Probe"},
    };
    // One fixture serves all the rows, so a refused call must also leave the dispatcher able to
    // answer the next one.
    Fixture fixture(reader_commands());
    for (const ReaderCase& c : cases) {
        // Names the command and its arguments in a failure report, since the rows share the same
        // assertions.
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const Result<Json> answer = fixture.call(c.command, c.args);
        if (c.ok) {
            ASSERT_TRUE(answer.ok()) << answer.error().text;
            // Both sides are compared as JSON values, so the spelling in the row does not matter.
            EXPECT_EQ(answer.value(), Json::parse(*c.ok));
            // JSON comparison treats 3 and 3.0 as equal, so equality alone would not show that
            // read_number turned the integer 3 into a float.
            if (std::string_view(c.command) == "read_number") {
                EXPECT_TRUE(answer.value().is_number_float());
            }
        } else {
            ASSERT_FALSE(answer.ok()) << answer.value().dump();
            EXPECT_EQ(answer.error().text, Json(c.error));
            EXPECT_EQ(answer.error().code, ErrorCode::invalid_argument);
        }
    }
    // A refused argument is an ordinary answer, so none of the rows may have reached the panic
    // callback.
    EXPECT_TRUE(fixture.panics.empty());
}

TEST(Dispatcher, HandsBackANameThatIsNotExactlyACommand) {
    Fixture fixture(reader_commands());
    bool replied = false;
    // Wrong case, a trailing space, a mere beginning of a name and the empty name: each must be
    // turned down, so names are neither trimmed nor completed. The return value alone tells the
    // caller, and the reply stays unused.
    for (const char* name : {"Read_u16", "read_u16 ", "read", ""}) {
        EXPECT_FALSE(fixture.dispatcher.dispatch(
            name, Json::object(), [&](const Result<Json>&) { replied = true; }, "main"))
            << name;
    }
    EXPECT_FALSE(replied);
}

// Two threads send 50 calls each, numbered 0 to 99 in the order they are dispatched. The answers
// must come back in that same order, one handler at a time, and on none of the threads that made
// the calls.
TEST(Dispatcher, SynchronousCallsFromTwoCallersAnswerInArrivalOrderOffTheirThreads) {
    std::mutex mutex;
    std::vector<std::uint64_t> answered;           // guarded by mutex
    std::vector<std::thread::id> handler_threads;  // guarded by mutex
    std::vector<std::thread::id> caller_threads;   // guarded by mutex
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        Fixture fixture({{"seq", Mode::sync, [&](const Args& args, const CallContext&) -> Result<Json> {
                              // The count is above zero on entry only if another handler is still
                              // between the two counting steps. The yield gives such an overlap a
                              // better chance to show.
                              if (running.fetch_add(1) != 0) overlapped = true;
                              std::this_thread::yield();
                              running.fetch_sub(1);
                              // Released when the handler returns, before its reply locks the same
                              // mutex.
                              std::lock_guard lock(mutex);
                              handler_threads.push_back(std::this_thread::get_id());
                              return args.u64("n");
                          }}});
        // Arrival order is the order in which the two callers pass this gate.
        std::mutex gate;
        std::uint64_t next = 0;  // guarded by gate
        const auto caller = [&] {
            {
                std::lock_guard lock(mutex);
                caller_threads.push_back(std::this_thread::get_id());
            }
            for (int i = 0; i < 50; ++i) {
                // The lock covers both taking the number and dispatching. If it covered only the
                // number, the other caller could slip in between, and the numbers would no longer
                // tell the order of arrival.
                std::lock_guard lock(gate);
                const std::uint64_t n = next++;
                const bool taken = fixture.dispatcher.dispatch(
                    "seq", Json{{"n", n}},
                    [&](const Result<Json>& r) {
                        std::lock_guard answers(mutex);
                        answered.push_back(r.value().get<std::uint64_t>());
                    },
                    "main");
                EXPECT_TRUE(taken);
            }
        };
        std::thread a(caller);
        std::thread b(caller);
        a.join();
        b.join();
    }  // the dispatcher's end waits for every answer
    // The callers are joined and the dispatcher is gone, so the shared lists can be read from here
    // on without the lock.
    ASSERT_EQ(answered.size(), 100u);
    for (std::uint64_t i = 0; i < 100; ++i) EXPECT_EQ(answered[i], i);
    EXPECT_FALSE(overlapped);
    // The test's own thread created and destroyed the dispatcher, so a handler run there during
    // the final wait would also be noticed.
    caller_threads.push_back(std::this_thread::get_id());
    for (const auto& handler : handler_threads) {
        for (const auto& caller : caller_threads) EXPECT_NE(handler, caller);
    }
}

TEST(Dispatcher, ASlowAsynchronousCommandDoesNotDelayASynchronousOne) {
    // Declared before the fixture, so it still exists while the dispatcher's destructor waits for
    // the slow handler.
    Handover<bool> release;
    Fixture fixture({
        {"slow", Mode::async,
         [&release](const Args&, const CallContext&) -> Result<Json> {
             release.wait();
             return "slow done";
         }},
        {"quick", Mode::sync, [](const Args&, const CallContext&) -> Result<Json> { return "quick done"; }},
    });
    Handover<Result<Json>> slow;
    ASSERT_TRUE(fixture.dispatcher.dispatch(
        "slow", Json::object(), [&](const Result<Json>& r) { slow.set(r); }, "main"));
    Handover<Result<Json>> quick;
    ASSERT_TRUE(fixture.dispatcher.dispatch(
        "quick", Json::object(), [&](const Result<Json>& r) { quick.set(r); }, "main"));
    // Generous: only a dispatcher that runs the quick command behind the slow one misses it.
    const auto quick_answer = quick.wait_for(10s);
    // Must come before the assertions. A failed ASSERT_TRUE leaves the test at once, and the
    // dispatcher's destructor would then wait for a slow handler that nobody releases.
    release.set(true);
    ASSERT_TRUE(quick_answer.has_value());
    EXPECT_EQ(quick_answer->value(), "quick done");
    EXPECT_EQ(slow.wait().value(), "slow done");
}

TEST(Dispatcher, AsynchronousCommandsRunSideBySide) {
    // The second waits for the first to start: a pool that ran them one at a
    // time would answer false.
    Handover<bool> first_started;
    Fixture fixture({
        {"first", Mode::async,
         [&](const Args&, const CallContext&) -> Result<Json> {
             first_started.set(true);
             return nullptr;
         }},
        {"second", Mode::async,
         [&](const Args&, const CallContext&) -> Result<Json> {
             return first_started.wait_for(10s).has_value();
         }},
    });
    Handover<Result<Json>> second;
    // The waiting command is sent first on purpose. In the opposite order even a pool with a
    // single thread would finish "first" before "second" looked, and the test would prove nothing.
    ASSERT_TRUE(fixture.dispatcher.dispatch(
        "second", Json::object(), [&](const Result<Json>& r) { second.set(r); }, "main"));
    EXPECT_TRUE(fixture.call("first", "{}").ok());
    EXPECT_EQ(second.wait().value(), true);
}

TEST(Dispatcher, AFailingHandlerAnswersASentenceAndIsLoggedAsAPanic) {
    // Builds a handler that throws a copy of the given value, whatever its type. That lets 42
    // stand for an exception without a message.
    const auto throwing = [](auto exception) {
        return [exception](const Args&, const CallContext&) -> Result<Json> { throw exception; };
    };
    Fixture fixture({
        {"boom_sync", Mode::sync, throwing(std::runtime_error("disk on fire"))},
        {"boom_async", Mode::async, throwing(std::runtime_error("socket on fire"))},
        {"boom_odd", Mode::async, throwing(42)},
    });
    for (const char* name : {"boom_sync", "boom_async", "boom_odd"}) {
        const Result<Json> answer = fixture.call(name, "{}");
        ASSERT_FALSE(answer.ok());
        // The answer names the command but not the cause. "disk on fire" must appear only in the
        // panic record, and the int thrown by boom_odd gets the same sentence as the others.
        EXPECT_EQ(answer.error().text, "The command " + std::string(name) +
                                           " failed unexpectedly; the details are in the program log.");
        EXPECT_EQ(answer.error().code, ErrorCode::internal);
    }
    std::lock_guard lock(fixture.mutex);
    // The calls were made one at a time, so the order of the records is fixed. The last one is
    // looked up right after its answer arrived, which requires the panic to be reported before the
    // answer is sent.
    EXPECT_EQ(fixture.panics,
              (std::vector<std::string>{"command boom_sync: disk on fire",
                                        "command boom_async: socket on fire", "command boom_odd: unknown"}));
}

TEST(Dispatcher, PassesAHandlersOwnErrorThroughAndRefusesAsyncArgumentsFromTheTask) {
    Fixture fixture({
        {"account_like", Mode::async,
         [](const Args& args, const CallContext&) -> Result<Json> {
             // The value is dropped because only the refusal matters. With {} the handler ends on
             // this line; with sinceS set to 5 it goes on to the failure below.
             args.u32("sinceS");
             // An error that a handler returns is not a panic: its code, text and details must
             // arrive unchanged.
             return Result<Json>::failure(ErrorCode::offline, "No connection",
                                          Json{{"offline", true}, {"message", "No connection"}});
         }},
    });
    const Result<Json> refused = fixture.call("account_like", "{}");
    EXPECT_EQ(
        refused.error().text,
        "invalid args `sinceS` for command `account_like`: command account_like missing required key sinceS");
    const Result<Json> failed = fixture.call("account_like", R"({"sinceS":5})");
    EXPECT_EQ(failed.error().code, ErrorCode::offline);
    EXPECT_EQ(failed.error().text, "No connection");
    EXPECT_EQ(failed.error().details, (Json{{"offline", true}, {"message", "No connection"}}));
    // Neither the refused argument nor the returned error counts as an unexpected failure.
    EXPECT_TRUE(fixture.panics.empty());
}

TEST(Dispatcher, EachSubsystemHasItsOwnLaneAndTheControlLaneIsNeverHeldUp) {
    Handover<bool> release;
    const auto blocked = [&release](const Args&, const CallContext&) -> Result<Json> {
        release.wait();
        return "blocked done";
    };
    const auto quick = [](const Args&, const CallContext&) -> Result<Json> { return "quick done"; };
    // log_import and shell_busy each hold the lane of their subsystem. heartbeat sits in the same
    // table as shell_busy but asks for the control lane, and rx_state belongs to another
    // subsystem, so both must get through. log_count shares the lane of log_import and has to
    // wait.
    Fixture fixture(std::vector<CommandTable>{
        {"log", {{"log_import", Mode::sync, blocked}, {"log_count", Mode::sync, quick}}},
        {"shell", {{"shell_busy", Mode::sync, blocked}, {"heartbeat", Mode::sync, quick, Lane::control}}},
        {"receive", {{"rx_state", Mode::sync, quick}}},
    });
    Handover<Result<Json>> import, busy, count;
    ASSERT_TRUE(fixture.dispatcher.dispatch(
        "log_import", Json::object(), [&](const Result<Json>& r) { import.set(r); }, "main"));
    ASSERT_TRUE(fixture.dispatcher.dispatch(
        "shell_busy", Json::object(), [&](const Result<Json>& r) { busy.set(r); }, "main"));
    ASSERT_TRUE(fixture.dispatcher.dispatch(
        "log_count", Json::object(), [&](const Result<Json>& r) { count.set(r); }, "main"));
    // Other lanes answer while both subsystems' lanes are held (generous bounds: only a
    // dispatcher that queues them behind the held ones misses them).
    for (const char* name : {"heartbeat", "rx_state"}) {
        Handover<Result<Json>> answer;
        ASSERT_TRUE(fixture.dispatcher.dispatch(
            name, Json::object(), [&](const Result<Json>& r) { answer.set(r); }, "main"));
        const auto answered = answer.wait_for(10s);
        ASSERT_TRUE(answered.has_value()) << name << " waited behind a held lane";
        EXPECT_EQ(answered->value(), "quick done");
    }
    // Within a lane, arrival order holds: the count waits for the import before it.
    EXPECT_FALSE(count.wait_for(0s).has_value());
    // Both blocked handlers wait on this one object, so a single set has to free the two of them.
    release.set(true);
    EXPECT_EQ(import.wait().value(), "blocked done");
    EXPECT_EQ(busy.wait().value(), "blocked done");
    EXPECT_EQ(count.wait().value(), "quick done");
}

TEST(Dispatcher, RefusesANameInTwoTables) {
    const auto answer_null = [](const Args&, const CallContext&) -> Result<Json> { return nullptr; };
    NoEvents events;
    try {
        // alpha is synchronous in one table and asynchronous in the other, so a different mode or
        // owner does not excuse the repeated name. The constructor itself must throw, before any
        // call can be dispatched.
        Dispatcher dispatcher(
            {{"shell", {{"alpha", Mode::sync, answer_null}}},
             {"log", {{"beta", Mode::sync, answer_null}, {"alpha", Mode::async, answer_null}}}},
            events, [](std::string_view) {});
        FAIL() << "the duplicate was taken";
    } catch (const std::logic_error& e) {
        // what() returns a C string, so the texts have to be compared here, not the pointers.
        EXPECT_STREQ(e.what(), "the command alpha is in more than one command table");
    }
}

}  // namespace
}  // namespace wyr
