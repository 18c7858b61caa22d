/*
 * Runs at most one link at a time, each on its own thread. `start` ends the old link and the other
 * users of the sound card, launches the thread and waits for its readiness message; only a link
 * that reports success is stored in `running_`. From then on `command` feeds its queue, and
 * `stop_link` raises its stop flag and joins it.
 */
#include "link_service.hpp"

#include "tx.hpp"

namespace wyr::link_app {
namespace {

// Counts bytes between the outer whitespace: "  AB1 " gives 3 and "K1 " gives 2. The text itself
// is not trimmed.
std::size_t trimmed_length(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return 0;
    return text.find_last_not_of(" \t\r\n\f\v") - first + 1;
}

}  // namespace

LinkSvc::LinkSvc(EventSink& events, LinkNeighbours neighbours, LinkSetup setup)
    : events_(events), neighbours_(std::move(neighbours)), setup_(std::move(setup)) {}

LinkSvc::~LinkSvc() {
    stop_link();
}

Result<> LinkSvc::start(const StartOpts& opts) {
    if (trimmed_length(opts.call) < 3) return Result<>::failure(ErrorCode::invalid_argument, kEnterCallsign);
    if (opts.ptt == "cat" && (neighbours_.cat == nullptr || !neighbours_.cat->is_connected()))
        return Result<>::failure(ErrorCode::offline, transmit::kCatPttWithoutRig);
    stop_link();
    neighbours_.halt_tx();
    neighbours_.stop_receive();

    // Shared with the thread, because after a timeout it can outlive this call and still use them.
    auto commands = std::make_shared<LinkCommandQueue>(setup_.command_limit);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto readiness = std::make_shared<LinkReadiness>();
    LinkThreadStart values{LinkEvents(events_, ++last_run_),
                           opts,
                           commands,
                           stop,
                           readiness,
                           setup_.audio,
                           neighbours_.cat,
                           setup_.clock};
    std::thread thread([values = std::move(values)]() mutable { run_link(std::move(values)); });

    // No value means the wait timed out, an empty text means the input is open, and other text is
    // the failure. `mutex_` is not held meanwhile, so `command` and `running` answer at once that
    // no link runs.
    const std::optional<std::string> message = readiness->wait_for(setup_.open_wait);
    if (!message) {
        // The thread ends by itself at its first look at the flag; its events carry its own run.
        stop->store(true);
        thread.detach();
        return Result<>::failure(ErrorCode::io, kAudioOpenTimedOut);
    }
    if (!message->empty()) {
        thread.join();
        return Result<>::failure(ErrorCode::io, *message);
    }
    std::lock_guard lock(mutex_);
    // `running_` must still be empty here, as assigning over a joinable thread terminates the
    // program; starts must therefore not overlap.
    running_ = RunningLink{std::move(commands), std::move(stop), std::move(thread)};
    return success();
}

void LinkSvc::stop_link() {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    // The flag has to be set before the join, which would otherwise wait for a thread that was
    // never told to end.
    running_->stop->store(true);
    running_->thread.join();
    running_.reset();
}

Result<> LinkSvc::command(link::LinkDriverCmd command) {
    std::lock_guard lock(mutex_);
    if (!running_) return Result<>::failure(ErrorCode::not_found, kLinkNotRunning);
    return running_->commands->push(std::move(command));
}

bool LinkSvc::running() const {
    std::lock_guard lock(mutex_);
    return running_.has_value();
}

}  // namespace wyr::link_app
