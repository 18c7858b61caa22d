#pragma once
// What keeps a failure from ending the program unnoticed: the hook that logs an uncaught
// failure, the fatal end, detached threads that log what escapes them, and the thread
// with a large stack on which start-up builds its context.
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace wyr {

// Exit status of a start-up or thread-creation failure that the program cannot go on from.
inline constexpr int kFatalExitStatus = 101;
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Logs text under "panic", writes it to the error stream and ends the process.
[[noreturn]] void fatal_panic(std::string_view text) noexcept;

// Run first on every way the process dies of a failure; async-signal-safe, allocating nothing.
using CrashAction = void (*)() noexcept;

// Makes an uncaught failure (std::terminate) write "panic" to the program log before the
// previously installed handler runs, and a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) end the process as it would have, after the crash action.
void install_panic_hook();

// The action of every crash path: an uncaught failure, a fatal signal, fatal_panic. One
// action; a later call replaces it.
void set_crash_action(CrashAction action);

// Runs body on a detached thread; whatever escapes it is logged under "panic" as `where`.
// A thread that cannot be created is fatal ("failed to spawn thread").
void spawn_detached(std::string where, std::function<void()> body);

// Runs body on a thread with a stack of kContextThreadStack bytes and waits for it; answers
// the failure that escaped body, if any. A thread that cannot be created is fatal
// ("unable to create thread with 8MiB stack").
std::exception_ptr run_on_context_thread(const std::function<void()>& body);

}  // namespace wyr
