/*
 * Runs a script interpreter as a child process and talks to it over a socket pair, one text line
 * each way. On this platform make_omnirig_bridge refuses outright; connect_omnirig_bridge does the
 * real work. It writes the script to disk, then starts each candidate program in turn until one
 * answers INIT. The process and the protocol client then move together into the back end, whose
 * calls go through the client to the child's standard input and output. Teardown runs in the
 * opposite order: quit, then the client, then the process.
 */
#include "omnirig_rig.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "protocol_result.hpp"
#include "tcp_stream.hpp"

// Handed to posix_spawnp, so the bridge program runs with this process's environment.
extern char** environ;

namespace wyr::transmit {

namespace {

// Written afresh at each connection. STAT, FREQ, MODE and PTT before INIT fail in the trap.
constexpr std::string_view kBridgeScript =
    R"ps1(# WYR Decoder's bridge to the OmniRig COM server: one request line in, one reply line out.
$ErrorActionPreference = 'Stop'
$rig = $null
function Say([string]$line) { [Console]::Out.WriteLine($line); [Console]::Out.Flush() }
function Word($text) { ([string]$text).Trim() -replace ' ', '_' }
function Rig { if ($null -eq $script:rig) { throw 'no rig selected (INIT first)' }; $script:rig }
while ($true) {
    $line = [Console]::In.ReadLine()
    if ($null -eq $line) { break }
    $words = $line.Trim().Split(' ')
    $command = $words[0].ToUpperInvariant()
    $argument = if ($words.Count -gt 1) { $words[1] } else { '' }
    if ($command -eq 'QUIT') { break }
    try {
        switch ($command) {
            'INIT' {
                $omni = New-Object -ComObject 'OmniRig.OmniRigX'
                if ($argument -eq '2') { $script:rig = $omni.Rig2 } else { $script:rig = $omni.Rig1 }
                Say ('OK ' + (Word $script:rig.RigType))
            }
            'STAT' {
                $r = Rig
                Say ('STAT ' + [int64]$r.Status + ' ' + [int64]$r.Freq + ' ' + [int64]$r.Mode + ' ' + [int64]$r.Tx + ' ' + (Word $r.StatusStr))
            }
            'FREQ' { (Rig).SetSimplexMode([int]$argument); Say 'OK' }
            'MODE' { (Rig).Mode = [int]$argument; Say 'OK' }
            'PTT' { if ($argument -eq '1') { (Rig).Tx = 4194304 } else { (Rig).Tx = 2097152 }; Say 'OK' }
            default { Say 'ERR unknown command' }
        }
    } catch {
        Say ('ERR ' + ($_.Exception.Message -replace '[\r\n]+', ' '))
    }
}
)ps1";

// The bridge program with its standard input and output on one end of a socket pair (read and
// written with time-outs like any rig link) and its error output discarded.
class BridgeProcess {
public:
    // Returns once the program has been spawned, which does not yet show that the script runs; the
    // caller learns that from INIT.
    static Result<std::unique_ptr<BridgeProcess>> start(const std::string& program,
                                                        const std::filesystem::path& script) {
        using Started = Result<std::unique_ptr<BridgeProcess>>;
        int ends[2];
        // Close-on-exec keeps both original descriptors out of the started program. The copies
        // that adddup2 makes on standard input and output do not carry the flag and stay open
        // there.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return Started::failure(ErrorCode::io, "cannot start " + program + ": " + std::strerror(errno));
        }
        std::vector<std::string> argv = {program,           "-NoLogo",          "-NoProfile",
                                         "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                         "-File",           script.string()};
        // These pointers lead into the strings of argv, so argv must stay unchanged and alive
        // until the spawn call is over. The list ends with a null pointer, as the call requires.
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&files, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        // The call returns its error number instead of setting errno, which is why the message
        // below is made from this value. The p form looks a bare name up on the search path.
        const int error = ::posix_spawnp(&pid, program.c_str(), &files, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        ::close(ends[1]);
        // The child's end is closed here by now, whether or not the spawn worked. If this process
        // kept it open, reading the other end would not report end of file when the program exits.
        if (error != 0) {
            ::close(ends[0]);
            return Started::failure(ErrorCode::io, "cannot start " + program + ": " + std::strerror(error));
        }
        // The constructor is private, so make_unique cannot reach it.
        return std::unique_ptr<BridgeProcess>(new BridgeProcess(pid, ends[0]));
    }

    // Ends the program at once, without waiting for the script to finish, and reaps it.
    ~BridgeProcess() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // A signal can interrupt the wait, so it is repeated; without the reaping a zombie process
        // would remain.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }

    qv::ByteStream& stream() { return stream_; }

private:
    BridgeProcess(pid_t pid, int fd) : pid_(pid), stream_(fd, std::chrono::seconds(5)) {}

    pid_t pid_;
    TcpStream stream_;
};

class OmniRigBridge : public RigBackend {
public:
    // Takes a client that has already completed INIT on the stream of this same process; the two
    // must belong together.
    OmniRigBridge(std::unique_ptr<BridgeProcess> process, std::unique_ptr<qv::OmniRigBridgeClient> client,
                  std::string name, std::chrono::milliseconds reply_wait)
        : process_(std::move(process)),
          client_(std::move(client)),
          name_(std::move(name)),
          reply_wait_(reply_wait) {}
    ~OmniRigBridge() override { client_->quit(); }

    Result<RigStatus> read_status() override {
        return to_status(
            client_->read_status(qv::PollPass(reply_wait_, [this] { return poll_should_yield(); })), name_);
    }
    Result<> set_freq(std::uint64_t hz) override { return to_result(client_->set_freq(hz)); }
    Result<> set_mode_digital() override { return to_result(client_->set_mode_digital()); }
    Result<> set_ptt(bool on) override { return to_result(client_->set_ptt(on)); }

private:
    // Declared before the client, so it is destroyed after it. The destructor's body runs ahead of
    // both, so quit still finds a live stream.
    std::unique_ptr<BridgeProcess> process_;  // the client reads and writes its stream
    std::unique_ptr<qv::OmniRigBridgeClient> client_;
    std::string name_;
    std::chrono::milliseconds reply_wait_;
};

}  // namespace

Result<std::unique_ptr<RigBackend>> make_omnirig_bridge(const CatConfig& /*config*/,
                                                        const std::filesystem::path& /*bridge_folder*/) {
    return Result<std::unique_ptr<RigBackend>>::failure(ErrorCode::not_found, kOmniRigUnavailableText);
}

Result<std::unique_ptr<RigBackend>> connect_omnirig_bridge(const CatConfig& config,
                                                           const std::filesystem::path& bridge_folder,
                                                           const std::vector<std::string>& programs,
                                                           qv::OmniRigBridgeClient::Waits waits) {
    using Made = Result<std::unique_ptr<RigBackend>>;
    std::error_code error;
    // A folder that exists already is no error, and the error_code form reports trouble without
    // throwing.
    std::filesystem::create_directories(bridge_folder, error);
    if (error) return Made::failure(ErrorCode::io, error.message());
    const auto script = bridge_folder / "omnirig_bridge.ps1";
    {
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out.write(kBridgeScript.data(), static_cast<std::streamsize>(kBridgeScript.size()));
        out.close();
        // The stream is closed before this test because buffered bytes may reach the disk only
        // then; a full disk would otherwise go unnoticed.
        if (!out)
            return Made::failure(ErrorCode::io,
                                 "cannot write the bridge script: " + std::string(std::strerror(errno)));
    }
    // Values outside the range are pulled to the nearest rig: 0 becomes 1, and 7 becomes 2.
    const int rig_number = std::clamp<int>(config.omnirig_rig, 1, 2);
    // Stands only when the list of programs is empty. Otherwise the caller gets the reason of the
    // last program tried, and the earlier reasons are lost.
    std::string last_error = "no program to run the bridge";
    for (const auto& program : programs) {
        auto started = BridgeProcess::start(program, script);
        if (!started.ok()) {
            last_error = started.error().text;
            continue;
        }
        auto process = std::move(started).value();
        // The client uses the stream inside the process object, so it is created second and goes
        // first when this round of the loop ends.
        auto client = std::make_unique<qv::OmniRigBridgeClient>(process->stream(), waits);
        // Shows in one step that the program started, that the script runs and that it could
        // select the rig. The reply holds the rig type used in the display name.
        auto type = client->init(rig_number);
        if (auto* failed = std::get_if<qv::RigError>(&type)) {
            last_error = failed->text;
            client->quit();
            continue;  // the process ends with `process`
        }
        // An empty rig type leaves no blank at the end.
        std::string name(
            qv::trim_ascii("OmniRig rig " + std::to_string(rig_number) + " " + std::get<std::string>(type)));
        // Only the owning pointers move. The process object keeps its address, so the client's
        // link to its stream still holds.
        return std::unique_ptr<RigBackend>(std::make_unique<OmniRigBridge>(
            std::move(process), std::move(client), std::move(name), waits.reply));
    }
    return Made::failure(ErrorCode::offline, last_error);
}

}  // namespace wyr::transmit
