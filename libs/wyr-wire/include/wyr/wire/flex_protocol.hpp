#pragma once
// The FlexRadio SmartSDR TCP API (port 4992) as lines: what the radio's version, handle, reply
// and status lines mean, the numbered command lines the program sends, and the texts made of
// them. The connection, its reader thread and the waiting for replies belong to the caller.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "wyr/wire/byte_stream.hpp"

namespace wyr::wire {

inline constexpr std::uint16_t kFlexApiPort = 4992;

// One slice (one of the radio's receivers, A, B, …) as the radio last reported it.
struct FlexSlice {
    std::uint8_t number = 0;
    std::string mode;  // after flex_mode_name
    std::uint64_t freq_hz = 0;
    bool tx = false;  // the radio's transmit slice
    bool in_use = false;
};

// The answer to one numbered command.
struct FlexReply {
    // 0 is success; nothing when the radio's code is not a hexadecimal number.
    std::optional<std::uint32_t> code;
    std::string message;
};

// What the radio has said on one connection, line by line.
class FlexRadioState {
public:
    // One line from the radio without its line break; lines that do not parse are ignored.
    void take_line(std::string_view line);

    // A command numbered `sequence` waits for its reply. Replies to any other number are dropped,
    // so a reply that comes after its command gave up is never kept.
    void expect_reply(std::uint32_t sequence);
    // The reply once it came, taken out; the command no longer waits then.
    std::optional<FlexReply> take_reply(std::uint32_t sequence);
    // The command gave up.
    void forget_reply(std::uint32_t sequence);

    const std::string& version() const { return version_; }
    const std::string& handle() const { return handle_; }
    const std::string& interlock_state() const { return interlock_state_; }
    // The interlock says the radio transmits, whatever the slices' tx flags say.
    bool transmitting() const;
    const std::map<std::uint8_t, FlexSlice>& slices() const { return slices_; }
    // The raw slice and interlock status texts, oldest first, at most 80.
    const std::deque<std::string>& recent_messages() const { return recent_messages_; }

private:
    void take_status(std::string_view status);
    void take_reply_line(std::string_view rest);

    std::string version_;
    std::string handle_;
    std::string interlock_state_;
    std::deque<std::string> recent_messages_;
    std::map<std::uint8_t, FlexSlice> slices_;
    std::map<std::uint32_t, FlexReply> replies_;
    std::set<std::uint32_t> awaited_;
};

// Reads the radio's lines off the stream, each without its line break. A line that is not UTF-8
// or is over 64 KiB ends the connection, as the radio never sends one.
class FlexLineReader {
public:
    explicit FlexLineReader(ByteStream& stream);
    // The next line; a time-out leaves a partial line for the next call.
    std::variant<std::string, StreamFailure> next_line(std::chrono::milliseconds timeout);

private:
    StreamReader reader_;
};

// "key=value" pieces separated by white space; pieces without "=" are skipped, the last of a
// repeated key wins.
std::map<std::string, std::string> parse_key_values(std::string_view text);

// The radio's mode name in upper case, with DIGU and DIGL shown as DATA-U and DATA-L.
std::string flex_mode_name(std::string_view mode);

// "C{sequence}|{command}" and its line feed.
std::string flex_command_line(std::uint32_t sequence, std::string_view command);

// Why `reply` refuses `command`; nothing when it is a success.
std::optional<std::string> flex_reply_error(std::string_view command, const FlexReply& reply);

// Hz as MHz with exactly six decimals, without rounding: 14074000 gives "14.074000".
std::string flex_mhz(std::uint64_t hz);

// "A" for slice 0, "B" for 1, …; "Z" from 25 on.
char flex_slice_letter(unsigned slice);

// The short (or, verbose, long) account of the slices and the interlock for the rig log.
std::string flex_diagnostics(const FlexRadioState& state, std::uint8_t slice, bool verbose);

}  // namespace wyr::wire
