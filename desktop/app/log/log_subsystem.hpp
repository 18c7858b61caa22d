#pragma once
// The QSO log's subsystem: its commands over one QsoDb. Every command of the log runs on
// the log's own serial lane, so an import or a backup holds up other log commands, never
// a window.
#include <memory>
#include <string_view>

#include "file_manager.hpp"
#include "qso_db.hpp"
#include "subsystem.hpp"

namespace wyr::log {

class LogSubsystem : public Subsystem {
public:
    LogSubsystem(std::unique_ptr<QsoDb> db, FileManager& file_manager);

    std::string_view name() const override { return "log"; }
    CommandList commands() override;
    // The running ADIF log exists from the first start on.
    void start() override;
    std::vector<ShutdownStep> shutdown_steps() override;

private:
    std::unique_ptr<QsoDb> db_;
    FileManager& file_manager_;
};

}  // namespace wyr::log
