#include "program_subsystems.hpp"

#include <utility>

#include "log_subsystem.hpp"
#include "network_subsystem.hpp"
#include "propagation_subsystem.hpp"
#include "receive_subsystem.hpp"
#include "transmit_subsystem.hpp"
#include "udp_datagram_transport.hpp"

namespace wyr {

std::vector<std::unique_ptr<Subsystem>> program_subsystems(EventSink& events,
                                                           std::unique_ptr<ShellSubsystem> shell,
                                                           std::unique_ptr<WindowRequests> window_requests) {
    std::vector<std::unique_ptr<Subsystem>> subsystems;
    subsystems.push_back(std::move(shell));
    subsystems.push_back(std::move(window_requests));
    subsystems.push_back(std::make_unique<ReceiveSubsystem>(events));
    subsystems.push_back(std::make_unique<transmit::TransmitSubsystem>(
        events, transmit::sound_card_audio(), transmit::cat_log(), nullptr, desktop_file_manager()));
    subsystems.push_back(std::make_unique<log::LogSubsystem>(std::make_unique<log::QsoDb>(), desktop_file_manager()));
    subsystems.push_back(std::make_unique<NetworkSubsystem>(events, udp_sntp_query, time_servers_from_environment()));
    subsystems.push_back(std::make_unique<propagation::PropagationSubsystem>(propagation::program_propagation_setup()));
    return subsystems;
}

}  // namespace wyr
