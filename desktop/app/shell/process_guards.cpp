#include "process_guards.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "applog.hpp"

namespace wyr {
namespace {

// The handler that was installed before ours; called after the failure is logged.
std::terminate_handler previous_terminate = nullptr;

[[noreturn]] void log_and_terminate() {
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
    program_log_line("panic", text);
    std::fprintf(stderr, "wyr-decoder: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(nullptr);
    _exit(kFatalExitStatus);
}

void install_panic_hook() {
    previous_terminate = std::set_terminate(log_and_terminate);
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
    pthread_join(id, nullptr);
    return thread.failure;
}

}  // namespace wyr
