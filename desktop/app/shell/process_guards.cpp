/*
 * Runs one crash action ahead of an uncaught failure, a fatal signal or fatal_panic ending the
 * process, and wraps thread bodies so that an exception inside them is logged or handed back to
 * the caller. The action sits in an atomic that these paths share. install_panic_hook belongs once
 * at start-up: a second call would store log_and_terminate as its own predecessor, and it would
 * then call itself without end.
 */
#include "process_guards.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "applog.hpp"

namespace wyr {
namespace {

// The handler that was installed before ours; called after the failure is logged.
std::terminate_handler previous_terminate = nullptr;
std::atomic<CrashAction> crash_action{nullptr};

void run_crash_action() noexcept {
    if (const CrashAction action = crash_action.load()) action();
}

// Installed with SA_RESETHAND: raising the signal again ends the process the way it would
// have ended without us (a core dump included).
void on_fatal_signal(int sig) {
    run_crash_action();
    ::raise(sig);
}

void install_fatal_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    // SA_NODEFER leaves the signal unblocked inside the handler, so the raise there takes effect
    // at once, under the default action that SA_RESETHAND has restored.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &action, nullptr);
}

[[noreturn]] void log_and_terminate() {
    // The action must bear running twice: when this path ends in abort, SIGABRT reaches
    // on_fatal_signal, which runs it again.
    run_crash_action();
    log_panic("uncaught failure");
    if (previous_terminate != nullptr) previous_terminate();
    std::abort();
}

struct ContextThread {
    const std::function<void()>* body;
    std::exception_ptr failure;
};

void* context_thread_main(void* arg) {
    auto* thread = static_cast<ContextThread*>(arg);
    try {
        (*thread->body)();
    } catch (...) {
        thread->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void fatal_panic(std::string_view text) noexcept {
    run_crash_action();
    program_log_line("panic", text);
    std::fprintf(stderr, "wyr-decoder: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(nullptr);
    _exit(kFatalExitStatus);
}

void install_panic_hook() {
    previous_terminate = std::set_terminate(log_and_terminate);
    install_fatal_signal_handlers();
}

void set_crash_action(CrashAction action) {
    crash_action.store(action);
}

void spawn_detached(std::string where, std::function<void()> body) {
    try {
        std::thread([where = std::move(where), body = std::move(body)] {
            try {
                body();
            } catch (...) {
                log_panic(where);
            }
        }).detach();
    } catch (const std::system_error&) {
        fatal_panic("failed to spawn thread");
    }
}

std::exception_ptr run_on_context_thread(const std::function<void()>& body) {
    ContextThread thread{&body, nullptr};
    pthread_attr_t attr;
    pthread_t id;
    bool started = pthread_attr_init(&attr) == 0;
    if (started) {
        started = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                  pthread_create(&id, &attr, context_thread_main, &thread) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) fatal_panic("unable to create thread with 8MiB stack");
    // The new thread writes into `thread` on this stack frame, so the join must come before the
    // return; it also makes the stored failure visible here.
    pthread_join(id, nullptr);
    return thread.failure;
}

}  // namespace wyr
