// Developer benchmark of the online services' commands, each run as the page runs it (through
// the command table, on this thread) against the local HTTPS fake in a child process, so that
// the figures are the program's alone: svc_confirmed of a LoTW report of N records (default
// 50,000, with the detail fields LoTW sends), and svc_solar.
//
//   services-bench [RECORDS] [ROUNDS]
//
// The targets: the whole report read within 2 s, its records all returned; peak memory grown by
// less than six times the report's size (the body once as bytes, once as text, the lowered
// copy and the records); a solar answer within 50 ms.
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dispatcher.hpp"
#include "https_fake.hpp"
#include "services_subsystem.hpp"

using namespace wyr;
using Clock = std::chrono::steady_clock;

namespace {

class NoStore final : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view) override { return std::optional<std::string>(); }
    Result<> set(std::string_view, std::string_view) override { return success(); }
    Result<> remove(std::string_view) override { return success(); }
};

class NoEvents final : public EventSink {
public:
    void emit(const std::string&, const nlohmann::json&) override {}
};

double peak_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string field(std::string_view name, const std::string& value) {
    return fmt::format("<{}:{}>{}", name, value.size(), value);
}

std::string lotw_report(int records) {
    std::string report =
        "ARRL Logbook of the World Status Report\n<PROGRAMID:4>LoTW\n<APP_LoTW_LASTQSL:19>2026-12-01 "
        "10:00:00\n<eoh>\n";
    for (int i = 0; i < records; ++i) {
        const std::string call = fmt::format("{}{}{}{}", "KWNADFGO"[i % 8], i % 10, char('A' + i / 10 % 26),
                                             char('A' + i / 260 % 26));
        report += field("APP_LoTW_OWNCALL", "DL1ABC") + "\n" + field("STATION_CALLSIGN", "DL1ABC") + "\n" +
                  field("CALL", call) + "\n" + field("BAND", i % 2 ? "20M" : "40M") + "\n" +
                  field("FREQ", i % 2 ? "14.07400" : "7.07400") + "\n" + field("MODE", "FT8") + "\n" +
                  field("APP_LoTW_MODEGROUP", "DATA") + "\n" + field("QSO_DATE", "20240105") + "\n" +
                  field("TIME_ON", "101500") + "\n" + field("QSL_RCVD", "Y") + "\n" +
                  field("QSLRDATE", "20240110") + "\n" + field("GRIDSQUARE", "JO62") + "\n" +
                  field("DXCC", "230") + "\n" + field("COUNTRY", "FEDERAL REPUBLIC OF GERMANY") + "\n" +
                  field("STATE", i % 7 == 0 ? "NY" : "") + "\n<eor>\n\n";
    }
    return report;
}

// The fake in a child of its own; its port comes back through a pipe.
pid_t serve(const testing::TlsIdentity& identity, int records, std::uint16_t& port) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) std::exit(2);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        testing::HttpsFake fake(identity);
        fake.route("/lotwuser/lotwreport.adi",
                   testing::Reply{.content_type = "text/plain", .body = lotw_report(records)});
        fake.route(
            "/solarxml.php",
            testing::Reply{.content_type = "text/xml",
                           .body = "<solar><solardata><updated>now</updated><solarflux>150</solarflux>"
                                   "<band name=\"80m-40m\" time=\"day\">Poor</band></solardata></solar>"});
        const std::uint16_t listening = fake.port();
        (void)::write(pipe_fds[1], &listening, sizeof listening);
        ::pause();
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    if (::read(pipe_fds[0], &port, sizeof port) != sizeof port) std::exit(2);
    ::close(pipe_fds[0]);
    return child;
}

template <class Call>
std::vector<double> timed(int rounds, Call call) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        call();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 50'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const testing::TestCa ca("Services Bench CA");
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / fmt::format("services-bench-{}", ::getpid());
    std::filesystem::create_directories(folder);
    ::setenv("SSL_CERT_FILE", ca.write_bundle(folder).c_str(), 1);
    std::uint16_t port = 0;
    const pid_t fake = serve(ca.leaf({"127.0.0.1"}), records, port);
    const std::string at = fmt::format("https://127.0.0.1:{}", port);
    ::setenv("WYR_SERVICE_ENDPOINTS", fmt::format("lotw={},solar={}", at, at).c_str(), 1);

    NoStore store;
    NoEvents events;
    services::ServicesSubsystem subsystem(store);
    const CommandList table = subsystem.commands();
    const auto run = [&](const std::string& name, nlohmann::json args) {
        for (const CommandSpec& spec : table)
            if (spec.name == name)
                return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
        return Result<Json>::failure(ErrorCode::unknown_command, name);
    };

    std::size_t returned = 0;
    const auto confirm = [&] {
        const auto answer = run("svc_confirmed", {{"source", "lotw"}, {"a", "DL1ABC"}, {"b", "pw"}});
        if (!answer.ok()) {
            fmt::print(stderr, "svc_confirmed failed: {}\n", answer.error().text);
            std::exit(1);
        }
        returned = answer.value().size();
    };
    // The memory of one call as the program makes it; later rounds add only the allocator's slack.
    const double before = peak_mib();
    confirm();
    const double grown = peak_mib() - before;
    const auto confirmed = timed(rounds, confirm);
    const double report_mib = static_cast<double>(lotw_report(records).size()) / (1024.0 * 1024.0);
    const auto solar = timed(rounds * 4, [&] {
        if (!run("svc_solar", nlohmann::json::object()).ok()) std::exit(1);
    });
    ::kill(fake, SIGTERM);
    ::waitpid(fake, nullptr, 0);
    std::filesystem::remove_all(folder);

    fmt::print("svc_confirmed lotw: {} records ({:.1f} MiB), {} returned; median {:.0f} ms, best {:.0f} ms\n",
               records, report_mib, returned, confirmed[confirmed.size() / 2], confirmed.front());
    fmt::print("  peak memory grew by {:.1f} MiB ({:.1f} x the report)\n", grown, grown / report_mib);
    fmt::print("svc_solar: median {:.1f} ms, best {:.1f} ms\n", solar[solar.size() / 2], solar.front());
    const bool met = returned == static_cast<std::size_t>(records) &&
                     confirmed[confirmed.size() / 2] < 2000 && grown < 6 * report_mib &&
                     solar[solar.size() / 2] < 50;
    fmt::print("{}\n", met ? "targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
