/*
 * Encodes and parses WSJT-X's UDP messages, laid out as Qt's data stream does: big-endian numbers,
 * and texts led by a 32-bit byte count. Each encoder starts from wsjtx_header and appends its
 * fields in wire order. The parsers run one WsjtxCursor over the datagram, first through
 * read_header and then through the fields the type calls for. parse_wsjtx_message takes what the
 * program reports, parse_wsjtx_reply what is sent back to it. A required field that is cut short
 * rejects the message, while late fields may be absent and bytes after the known ones are ignored.
 */
#include "wyr/wire/wsjtx_protocol.hpp"

#include <bit>

namespace wyr::wire {
namespace {

// This length marks a null text as opposed to an empty one; reading gives an empty text for both.
constexpr std::uint32_t kNullText = 0xFFFFFFFF;
constexpr std::int64_t kMsPerDay = 86'400'000;
// The Julian day number of 1970-01-01.
constexpr std::int64_t kUnixEpochJulianDay = 2'440'588;
constexpr std::uint8_t kTimeSpecUtc = 1;
constexpr std::uint8_t kTimeSpecOffset = 2;
constexpr std::uint8_t kTimeSpecZone = 3;
constexpr std::size_t kHeaderFixedBytes = 12;
// Decode: new, time, snr, dt and df before the mode; Reply: the same without "new".
constexpr std::size_t kDecodeFixedBytes = 21;
constexpr std::size_t kReplyFixedBytes = 20;
// Status: the three flags and the two audio offsets.
constexpr std::size_t kStatusFlagsBytes = 11;

// Writes the highest byte first, and the argument's type sets the width: a 32-bit 20 goes out as
// 00 00 00 14. Changing the type of a struct field therefore changes the message. Negative values
// go out in two's complement.
template <class T>
void put(WsjtxBytes& out, T value) {
    using U = std::make_unsigned_t<T>;
    const auto bits = static_cast<U>(value);
    for (int shift = 8 * (static_cast<int>(sizeof(U)) - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void put_bool(WsjtxBytes& out, bool value) {
    out.push_back(value ? 1 : 0);
}

void put_f64(WsjtxBytes& out, double value) {
    put(out, std::bit_cast<std::uint64_t>(value));
}

// Bytes of a text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::span<const std::uint8_t> bytes) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        std::size_t length = 0;
        // Bounds for the second byte. They tighten for four lead bytes: E0 and F0 shut out
        // overlong forms, ED the surrogates and F4 codes above U+10FFFF.
        std::uint8_t low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        // A stray continuation byte, C0, C1 or F5 and up cannot start a character; each is
        // replaced alone.
        if (length == 0) {
            out += kReplacement;
            ++i;
            continue;
        }
        // A sequence broken off after k good bytes is one replacement, and reading goes on at
        // the byte that broke it.
        std::size_t good = 1;
        // E2 82 41 stops at good = 2: one replacement is written and the 41 is read next as the
        // letter A. Running out of bytes ends the same way.
        while (good < length && i + good < bytes.size()) {
            const std::uint8_t next = bytes[i + good];
            const std::uint8_t lo = good == 1 ? low : 0x80;
            const std::uint8_t hi = good == 1 ? high : 0xBF;
            if (next < lo || next > hi) break;
            ++good;
        }
        if (good == length) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
        } else {
            out += kReplacement;
        }
        i += good;
    }
    return out;
}

struct Header {
    std::uint32_t type = 0;
    std::string id;
};

// Magic, at least 16 bytes, the type and the id; the schema is not looked at.
std::optional<Header> read_header(WsjtxCursor& cursor, std::size_t size) {
    // Three 4-byte numbers and the id's length make 16, so the reads of schema and type below
    // cannot come up empty.
    if (size < 16) return std::nullopt;
    if (cursor.u32() != kWsjtxMagic) return std::nullopt;
    cursor.u32();
    Header header;
    header.type = *cursor.u32();
    auto id = read_qstring(cursor);
    if (!id) return std::nullopt;
    header.id = std::move(*id);
    return header;
}

std::optional<WsjtxStatus> read_status(WsjtxCursor& c) {
    WsjtxStatus s;
    const auto dial = c.u64();
    auto mode = read_qstring(c);
    auto dx_call = read_qstring(c);
    auto report = read_qstring(c);
    auto tx_mode = read_qstring(c);
    // Reads after a failed one may start at the wrong place, which does not matter because one
    // failure throws them all away. The size test covers the three flags and two offsets
    // dereferenced below: 3 + 8 = 11 bytes.
    if (!dial || !mode || !dx_call || !report || !tx_mode || c.remaining() < kStatusFlagsBytes)
        return std::nullopt;
    s.dial_hz = *dial;
    s.mode = std::move(*mode);
    s.dx_call = std::move(*dx_call);
    s.report = std::move(*report);
    s.tx_mode = std::move(*tx_mode);
    s.tx_enabled = *c.u8() != 0;
    s.transmitting = *c.u8() != 0;
    s.decoding = *c.u8() != 0;
    s.rx_df = *c.u32();
    s.tx_df = *c.u32();
    auto de_call = read_qstring(c);
    if (!de_call) return std::nullopt;
    auto de_grid = read_qstring(c);
    if (!de_grid) return std::nullopt;
    auto dx_grid = read_qstring(c);
    if (!dx_grid) return std::nullopt;
    s.de_call = std::move(*de_call);
    s.de_grid = std::move(*de_grid);
    s.dx_grid = std::move(*dx_grid);
    // The tail grew over the protocol's versions: each field is read only when present.
    c.skip(1);        // watchdog
    // Read to move past it; the sub-mode, like the watchdog, fast mode and configuration name, is
    // not stored in the result.
    read_qstring(c);  // sub-mode
    // Each test sits inside the one before, so a field is looked for only if the one ahead of it
    // was there. Without a period, tr_period keeps its default.
    if (c.remaining() >= 1) {
        c.skip(1);  // fast mode
        if (c.remaining() >= 1) {
            c.skip(1);  // special operation
            if (c.remaining() >= 4) {
                c.skip(4);  // frequency tolerance
                if (c.remaining() >= 4) s.tr_period = *c.u32();
            }
        }
    }
    read_qstring(c);  // configuration name
    s.tx_message = read_qstring(c).value_or("");
    return s;
}

std::optional<WsjtxDecode> read_decode(WsjtxCursor& c) {
    // 1 + 4 + 4 + 8 + 4 bytes, so none of the five number reads below can fail.
    if (c.remaining() < kDecodeFixedBytes) return std::nullopt;
    WsjtxDecode d;
    d.is_new = *c.u8() != 0;
    d.time_ms = *c.u32();
    d.snr = *c.i32();
    d.dt = *c.f64();
    d.df = *c.u32();
    auto mode = read_qstring(c);
    if (!mode) return std::nullopt;
    auto message = read_qstring(c);
    if (!message) return std::nullopt;
    d.mode = std::move(*mode);
    d.message = std::move(*message);
    // A decode that ends before this flag counts as not low in confidence. The off-air byte that
    // encode_decode adds after it is not read.
    d.low_confidence = c.boolean_or(false);
    return d;
}

std::optional<WsjtxQsoLogged> read_qso_logged(WsjtxCursor& c) {
    WsjtxQsoLogged q;
    const auto time_off = read_qdatetime(c);
    if (!time_off) return std::nullopt;
    q.time_off_ms = *time_off;
    auto call = read_qstring(c);
    // Each read runs only if the one before worked, so testing dial covers call and grid too.
    auto grid = call ? read_qstring(c) : std::nullopt;
    const auto dial = grid ? c.u64() : std::nullopt;
    if (!dial) return std::nullopt;
    // The order here is the wire order; the null entry holds the place of a text that must be read
    // but is dropped.
    std::string* texts[] = {&q.mode, &q.rst_sent, &q.rst_rcvd, nullptr, &q.comments, &q.name};
    for (std::string* field : texts) {
        auto text = read_qstring(c);
        if (!text) return std::nullopt;
        if (field != nullptr) *field = std::move(*text);  // Tx power is not kept
    }
    q.call = std::move(*call);
    q.grid = std::move(*grid);
    q.dial_hz = *dial;
    // A record that ends early is still kept: a missing start time becomes the end time, and a
    // missing own call and grid become empty.
    q.time_on_ms = read_qdatetime(c).value_or(q.time_off_ms);
    read_qstring(c);  // operator call
    q.my_call = read_qstring(c).value_or("");
    q.my_grid = read_qstring(c).value_or("");
    return q;
}

}  // namespace

template <class T>
std::optional<T> WsjtxCursor::big_endian() {
    // Too few bytes leave the position where it was, so a failed number read consumes nothing.
    if (remaining() < sizeof(T)) return std::nullopt;
    std::make_unsigned_t<T> value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = static_cast<decltype(value)>((value << 8) | bytes_[at_ + i]);
    at_ += sizeof(T);
    return static_cast<T>(value);
}

std::optional<std::uint8_t> WsjtxCursor::u8() {
    return big_endian<std::uint8_t>();
}
std::optional<std::uint32_t> WsjtxCursor::u32() {
    return big_endian<std::uint32_t>();
}
std::optional<std::int32_t> WsjtxCursor::i32() {
    return big_endian<std::int32_t>();
}
std::optional<std::uint64_t> WsjtxCursor::u64() {
    return big_endian<std::uint64_t>();
}
std::optional<std::int64_t> WsjtxCursor::i64() {
    return big_endian<std::int64_t>();
}
std::optional<double> WsjtxCursor::f64() {
    const auto bits = u64();
    if (!bits) return std::nullopt;
    return std::bit_cast<double>(*bits);
}
// Does no check of its own: the caller must make sure n bytes remain, as read_qstring does.
std::span<const std::uint8_t> WsjtxCursor::take(std::size_t n) {
    const auto taken = bytes_.subspan(at_, n);
    at_ += n;
    return taken;
}
bool WsjtxCursor::boolean_or(bool fallback) {
    const auto byte = u8();
    return byte ? *byte != 0 : fallback;
}

// The length counts bytes, not characters: FT8 becomes 00 00 00 03 46 54 38. An empty text is sent
// with length 0, not with the null marker.
void write_qstring(WsjtxBytes& out, std::string_view text) {
    put(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

void write_qdatetime(WsjtxBytes& out, std::int64_t unix_ms) {
    std::int64_t day = unix_ms / kMsPerDay;
    std::int64_t ms = unix_ms % kMsPerDay;
    // Division rounds toward zero, so times before 1970 need a step back: -1 ms gives day 0 and ms
    // -1, which become day -1 and ms 86399999.
    if (ms < 0) {
        ms += kMsPerDay;
        --day;
    }
    // The day goes out as 8 bytes, the time of day as 4 and the spec as 1; the types given to put
    // decide that, and read_qdatetime counts on it.
    put(out, day + kUnixEpochJulianDay);
    put(out, static_cast<std::uint32_t>(ms));
    out.push_back(kTimeSpecUtc);
}

std::optional<std::string> read_qstring(WsjtxCursor& cursor) {
    const auto length = cursor.u32();
    if (!length) return std::nullopt;
    if (*length == kNullText) return std::string();
    // A length from the network must be tested before take, which would otherwise reach past the
    // datagram.
    if (*length > cursor.remaining()) return std::nullopt;
    return valid_utf8(cursor.take(*length));
}

std::optional<std::int64_t> read_qdatetime(WsjtxCursor& cursor) {
    const auto day = cursor.i64();
    const auto ms = day ? cursor.u32() : std::nullopt;
    const auto spec = ms ? cursor.u8() : std::nullopt;
    if (!spec) return std::nullopt;
    // Wrapping arithmetic: a foreign day number far out of range must not be undefined.
    const std::int64_t t =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(*day) * kMsPerDay + *ms -
                                  static_cast<std::uint64_t>(kUnixEpochJulianDay * kMsPerDay));
    // The time read so far is local to the sender; 12:00 with an offset of 3600 s is 11:00 UTC.
    if (*spec == kTimeSpecOffset) {
        const auto offset_s = cursor.i32();
        if (!offset_s) return std::nullopt;
        return t - static_cast<std::int64_t>(*offset_s) * 1000;
    }
    // The zone's name is read so that the cursor stands at the next field.
    if (*spec == kTimeSpecZone && !read_qstring(cursor)) return std::nullopt;
    return t;
}

WsjtxBytes wsjtx_header(WsjtxType type, std::string_view id) {
    WsjtxBytes out;
    out.reserve(kHeaderFixedBytes + 4 + id.size());
    put(out, kWsjtxMagic);
    put(out, kWsjtxSchema);
    put(out, static_cast<std::uint32_t>(type));
    write_qstring(out, id);
    return out;
}

WsjtxBytes encode_heartbeat(std::string_view id, std::string_view version, std::string_view revision) {
    WsjtxBytes out = wsjtx_header(WsjtxType::heartbeat, id);
    // Announces the highest schema understood, apart from the schema number in the header.
    put(out, kWsjtxSchema);
    write_qstring(out, version);
    write_qstring(out, revision);
    return out;
}

// The order must stay in step with read_status, which finds fields by position alone. The whole
// optional tail is written, so the reader's size tests for it pass.
WsjtxBytes encode_status(std::string_view id, const WsjtxStatus& s) {
    WsjtxBytes out = wsjtx_header(WsjtxType::status, id);
    put(out, s.dial_hz);
    write_qstring(out, s.mode);
    write_qstring(out, s.dx_call);
    write_qstring(out, s.report);
    write_qstring(out, s.tx_mode);
    put_bool(out, s.tx_enabled);
    put_bool(out, s.transmitting);
    put_bool(out, s.decoding);
    put(out, s.rx_df);
    put(out, s.tx_df);
    write_qstring(out, s.de_call);
    write_qstring(out, s.de_grid);
    write_qstring(out, s.dx_grid);
    put_bool(out, s.tx_watchdog);
    write_qstring(out, s.sub_mode);
    put_bool(out, s.fast_mode);
    out.push_back(0);             // special operation mode
    put<std::uint32_t>(out, 20);  // frequency tolerance, Hz
    put(out, s.tr_period);
    write_qstring(out, s.config_name);
    write_qstring(out, s.tx_message);
    return out;
}

WsjtxBytes encode_decode(std::string_view id, const WsjtxDecode& d) {
    WsjtxBytes out = wsjtx_header(WsjtxType::decode, id);
    put_bool(out, d.is_new);
    put(out, d.time_ms);
    put(out, d.snr);
    put_f64(out, d.dt);
    put(out, d.df);
    write_qstring(out, d.mode);
    write_qstring(out, d.message);
    put_bool(out, d.low_confidence);
    put_bool(out, d.off_air);
    return out;
}

// Carries a decode's fields without the new flag, so the time comes first after the header.
// parse_wsjtx_reply does not read the last two bytes.
WsjtxBytes encode_reply(std::string_view id, const WsjtxReplyBody& r) {
    WsjtxBytes out = wsjtx_header(WsjtxType::reply, id);
    put(out, r.time_ms);
    put(out, r.snr);
    put_f64(out, r.dt);
    put(out, r.df);
    write_qstring(out, r.mode);
    write_qstring(out, r.message);
    put_bool(out, false);  // low confidence
    out.push_back(0);      // modifiers
    return out;
}

WsjtxBytes encode_qso_logged(std::string_view id, const WsjtxQsoLogged& q) {
    WsjtxBytes out = wsjtx_header(WsjtxType::qso_logged, id);
    write_qdatetime(out, q.time_off_ms);
    write_qstring(out, q.call);
    write_qstring(out, q.grid);
    put(out, q.dial_hz);
    write_qstring(out, q.mode);
    write_qstring(out, q.rst_sent);
    write_qstring(out, q.rst_rcvd);
    // Not kept in WsjtxQsoLogged, yet an empty text must hold its place or the fields after it
    // would be read one too early.
    write_qstring(out, "");  // Tx power
    write_qstring(out, q.comments);
    write_qstring(out, q.name);
    write_qdatetime(out, q.time_on_ms);
    write_qstring(out, "");  // operator call
    write_qstring(out, q.my_call);
    write_qstring(out, q.my_grid);
    for (int i = 0; i < 3; ++i) write_qstring(out, "");  // exchange sent, received, propagation mode
    return out;
}

WsjtxBytes encode_halt_tx(std::string_view id, bool auto_only) {
    WsjtxBytes out = wsjtx_header(WsjtxType::halt_tx, id);
    put_bool(out, auto_only);
    return out;
}

WsjtxBytes encode_logged_adif(std::string_view id, std::string_view adif_record) {
    WsjtxBytes out = wsjtx_header(WsjtxType::logged_adif, id);
    // The header goes in front of the record within the one text, so parse_wsjtx_message gives
    // back both.
    std::string text(kWsjtxAdifHeader);
    text += adif_record;
    write_qstring(out, text);
    return out;
}

WsjtxBytes encode_close(std::string_view id) {
    return wsjtx_header(WsjtxType::close, id);
}

std::optional<WsjtxMessage> parse_wsjtx_message(std::span<const std::uint8_t> datagram) {
    WsjtxCursor c(datagram);
    auto header = read_header(c, datagram.size());
    if (!header) return std::nullopt;
    // The body starts out as Clear, so the clear case below has nothing to set.
    WsjtxMessage message{std::move(header->id), WsjtxMessage::Clear{}};
    switch (header->type) {
        case static_cast<std::uint32_t>(WsjtxType::heartbeat): {
            if (c.remaining() >= 4) c.skip(4);  // maximum schema
            message.body = WsjtxMessage::Heartbeat{read_qstring(c).value_or("")};
            return message;
        }
        case static_cast<std::uint32_t>(WsjtxType::status): {
            auto status = read_status(c);
            if (!status) return std::nullopt;
            message.body = std::move(*status);
            return message;
        }
        case static_cast<std::uint32_t>(WsjtxType::decode): {
            auto decode = read_decode(c);
            if (!decode) return std::nullopt;
            message.body = std::move(*decode);
            return message;
        }
        case static_cast<std::uint32_t>(WsjtxType::clear):
            return message;
        case static_cast<std::uint32_t>(WsjtxType::close):
            message.body = WsjtxMessage::Close{};
            return message;
        case static_cast<std::uint32_t>(WsjtxType::qso_logged): {
            auto qso = read_qso_logged(c);
            if (!qso) return std::nullopt;
            message.body = std::move(*qso);
            return message;
        }
        case static_cast<std::uint32_t>(WsjtxType::logged_adif): {
            auto adif = read_qstring(c);
            if (!adif) return std::nullopt;
            message.body = WsjtxMessage::LoggedAdif{std::move(*adif)};
            return message;
        }
        // Reply and Halt Tx land here as well; they belong to parse_wsjtx_reply.
        default:
            return std::nullopt;
    }
}

std::optional<WsjtxReply> parse_wsjtx_reply(std::span<const std::uint8_t> datagram) {
    WsjtxCursor c(datagram);
    auto header = read_header(c, datagram.size());
    if (!header) return std::nullopt;
    // A Halt Tx without its flag (older senders) is a full halt.
    if (header->type == static_cast<std::uint32_t>(WsjtxType::halt_tx))
        return WsjtxReply{std::move(header->id), WsjtxReply::HaltTx{c.boolean_or(false)}};
    // 4 + 4 + 8 + 4 = 20 bytes, so the four number reads below cannot fail.
    if (header->type != static_cast<std::uint32_t>(WsjtxType::reply) || c.remaining() < kReplyFixedBytes)
        return std::nullopt;
    WsjtxReplyBody r;
    r.time_ms = *c.u32();
    r.snr = *c.i32();
    r.dt = *c.f64();
    r.df = *c.u32();
    auto mode = read_qstring(c);
    if (!mode) return std::nullopt;
    auto message = read_qstring(c);
    if (!message) return std::nullopt;
    r.mode = std::move(*mode);
    r.message = std::move(*message);
    return WsjtxReply{std::move(header->id), std::move(r)};
}

}  // namespace wyr::wire
