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
    explicit TransmitSubsystem(EventSink& events, TxAudio& audio = sound_card_audio(),
                               Cat::BackendFactory build = nullptr,
                               FileManager& files = desktop_file_manager());

    std::string_view name() const override { return "transmit"; }
    CommandList commands() override;
    std::vector<ShutdownStep> shutdown_steps() override;
    bool transmitting() const override { return tx_->transmitting(); }

    Cat& cat() { return *cat_; }

private:
    FileManager& files_;
    std::unique_ptr<Cat> cat_;
    std::unique_ptr<Tx> tx_;
};

}  // namespace wyr::transmit
