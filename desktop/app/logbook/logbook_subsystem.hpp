#pragma once
// The online logbook as a subsystem: the WYRlog settings and status, the upload queue and its
// uploader, the commands on the whole online logbook, and the member lookup.
#include <chrono>
#include <memory>

#include "subsystem.hpp"
#include "wyrlog_lookup.hpp"
#include "wyrlog_state.hpp"
#include "wyrlog_uploader.hpp"

namespace wyr::logbook {

struct LogbookSetup {
    WyrlogSetup wyrlog;
    std::chrono::milliseconds uploader_interval{10'000};
};

// The program's: the data folder, the desktop's credential store and the wall clock.
LogbookSetup program_logbook_setup(CredentialStore& credentials, std::string default_server,
                                   std::string user_agent);

class LogbookSubsystem : public Subsystem {
public:
    explicit LogbookSubsystem(LogbookSetup setup);

    std::string_view name() const override { return "logbook"; }
    CommandList commands() override;
    // Loads the state before any command can run, then starts the uploader.
    void start() override;

    WyrlogState& state() { return state_; }

private:
    WyrlogState state_;
    WyrlogLookup lookup_;
    WyrlogUploader uploader_;
};

}  // namespace wyr::logbook
