#pragma once
// The CAT protocols of radios on a serial port: Icom CI-V frames, the Kenwood and Elecraft text
// commands, the Yaesu text commands and the older five-byte Yaesu protocol of the
// FT-817/857/897. One core speaks them all; what differs between dialects is a row of data.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "wyr/wire/byte_stream.hpp"
#include "wyr/wire/rig_protocol.hpp"

namespace wyr::wire {

enum class CatDialect : std::uint8_t { icom, kenwood, elecraft, yaesu, yaesu_legacy };

// How a dialect's bytes are framed on the wire.
enum class CatFraming : std::uint8_t {
    civ,     // FE FE to from body FD, on a bus that may echo and carry other stations
    text,    // ASCII commands ending in ";"
    legacy,  // five bytes out (four parameters and an opcode), a fixed count back
};

// One mode code of a reply and the name shown for it.
struct CatModeName {
    std::uint8_t code;
    std::string_view name;
};

// What one dialect is, as data.
struct CatDialectRow {
    CatDialect dialect;
    CatFraming framing;
    std::string_view rig_name;
    // The FT-817 family wants two stop bits; every other radio one.
    int stop_bits;
    // Text dialects: one IF reply carries frequency, mode and transmit state; otherwise
    // frequency, mode and transmit state are three queries.
    bool status_in_one_reply;
    // The largest frequency the dialect's set-frequency command can carry, so a frequency is
    // refused rather than cut to fit.
    std::uint64_t max_freq_hz;
    // Text dialects: the digits of "FA" in the set-frequency command.
    int freq_digits;
    std::span<const CatModeName> modes;
    std::string_view digital_mode_command;
    std::string_view ptt_on_command;
    std::string_view ptt_off_command;
    // The radio may lack these queries; each is given up at its first failure.
    bool has_tx_query;
    bool has_data_query;
};

const CatDialectRow& cat_dialect_row(CatDialect dialect);

// The radio as one read finds it.
struct SerialReading {
    std::string mode;
    std::uint64_t freq_hz = 0;
    bool transmitting = false;
};

// The time-outs of one port: `byte_gap` for each byte that does not come (and each write);
// `operation_budget` for a whole operation however chatty the bus, so a poll never holds the
// radio long.
struct SerialTiming {
    std::chrono::milliseconds byte_gap{500};
    std::chrono::milliseconds operation_budget{2000};
};

// A CI-V address typed by the user: "94", "0x94", "94h". Nothing for an address no radio can
// have (0, E0 the controller's own, F0 and above).
std::optional<std::uint8_t> parse_civ_address(std::string_view text);

// Every operation runs on the caller's thread and blocks until the radio answered or the port
// timed out; an error is one English sentence for the user. Nothing means success.
class SerialCat {
public:
    SerialCat(ByteStream& port, CatDialect dialect, std::uint8_t civ_address, SerialTiming timing = {});

    // `pass` is asked before each request of the read, so a waiting push-to-talk command cuts in
    // between two of them (never in the middle of a reply); a read that gave way fails with
    // kPollYieldedText and keeps the optional queries for the next read.
    std::variant<SerialReading, std::string> read_status(const PollPass& pass);
    std::optional<std::string> set_freq(std::uint64_t hz);
    // Puts the radio in its data (USB digital) mode.
    std::optional<std::string> set_mode_digital();
    std::optional<std::string> set_ptt(bool on);
    // "Kenwood CAT", "Icom CI-V (address 94)", …
    std::string rig_name() const;

private:
    using Bytes = std::string;
    struct Error {
        std::string text;
        // Nothing came in time: a radio that lacks a query looks so.
        bool timed_out = false;
        // The operation's budget ran out, or the read gave way: no verdict on the query that was
        // cut short.
        bool cut_short = false;
    };
    template <class T>
    using Outcome = std::variant<T, Error>;

    // Each public operation starts its budget here.
    void begin_operation();

    // Every request of an operation starts here, so the operation's budget holds across them.
    std::optional<Error> start_request(std::string_view bytes);
    Outcome<char> read_byte();
    Outcome<Bytes> read_until_byte(char terminator);
    Outcome<std::string> text_query(std::string_view command, std::string_view prefix);
    Outcome<Bytes> civ_command(std::string_view command, std::string_view data);
    Outcome<Bytes> legacy_command(std::string_view params, char opcode, std::size_t reply_length);

    Outcome<SerialReading> civ_read_status();
    Outcome<SerialReading> if_read_status();
    Outcome<SerialReading> yaesu_read_status();
    Outcome<SerialReading> legacy_read_status();
    std::optional<Error> legacy_set_ptt(bool on);
    std::optional<Error> set_freq_now(std::uint64_t hz);

    std::string_view mode_name(std::uint8_t code) const;

    const CatDialectRow& row_;
    std::uint8_t civ_address_;
    SerialTiming timing_;
    StreamReader reader_;
    ByteStream& port_;
    std::chrono::steady_clock::time_point deadline_;
    // The pass of the status read in progress; none during a command.
    const PollPass* pass_ = nullptr;
    bool tx_query_ok_ = true;
    bool data_query_ok_ = true;
};

}  // namespace wyr::wire
