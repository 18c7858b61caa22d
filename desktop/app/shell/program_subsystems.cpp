#include "program_subsystems.hpp"

#include <utility>

#include "files.hpp"
#include "identity.hpp"
#include "link_subsystem.hpp"
#include "log_subsystem.hpp"
#include "logbook_subsystem.hpp"
#include "maker_site.hpp"
#include "network_subsystem.hpp"
#include "on_air_taps.hpp"
#include "phone_subsystem.hpp"
#include "propagation_subsystem.hpp"
#include "receive_subsystem.hpp"
#include "services_subsystem.hpp"
#include "support_subsystem.hpp"
#include "remote_subsystem.hpp"
#include "udp_datagram_transport.hpp"

namespace wyr {

std::vector<std::unique_ptr<Subsystem>> program_subsystems(EventSink& events,
                                                           std::unique_ptr<ShellSubsystem> shell,
                                                           std::unique_ptr<WindowRequests> window_requests) {
    std::vector<std::unique_ptr<Subsystem>> subsystems;
    // The receive side keeps alerts off the transmitter's output and its own signal out of the
    // decodes; the transmitter's sound card and reports tell it when we transmit.
    const auto on_air = std::make_shared<OnAir>();
    auto transmit = std::make_unique<WatchedTransmit>(events, on_air);
    shell->use_rig_diagnostics([&cat = transmit->cat()] { return cat.diagnostics_text(); });
    CredentialStore& credentials = shell->credentials();
    subsystems.push_back(std::move(shell));
    subsystems.push_back(std::move(window_requests));
    // The WSJT-X output tells other programs the radio's dial; the rig connection outlives it
    // (subsystems go in the order they are listed).
    const transmit::Cat& cat = transmit->cat();
    transmit::Tx& tx = transmit->tx();
    auto receive = std::make_unique<ReceiveSubsystem>(events, on_air, [&cat]() -> std::uint64_t {
        const transmit::RigStatus rig = cat.status_snapshot();
        return rig.connected && rig.online ? rig.freq_hz : 0;
    });
    // The data link takes the sound card from the transmitter and the receive engine.
    auto link = std::make_unique<link_app::LinkSubsystem>(
        events, link_app::LinkNeighbours{&transmit->cat(), [&tx] { tx.halt(); },
                                         [&engine = receive->engine()] { engine.stop_receive(); }});
    subsystems.push_back(std::move(receive));
    subsystems.push_back(std::move(transmit));
    subsystems.push_back(std::make_unique<log::LogSubsystem>(std::make_unique<log::QsoDb>(), desktop_file_manager()));
    subsystems.push_back(std::make_unique<logbook::LogbookSubsystem>(logbook::program_logbook_setup(
        credentials, wyrlog_server_url(), "QuorvaneDecoder/" + std::string(kProgramVersion))));
    subsystems.push_back(std::make_unique<NetworkSubsystem>(events, udp_sntp_query, time_servers_from_environment()));
    subsystems.push_back(std::make_unique<propagation::PropagationSubsystem>(propagation::program_propagation_setup()));
    subsystems.push_back(std::make_unique<services::ServicesSubsystem>(credentials));
    subsystems.push_back(std::make_unique<remote::RemoteSubsystem>(events));
    subsystems.push_back(std::move(link));
    // The phone's transmissions pass its guard at the transmitter; a disarm halts it there.
    auto companion = std::make_unique<phone::PhoneSubsystem>(phone::PhoneSetup{
        .events = events,
        .credentials = credentials,
        .data_dir = app_data_dir,
        .halt_tx = [&tx] { tx.halt(); },
        .rig_connected = [&cat] { return cat.status_snapshot().connected; },
        .unix_seconds = [] {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count());
        },
        .decoder_version = std::string(kProgramVersion),
    });
    tx.set_phone_gate([&app = companion->app()] { return app.phone_may_transmit(); });
    phone::WyrApp& phone_link = companion->app();
    subsystems.push_back(std::move(companion));
    // The support desk signs its requests with the phone link's decoder identity.
    subsystems.push_back(std::make_unique<support::SupportSubsystem>(
        support::program_support_setup([&phone_link] { return phone_link.decoder_credentials(); })));
    return subsystems;
}

}  // namespace wyr
