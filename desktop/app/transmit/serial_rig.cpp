/*
 * Drives a radio on a serial port. The factory checks the kind, the port name and, for Icom, the
 * address before it touches the port; then it opens the port, builds the back end and probes the
 * radio, so a caller only receives one that has answered. Frequency, mode and status go through
 * the CAT core, while push-to-talk goes either through that core or to a modem line of the same
 * port. Because a line-keyed radio may not report that it transmits, the back end remembers the
 * line's state and merges it into each status.
 */
#include "serial_rig.hpp"

#include <algorithm>
#include <string_view>

#include "qv/ascii_text.hpp"
#include "qv/serial_cat.hpp"

namespace wyr::transmit {

namespace {

using namespace std::chrono_literals;

// Ties a configuration's kind to the dialect the CAT core speaks.
struct SerialKind {
    std::string_view kind;
    qv::CatDialect dialect;
};

// Saved settings hold these names; they never change.
constexpr SerialKind kSerialKinds[] = {
    {"icom", qv::CatDialect::icom},
    {"kenwood", qv::CatDialect::kenwood},
    {"elecraft", qv::CatDialect::elecraft},
    {"yaesu", qv::CatDialect::yaesu},
    {"yaesu_legacy", qv::CatDialect::yaesu_legacy},
};

// How the radio is keyed: by a CAT command, or by raising one of the port's two modem lines. It is
// chosen once, when the back end is built.
enum class PttLine { cat, rts, dtr };

// Each byte that does not come may take the 500 ms time-out; a whole operation also gets a
// budget, with room for the bytes of a chatty bus at slow speeds, so a poll never holds the
// radio for long.
qv::SerialTiming timing_for(std::uint32_t baud) {
    constexpr std::uint64_t kBitsOnTheWire = 400 * 10;  // 400 bytes of 10 bits
    // The 4000 bits take 416 ms at 9600 baud, giving a budget of 2416 ms, and 13333 ms at 300
    // baud, giving 15333 ms. `baud` must not be zero; make_serial_rig clamps it to at least 300
    // first.
    return qv::SerialTiming{500ms, 2000ms + std::chrono::milliseconds(kBitsOnTheWire * 1000 / baud)};
}

class SerialRig : public RigBackend {
public:
    // The core gets the stream through `port_`, since the parameter `port` has been moved from by
    // then.
    SerialRig(OpenSerialPort port, qv::CatDialect dialect, std::uint8_t civ_address, qv::SerialTiming timing,
              PttLine ptt_line)
        : port_(std::move(port)),
          cat_(*port_.stream, dialect, civ_address, timing),
          operation_budget_(timing.operation_budget),
          ptt_line_(ptt_line) {}

    // Reads the status once to prove that a radio answers, and composes the name that later
    // statuses carry. It must run before read_status is used, or the name would be empty. This
    // pass has no yield test, as no command can be waiting before the back end is handed out.
    Result<> probe(const std::string& port_name) {
        auto reading = cat_.read_status(qv::PollPass(operation_budget_));
        if (auto* error = std::get_if<std::string>(&reading))
            return Result<>::failure(ErrorCode::offline, *error);
        name_ = cat_.rig_name() + " on " + port_name;
        return success();
    }

    Result<RigStatus> read_status() override {
        // The callback lets the pass ask whether it should give way to other work; the budget
        // limits it in any case.
        auto got = cat_.read_status(qv::PollPass(operation_budget_, [this] { return poll_should_yield(); }));
        if (auto* error = std::get_if<std::string>(&got))
            return Result<RigStatus>::failure(ErrorCode::offline, *error);
        auto& reading = std::get<qv::SerialReading>(got);
        // Reaching this point means that the radio answered, so connected and online are both
        // true. A raised line counts as transmitting even when the radio's own reading says
        // otherwise.
        return RigStatus{
            true,  true, reading.freq_hz, std::move(reading.mode), reading.transmitting || line_keyed_,
            name_, {}};
    }

    Result<> set_freq(std::uint64_t hz) override { return result_of(cat_.set_freq(hz)); }

    Result<> set_mode_digital() override { return result_of(cat_.set_mode_digital()); }

    // Keys or releases the radio by the way chosen at construction. Errors of the CAT way are
    // reported as offline, errors of a modem line as io with the line's name in front.
    Result<> set_ptt(bool on) override {
        if (ptt_line_ == PttLine::cat) {
            auto keyed = result_of(cat_.set_ptt(on));
            if (keyed.ok()) line_keyed_ = false;
            return keyed;
        }
        const bool rts = ptt_line_ == PttLine::rts;
        auto set = port_.lines->set_line(rts ? SerialLines::Line::rts : SerialLines::Line::dtr, on);
        if (!set.ok()) return Result<>::failure(ErrorCode::io, (rts ? "RTS: " : "DTR: ") + set.error().text);
        // Changed only after the line was really set: when a release fails, the status goes on
        // showing that the radio transmits.
        line_keyed_ = on;
        return success();
    }

private:
    // The core reports errors as an optional text, where an empty optional means success.
    static Result<> result_of(const std::optional<std::string>& error) {
        if (error) return Result<>::failure(ErrorCode::offline, *error);
        return success();
    }

    std::string name_;
    // Before the core, which reads and writes through it.
    OpenSerialPort port_;
    qv::SerialCat cat_;
    std::chrono::milliseconds operation_budget_;
    PttLine ptt_line_;
    // Keyed by RTS or DTR: the radio transmits whatever its own report says.
    bool line_keyed_ = false;
};

}  // namespace

Result<std::unique_ptr<RigBackend>> make_serial_rig(const CatConfig& config) {
    return make_serial_rig(config, open_serial_port);
}

Result<std::unique_ptr<RigBackend>> make_serial_rig(const CatConfig& config,
                                                    const SerialPortOpener& open_port) {
    using Made = Result<std::unique_ptr<RigBackend>>;
    const auto* kind = std::find_if(std::begin(kSerialKinds), std::end(kSerialKinds),
                                    [&](const SerialKind& row) { return row.kind == config.kind; });
    if (kind == std::end(kSerialKinds))
        return Made::failure(ErrorCode::invalid_argument, "unknown CAT type '" + config.kind + "'");

    // The trimmed name is used to open the port and to build the rig's name.
    const std::string port_name = std::string(qv::trim_ascii(config.serial_port));
    if (port_name.empty())
        return Made::failure(ErrorCode::invalid_argument,
                             "Choose the radio's serial (COM) port in Settings, Radio.");
    // Only the Icom dialect takes an address from the configuration; the others pass this zero on.
    std::uint8_t civ_address = 0;
    if (kind->dialect == qv::CatDialect::icom) {
        auto address = qv::parse_civ_address(config.civ_address);
        if (!address) {
            return Made::failure(
                ErrorCode::invalid_argument,
                "Enter the radio's CI-V address as two hex digits, for example 94 for an IC-7300.");
        }
        civ_address = *address;
    }

    // Brings any number into 300 to 921600, so 0 becomes 300; timing_for divides by the result.
    const std::uint32_t baud = std::clamp<std::uint32_t>(config.baud, 300, 921600);
    const auto& row = qv::cat_dialect_row(kind->dialect);
    // The stop bits come from the dialect's row, not from the user. The 500 ms become the stream's
    // limit for each wait while sending.
    auto opened = open_port(SerialSettings{port_name, baud, row.stop_bits, 500ms});
    if (auto* error = std::get_if<SerialOpenError>(&opened)) {
        const char* step = error->step == SerialOpenError::Step::open ? "cannot open " : "cannot share ";
        return Made::failure(ErrorCode::io, step + config.serial_port + ": " + error->system_error);
    }

    // Any text other than exactly "rts" or "dtr" selects the CAT command.
    const PttLine ptt_line = config.serial_ptt == "rts"   ? PttLine::rts
                             : config.serial_ptt == "dtr" ? PttLine::dtr
                                                          : PttLine::cat;
    auto rig = std::make_unique<SerialRig>(std::get<OpenSerialPort>(std::move(opened)), kind->dialect,
                                           civ_address, timing_for(baud), ptt_line);
    // When the probe fails, `rig` is destroyed on return, which closes the port again, so another
    // attempt can open it.
    if (auto probed = rig->probe(port_name); !probed.ok()) return probed.error();
    return Made(std::move(rig));
}

}  // namespace wyr::transmit
