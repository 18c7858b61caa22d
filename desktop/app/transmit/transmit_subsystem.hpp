#pragma once
// Transmit and rig control as the application sees it: the transmitter and the rig connection,
// their commands, and the program's last word to the radio at shutdown.
#include <memory>

#include "cat.hpp"
#include "file_manager.hpp"
#include "subsystem.hpp"
#include "tx.hpp"

namespace wyr::transmit {

inline constexpr const char* kPttTestWhileTransmitting =
    "The PTT test cannot run while a transmission is on the air; halt it first.";
// How long the PTT test holds the key at most.
inline constexpr std::chrono::milliseconds kPttTestLongest{3000};
// Of the 2 s the program takes to end, the unkey may use this much.
inline constexpr std::chrono::milliseconds kShutdownUnkeyWait{1500};

class TransmitSubsystem final : public Subsystem {
public:
    // Plays through `audio`, writes the rig connection's lines to `log`, builds back ends with
    // `build` (none: the kind table's), and saves and opens reports through `files`.
    TransmitSubsystem(EventSink& events, TxAudio& audio, CatLog& log, Cat::BackendFactory build,
                      FileManager& files);

    std::string_view name() const override { return "transmit"; }
    CommandList commands() override;
    std::vector<ShutdownStep> shutdown_steps() override;
    bool transmitting() const override { return tx_->transmitting(); }

    Cat& cat() { return *cat_; }
    Tx& tx() { return *tx_; }

private:
    FileManager& files_;
    std::unique_ptr<Cat> cat_;
    std::unique_ptr<Tx> tx_;
};

}  // namespace wyr::transmit
