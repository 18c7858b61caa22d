/*
 * Reads frequency, mode and transmit state from a radio over a serial port, and sets frequency,
 * digital mode and push-to-talk. A table row chosen by dialect decides the framing: binary frames
 * with addresses, text ending in a semicolon, or fixed-length binary commands. A public operation
 * first sets a deadline shared by its requests, then goes through the helper for its framing,
 * which writes with start_request and collects the answer byte by byte with read_byte. Errors
 * carry a cut-short mark, so that a read can tell a spent budget from a radio that does not know a
 * query. Two flags remember which optional queries went unanswered, and later calls leave those
 * out.
 */
#include "wyr/wire/serial_cat.hpp"

#include "wyr/wire/ascii_text.hpp"

#include <algorithm>
#include <thread>

namespace wyr::wire {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// These framing bytes lie above 0x99, the largest byte two BCD digits can make, so a frequency
// inside a frame cannot be mistaken for one of them.
constexpr char kPreamble = '\xFE';
constexpr char kEndOfFrame = '\xFD';
constexpr char kController = '\xE0';
constexpr char kCivOk = '\xFB';
constexpr char kCivNg = '\xFA';
constexpr std::size_t kMaxReply = 256;
// These two limits bound how many unrelated replies or frames a query skips before it gives up, so
// a chatty line cannot hold it until the deadline.
constexpr int kTextReplies = 8;
constexpr int kCivFrames = 12;

constexpr std::string_view kNoReply = "no reply from the radio (check the port, speed and CI-V address)";
constexpr std::string_view kNoTextReply = "no reply from the radio (check the port and speed)";
constexpr std::string_view kClosed = "the serial port closed";
constexpr std::string_view kGarbled = "garbled reply from the radio";
constexpr std::string_view kTryLines = "; try RTS or DTR for PTT instead";

// Codes in this table are raw byte values, while the text dialects below use the ASCII character
// from the reply: USB is 0x01 here and '2' there.
constexpr CatModeName kIcomModes[] = {{0x00, "LSB"},    {0x01, "USB"}, {0x02, "AM"},  {0x03, "CW"},
                                      {0x04, "RTTY"},   {0x05, "FM"},  {0x06, "WFM"}, {0x07, "CW-R"},
                                      {0x08, "RTTY-R"}, {0x17, "DV"}};
constexpr CatModeName kKenwoodModes[] = {{'1', "LSB"}, {'2', "USB"},  {'3', "CW"},   {'4', "FM"},
                                         {'5', "AM"},  {'6', "RTTY"}, {'7', "CW-R"}, {'9', "RTTY-R"}};
constexpr CatModeName kElecraftModes[] = {{'1', "LSB"}, {'2', "USB"},    {'3', "CW"},   {'4', "FM"},
                                          {'5', "AM"},  {'6', "DATA-U"}, {'7', "CW-R"}, {'9', "DATA-L"}};
constexpr CatModeName kYaesuModes[] = {{'1', "LSB"},    {'2', "USB"},     {'3', "CW"},   {'4', "FM"},
                                       {'5', "AM"},     {'6', "RTTY-L"},  {'7', "CW-R"}, {'8', "DATA-L"},
                                       {'9', "RTTY-U"}, {'A', "DATA-FM"}, {'B', "FM-N"}, {'C', "DATA-U"},
                                       {'D', "AM-N"},   {'E', "C4FM"}};
constexpr CatModeName kLegacyModes[] = {{0x00, "LSB"},  {0x01, "USB"},    {0x02, "CW"},
                                        {0x03, "CW-R"}, {0x04, "AM"},     {0x06, "FM"},
                                        {0x08, "FM"},   {0x0A, "DATA-U"}, {0x0C, "PKT"}};

// Rows must stay in the order of the CatDialect values, because cat_dialect_row uses the numeric
// value as the index. A new dialect needs its row at the matching place. The frequency limit must
// fit the digits the dialect can send: 999'999'999 goes with 9 digits, 99'999'999'999 with 11.
constexpr CatDialectRow kDialects[] = {
    {CatDialect::icom, CatFraming::civ, "Icom CI-V", 1, false, 9'999'999'999, 0, kIcomModes, "", "", "", true,
     true},
    {CatDialect::kenwood, CatFraming::text, "Kenwood CAT", 1, true, 99'999'999'999, 11, kKenwoodModes,
     "MD2;DA1;", "TX;", "RX;", false, false},
    {CatDialect::elecraft, CatFraming::text, "Elecraft CAT", 1, true, 99'999'999'999, 11, kElecraftModes,
     "MD6;DT0;", "TX;", "RX;", false, false},
    {CatDialect::yaesu, CatFraming::text, "Yaesu CAT", 1, false, 999'999'999, 9, kYaesuModes, "MD0C;", "TX1;",
     "TX0;", true, false},
    // Two stop bits: the FT-817 family needs them.
    {CatDialect::yaesu_legacy, CatFraming::legacy, "Yaesu CAT (FT-817/857/897)", 2, false, 999'999'999, 0,
     kLegacyModes, "", "", "", true, false},
};

// A reply as text for the user: bytes outside ASCII become U+FFFD, so an error text stays UTF-8.
std::string printable(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            text += c;
        } else {
            text += "\xEF\xBF\xBD";
        }
    }
    return text;
}

// Packs a value below 100 into one byte, a decimal digit per nibble: 42 gives 0x42. Callers reduce
// the value with % 100 first, since a larger one would spill out of the high nibble.
char bcd_byte(std::uint64_t two_digits) {
    return static_cast<char>(((two_digits / 10) << 4) | (two_digits % 10));
}

// The two decimal digits of a BCD byte; nothing for a nibble above 9.
std::optional<int> bcd_value(char byte) {
    int high = (static_cast<unsigned char>(byte) >> 4) & 0x0F;
    int low = static_cast<unsigned char>(byte) & 0x0F;
    if (high > 9 || low > 9) return std::nullopt;
    return high * 10 + low;
}

// Pads on the left and never cuts: 14074000 with 9 digits gives "014074000", and a value that is
// already long enough stays whole. The frequency limit is what keeps the field at its fixed width.
std::string zero_padded(std::uint64_t value, int digits) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
    return text;
}

std::string hex_byte(std::uint8_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace

// Indexes the static table without a range check, so the value must be one of the dialects listed
// there. The reference stays valid for the whole run.
const CatDialectRow& cat_dialect_row(CatDialect dialect) {
    return kDialects[static_cast<std::size_t>(dialect)];
}

// Accepts a hexadecimal address with or without the usual markers, so "94", "0x94" and "94h" all
// give 0x94. Text that does not parse, empty text included, gives nothing.
std::optional<std::uint8_t> parse_civ_address(std::string_view text) {
    text = trim_ascii(text);
    while (text.starts_with("0x")) text.remove_prefix(2);
    while (text.starts_with("0X")) text.remove_prefix(2);
    while (text.ends_with('h') || text.ends_with('H')) text.remove_suffix(1);
    auto value = parse_unsigned<std::uint64_t>(text, 16);
    // 0xE0 is the address this program uses for itself (kController). A radio with the same
    // address could not be told apart from our own echo.
    if (!value || *value < 0x01 || *value > 0xEF || *value == 0xE0) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

// The deadline starts as already reached, so a request sent before begin_operation fails as out of
// budget. Writes go straight to the port, while reads pass through the reader.
SerialCat::SerialCat(ByteStream& port, CatDialect dialect, std::uint8_t civ_address, SerialTiming timing)
    : row_(cat_dialect_row(dialect)),
      civ_address_(civ_address),
      timing_(timing),
      reader_(port),
      port_(port),
      deadline_(Clock::now()) {}

std::string SerialCat::rig_name() const {
    if (row_.framing == CatFraming::civ) {
        return std::string(row_.rig_name) + " (address " + hex_byte(civ_address_) + ")";
    }
    return std::string(row_.rig_name);
}

// Returns the first entry with this code. An unknown code gives "?" instead of an error, so a mode
// missing from the table does not spoil a reading.
std::string_view SerialCat::mode_name(std::uint8_t code) const {
    for (const auto& mode : row_.modes) {
        if (mode.code == code) return mode.name;
    }
    return "?";
}

// Starts a fresh time budget for everything the operation sends and reads. The public operations
// call it once at their start; calling it between the queries of one status read would let that
// read run past its budget.
void SerialCat::begin_operation() {
    deadline_ = Clock::now() + timing_.operation_budget;
}

namespace {

// How a port failure reads for the user.
std::string port_error_text(const StreamFailure& failure) {
    switch (failure.kind) {
        case StreamFailure::Kind::timeout:
            return std::string(kNoReply);
        case StreamFailure::Kind::closed:
            return std::string(kClosed);
        case StreamFailure::Kind::error:
            break;
    }
    return "serial port: " + failure.text;
}

}  // namespace

// Gate for outgoing bytes: checks the deadline, then the poll pass if one is set, and only then
// writes. The first two refusals are marked as cut short, which makes a status read stop at once.
// A failed write is not marked so, even when it timed out. No value means that the bytes were
// written, not that the radio accepted them.
std::optional<SerialCat::Error> SerialCat::start_request(std::string_view bytes) {
    if (Clock::now() >= deadline_) return Error{std::string(kNoReply), true, true};
    if (pass_ != nullptr) {
        if (auto stop = pass_->check()) return Error{std::move(stop->text), false, true};
    }
    if (auto failure = port_.write_all(bytes)) {
        return Error{port_error_text(*failure), failure->kind == StreamFailure::Kind::timeout, false};
    }
    return std::nullopt;
}

SerialCat::Outcome<char> SerialCat::read_byte() {
    const auto now = Clock::now();
    if (now >= deadline_) return Error{std::string(kNoReply), true, true};
    // Rounding up keeps a remainder of less than a millisecond from turning into a wait of zero.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
    // Remembers which limit is the shorter, because a timeout alone does not tell. With a 200 ms
    // byte gap and 50 ms of budget left, the wait is 50 ms and a timeout counts as cut short; with
    // 500 ms left it counts as silence from the radio.
    const bool cut_by_budget = left < timing_.byte_gap;
    auto got = reader_.read_exact(1, std::min(left, timing_.byte_gap));
    if (auto* failure = std::get_if<StreamFailure>(&got)) {
        const bool timed_out = failure->kind == StreamFailure::Kind::timeout;
        return Error{port_error_text(*failure), timed_out, timed_out && cut_by_budget};
    }
    return std::get<std::string>(got).front();
}

// Returns the bytes up to and including the terminator. Each byte gets its own gap timeout, and
// the operation's deadline limits the sum.
SerialCat::Outcome<SerialCat::Bytes> SerialCat::read_until_byte(char terminator) {
    Bytes reply;
    for (;;) {
        auto byte = read_byte();
        if (auto* error = std::get_if<Error>(&byte)) return *error;
        reply += std::get<char>(byte);
        if (reply.back() == terminator) return reply;
        // Stops a stream that never sends the terminator, as a wrong port speed may produce. The
        // terminator is tested first, so the error comes at byte 257 only if that byte does not
        // end the reply.
        if (reply.size() > kMaxReply) return Error{std::string(kGarbled)};
    }
}

// Sends a command and returns the first reply that starts with the prefix, without its semicolon.
// Callers may therefore skip the prefix by position: "FA014074000;" comes back as "FA014074000". A
// reply with another prefix uses up one of the allowed tries.
SerialCat::Outcome<std::string> SerialCat::text_query(std::string_view command, std::string_view prefix) {
    if (auto error = start_request(command)) return *error;
    // Stale replies, unsolicited reports and answers to earlier commands come first; skip them.
    for (int i = 0; i < kTextReplies; ++i) {
        auto reply = read_until_byte(';');
        if (auto* error = std::get_if<Error>(&reply)) return *error;
        std::string text = printable(trim_ascii(std::get<Bytes>(reply)));
        while (text.ends_with(';')) text.pop_back();
        if (text.starts_with(prefix)) return text;
    }
    return Error{std::string(kNoTextReply)};
}

// Sends one frame and returns the payload that follows the echoed command bytes. Reading the
// frequency from address 0x94 sends FE FE 94 E0 03 FD; the answer FE FE E0 94 03 00 40 07 14 00 FD
// yields the five bytes 00 40 07 14 00. A plain acknowledgement yields an empty payload, so
// callers that need data must check for that.
SerialCat::Outcome<SerialCat::Bytes> SerialCat::civ_command(std::string_view command, std::string_view data) {
    Bytes frame{kPreamble, kPreamble, static_cast<char>(civ_address_), kController};
    frame.append(command).append(data) += kEndOfFrame;
    if (auto error = start_request(frame)) return *error;
    for (int i = 0; i < kCivFrames; ++i) {
        auto got = read_until_byte(kEndOfFrame);
        if (auto* error = std::get_if<Error>(&got)) return *error;
        Bytes reply = std::get<Bytes>(got);
        // With the preamble bytes gone, however many there were, the destination is at index 0,
        // the sender at 1 and the body starts at 2.
        std::erase(reply, kPreamble);
        // A bus echoes our own frame and carries other stations: only frames to us from the radio count.
        if (reply.size() <= 3 || reply[0] != kController || reply[1] != static_cast<char>(civ_address_)) {
            continue;
        }
        if (reply.size() == 4 && reply[2] == kCivOk) return Bytes{};
        if (reply.size() == 4 && reply[2] == kCivNg) return Error{"the radio refused the command"};
        // Leaves out the two addresses in front and the end byte behind, three bytes in all. The
        // size check above guarantees at least one byte of body.
        std::string_view body = std::string_view(reply).substr(2, reply.size() - 3);
        // A frame from the radio about some other command falls through here and the loop waits
        // for the next one.
        if (body.starts_with(command)) return Bytes(body.substr(command.size()));
    }
    return Error{std::string(kNoReply)};
}

// Sends the parameters followed by the opcode, then reads exactly reply_length bytes. These
// replies have no terminator, so the length must match what the opcode answers: too small a number
// would leave bytes behind for the next command to read as its own. On success the reply has that
// exact length, and callers index it without checking.
SerialCat::Outcome<SerialCat::Bytes> SerialCat::legacy_command(std::string_view params, char opcode,
                                                               std::size_t reply_length) {
    Bytes command(params);
    command += opcode;
    if (auto error = start_request(command)) return *error;
    Bytes reply;
    while (reply.size() < reply_length) {
        auto byte = read_byte();
        if (auto* error = std::get_if<Error>(&byte)) return *error;
        reply += std::get<char>(byte);
    }
    // The radio needs a moment to digest a command it does not answer before the next.
    if (reply_length == 0) std::this_thread::sleep_for(60ms);
    return reply;
}

// Runs the status read that fits the dialect and reduces a failure to its text. The marks on the
// error serve only the code in here.
std::variant<SerialReading, std::string> SerialCat::read_status(const PollPass& pass) {
    begin_operation();
    // start_request consults this pointer before each write. It is cleared after the read, because
    // the set operations use the same function and must not be stopped by a pass that is over.
    pass_ = &pass;
    Outcome<SerialReading> reading = Error{};
    switch (row_.framing) {
        case CatFraming::civ:
            reading = civ_read_status();
            break;
        case CatFraming::text:
            reading = row_.status_in_one_reply ? if_read_status() : yaesu_read_status();
            break;
        case CatFraming::legacy:
            reading = legacy_read_status();
            break;
    }
    pass_ = nullptr;
    if (auto* error = std::get_if<Error>(&reading)) return std::move(error->text);
    return std::get<SerialReading>(std::move(reading));
}

namespace {

// The explicit length is needed: built from the literal alone, the view would end at the first
// zero byte and be empty. The four bytes fill the parameter part of commands that take none.
constexpr std::string_view kZeros("\0\0\0\0", 4);

}  // namespace

// The optional queries below answer nothing, without failing the read, when the radio gives no
// usable reply; only a spent budget ends the read, as it says nothing about the radio.
SerialCat::Outcome<SerialReading> SerialCat::civ_read_status() {
    // Only the frequency is required here. Mode, data mode and transmit state are left at their
    // defaults when their query fails without being cut short.
    SerialReading reading;
    auto frequency = civ_command("\x03", "");
    if (auto* error = std::get_if<Error>(&frequency)) return *error;
    const Bytes& digits = std::get<Bytes>(frequency);
    // The loop below reads five bytes by index; further bytes are ignored.
    if (digits.size() < 5) return Error{"short frequency reply from the radio"};
    // The least significant pair comes first, so the weight grows by 100 per byte. For 00 40 07 14
    // 00 the sum is 40 * 100 + 7 * 10,000 + 14 * 1,000,000 = 14,074,000 Hz.
    std::uint64_t weight = 1;
    for (int i = 0; i < 5; ++i, weight *= 100) {
        auto pair = bcd_value(digits[i]);
        if (!pair) return Error{std::string(kGarbled)};
        reading.freq_hz += static_cast<std::uint64_t>(*pair) * weight;
    }

    std::optional<std::uint8_t> mode_code;
    auto mode = civ_command("\x04", "");
    if (auto* error = std::get_if<Error>(&mode); error && error->cut_short) return *error;
    if (auto* payload = std::get_if<Bytes>(&mode); payload && !payload->empty()) {
        mode_code = static_cast<std::uint8_t>(payload->front());
    }

    bool data_mode = false;
    if (row_.has_data_query && data_query_ok_) {
        auto data = civ_command("\x1A\x06", "");
        if (auto* error = std::get_if<Error>(&data); error && error->cut_short) return *error;
        auto* payload = std::get_if<Bytes>(&data);
        if (payload && !payload->empty()) {
            data_mode = payload->front() != 0;
        } else {
            // One unanswered, refused or empty reply switches this query off for later reads by
            // this object, which saves waiting for the timeout at each poll. A cut-short error has
            // already returned above and does not count.
            data_query_ok_ = false;
        }
    }

    if (row_.has_tx_query && tx_query_ok_) {
        // The second command byte is zero, so the length has to be given, or the view would end
        // after the first byte.
        auto tx = civ_command(std::string_view("\x1C\x00", 2), "");
        if (auto* error = std::get_if<Error>(&tx); error && error->cut_short) return *error;
        auto* payload = std::get_if<Bytes>(&tx);
        if (payload && !payload->empty()) {
            reading.transmitting = payload->front() == 1;
        } else {
            tx_query_ok_ = false;
        }
    }

    if (mode_code) {
        // The data flag changes the name only for the two sideband codes. With the flag set, 0x01
        // reads as "DATA-U", while 0x05 stays "FM".
        if (data_mode && *mode_code <= 0x01) {
            reading.mode = *mode_code == 0x00 ? "DATA-L" : "DATA-U";
        } else {
            reading.mode = mode_name(*mode_code);
        }
    }
    return reading;
}

// Takes all three values from one reply by fixed position: the frequency in the 11 characters
// after "IF", the transmit flag at index 28 and the mode character at index 29. One exchange means
// the values belong to the same moment.
SerialCat::Outcome<SerialReading> SerialCat::if_read_status() {
    auto got = text_query("IF;", "IF");
    if (auto* error = std::get_if<Error>(&got)) return *error;
    const std::string& reply = std::get<std::string>(got);
    // Index 29 is the last one read, so 30 characters are the least that will do.
    if (reply.size() < 30) return Error{"unexpected reply to IF: " + reply};
    auto frequency = parse_unsigned<std::uint64_t>(trim_ascii(std::string_view(reply).substr(2, 11)));
    if (!frequency) return Error{"bad frequency in reply: " + reply};
    SerialReading reading;
    reading.freq_hz = *frequency;
    reading.transmitting = reply[28] == '1';
    reading.mode = mode_name(static_cast<std::uint8_t>(reply[29]));
    return reading;
}

// Uses up to three queries. The frequency must arrive and parse; a missing mode leaves the name at
// its default, and a missing transmit state is taken as a query the radio lacks.
SerialCat::Outcome<SerialReading> SerialCat::yaesu_read_status() {
    auto got = text_query("FA;", "FA");
    if (auto* error = std::get_if<Error>(&got)) return *error;
    const std::string& reply = std::get<std::string>(got);
    auto frequency = parse_unsigned<std::uint64_t>(trim_ascii(std::string_view(reply).substr(2)));
    if (!frequency) return Error{"bad frequency in reply: " + reply};
    SerialReading reading;
    reading.freq_hz = *frequency;

    auto mode = text_query("MD0;", "MD0");
    if (auto* error = std::get_if<Error>(&mode); error && error->cut_short) return *error;
    // The mode character follows the three of the prefix: "MD02" has '2' at index 3, which reads
    // as "USB".
    if (auto* text = std::get_if<std::string>(&mode); text && text->size() >= 4) {
        reading.mode = mode_name(static_cast<std::uint8_t>((*text)[3]));
    }

    if (row_.has_tx_query && tx_query_ok_) {
        auto tx = text_query("TX;", "TX");
        if (auto* error = std::get_if<Error>(&tx)) {
            if (error->cut_short) return *error;
            tx_query_ok_ = false;
        } else {
            const auto& text = std::get<std::string>(tx);
            // A third character other than '0' counts as transmitting, so both "TX1" and "TX2" do.
            // A reply without that character counts as receiving.
            reading.transmitting = text.size() >= 3 && text[2] != '0';
        }
    }
    return reading;
}

// One command brings frequency and mode in five bytes. For 01 40 74 00 01 the four BCD bytes build
// 1,407,400, times 10 is 14,074,000 Hz, and the last byte 0x01 is "USB".
SerialCat::Outcome<SerialReading> SerialCat::legacy_read_status() {
    auto got = legacy_command(kZeros, '\x03', 5);
    if (auto* error = std::get_if<Error>(&got)) return *error;
    const Bytes& reply = std::get<Bytes>(got);
    SerialReading reading;
    // Eight BCD digits, most significant first, in units of 10 Hz.
    std::uint64_t tens_of_hz = 0;
    for (int i = 0; i < 4; ++i) {
        auto pair = bcd_value(reply[i]);
        if (!pair) return Error{std::string(kGarbled)};
        tens_of_hz = tens_of_hz * 100 + static_cast<std::uint64_t>(*pair);
    }
    reading.freq_hz = tens_of_hz * 10;
    reading.mode = mode_name(static_cast<std::uint8_t>(reply[4]));

    if (row_.has_tx_query && tx_query_ok_) {
        auto tx = legacy_command(kZeros, '\xF7', 1);
        if (auto* error = std::get_if<Error>(&tx)) {
            if (error->cut_short) return *error;
            tx_query_ok_ = false;
        } else {
            // Bit 7 is clear while the radio transmits.
            reading.transmitting = (static_cast<unsigned char>(std::get<Bytes>(tx).front()) & 0x80) == 0;
        }
    }
    return reading;
}

std::optional<std::string> SerialCat::set_freq(std::uint64_t hz) {
    begin_operation();
    if (auto error = set_freq_now(hz)) return std::move(error->text);
    return std::nullopt;
}

// Encodes the frequency for the framing and sends it under the deadline its caller has started.
// The binary framing with addresses waits for the radio's answer; the other two report success
// once the bytes are written.
std::optional<SerialCat::Error> SerialCat::set_freq_now(std::uint64_t hz) {
    // The encodings below have a fixed number of digits. Without this limit, too high a frequency
    // would lose its leading digits and tune the radio somewhere else.
    if (hz > row_.max_freq_hz) {
        return Error{"cannot tune to " + std::to_string(hz) + " Hz: the radio's CAT commands reach at most " +
                     std::to_string(row_.max_freq_hz) + " Hz"};
    }
    switch (row_.framing) {
        case CatFraming::civ: {
            // Ten BCD digits, least significant byte first, as the radio reports them.
            Bytes digits;
            // The loop counts bytes, not remaining digits, so small values are filled up with
            // zeros: 14,074,000 gives 00 40 07 14 00.
            for (std::uint64_t rest = hz; digits.size() < 5; rest /= 100) digits += bcd_byte(rest % 100);
            auto done = civ_command("\x05", digits);
            if (auto* error = std::get_if<Error>(&done)) return *error;
            return std::nullopt;
        }
        case CatFraming::text:
            return start_request("FA" + zero_padded(hz, row_.freq_digits) + ";");
        case CatFraming::legacy: {
            // The command works in steps of 10 Hz, so the last digit is dropped: 14,074,005 is
            // sent as 14,074,000, in the bytes 01 40 74 00.
            const std::uint64_t tens = hz / 10;
            const Bytes params{bcd_byte(tens / 1'000'000 % 100), bcd_byte(tens / 10'000 % 100),
                               bcd_byte(tens / 100 % 100), bcd_byte(tens % 100)};
            auto done = legacy_command(params, '\x01', 0);
            if (auto* error = std::get_if<Error>(&done)) return *error;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> SerialCat::set_mode_digital() {
    begin_operation();
    switch (row_.framing) {
        case CatFraming::civ: {
            // USB with filter 1, then data mode 1 with filter 1 where the radio knows data modes.
            auto usb = civ_command("\x06", "\x01\x01");
            if (auto* error = std::get_if<Error>(&usb)) return std::move(error->text);
            // The answer is ignored on purpose: a radio that refuses data mode is still in USB,
            // and the call succeeds. The query flag is only read here; status reads are what clear
            // it.
            if (row_.has_data_query && data_query_ok_) (void)civ_command("\x1A\x06", "\x01\x01");
            return std::nullopt;
        }
        case CatFraming::text:
            // The row's command may hold several commands in one string, such as "MD2;DA1;", sent
            // in a single write. No answer is awaited.
            if (auto error = start_request(row_.digital_mode_command)) return std::move(error->text);
            return std::nullopt;
        case CatFraming::legacy: {
            auto done = legacy_command(std::string_view("\x0A\0\0\0", 4), '\x07', 0);
            if (auto* error = std::get_if<Error>(&done)) return std::move(error->text);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Switches transmission on or off and returns nothing on success, or an error text. The text
// framing reports only that the command was written; the two binary framings look for a
// confirmation and add a hint about other ways to key when it does not come.
std::optional<std::string> SerialCat::set_ptt(bool on) {
    begin_operation();
    switch (row_.framing) {
        case CatFraming::civ: {
            auto done = civ_command(std::string_view("\x1C\x00", 2),
                                    on ? std::string_view("\x01", 1) : std::string_view("\x00", 1));
            if (auto* error = std::get_if<Error>(&done)) return error->text + std::string(kTryLines);
            return std::nullopt;
        }
        case CatFraming::text:
            if (auto error = start_request(on ? row_.ptt_on_command : row_.ptt_off_command)) {
                return std::move(error->text);
            }
            return std::nullopt;
        case CatFraming::legacy:
            if (auto error = legacy_set_ptt(on)) return std::move(error->text);
            return std::nullopt;
    }
    return std::nullopt;
}

// The radio answers a keying command with one byte when it took it. When that byte does not
// come, the transmit-state query decides; without a verdict the keying is not reported as done.
std::optional<SerialCat::Error> SerialCat::legacy_set_ptt(bool on) {
    auto answered = legacy_command(kZeros, on ? '\x08' : '\x88', 1);
    // The arrival of a byte is enough; its value is not looked at.
    if (std::holds_alternative<Bytes>(answered)) return std::nullopt;
    const Error& error = std::get<Error>(answered);
    // Only silence from the radio is worth a second question. After a port failure or a spent
    // budget the query would fail as well, so the first error is returned as it is.
    if (!error.timed_out || error.cut_short) return error;
    if (row_.has_tx_query && tx_query_ok_) {
        auto tx = legacy_command(kZeros, '\xF7', 1);
        if (auto* state = std::get_if<Bytes>(&tx)) {
            const bool transmitting = (static_cast<unsigned char>(state->front()) & 0x80) == 0;
            // The state must match the request in both directions: 0x00 confirms switching on,
            // 0x80 confirms switching off. A mismatch ends in the error below.
            if (transmitting == on) return std::nullopt;
        } else if (!std::get<Error>(tx).cut_short) {
            tx_query_ok_ = false;
        }
    }
    return Error{"the radio did not confirm push-to-talk" + std::string(kTryLines)};
}

}  // namespace wyr::wire
