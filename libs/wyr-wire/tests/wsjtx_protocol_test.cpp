/*
 * Checks the WSJT-X datagram code from both ends: encoder output is compared with bytes built by
 * hand, and the parsers are fed hand-built, shortened and foreign datagrams. The small helpers at
 * the top compose those bytes big-endian and without calling the encoders, so an encoder mistake
 * cannot hide in the expected value. Tables of cases then pin where a datagram may stop and still
 * be read, and where it must be refused. A few tests also pass encoder output to a parser, which
 * ties the two directions together. The tests share no state and can run in any order.
 */
#include "wyr/wire/wsjtx_protocol.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace wyr::wire::wsjtx_protocol_tests {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "AD BC CB DA ..." as bytes; blanks and line breaks are ignored.
Bytes hex(std::string_view text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    // Pairs digits from the front, so an odd digit left at the end is dropped without an error. A
    // literal with a missing digit therefore shifts every later byte: write two digits per byte.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes u32(std::uint32_t v) {
    // Most significant byte first, whatever the host's byte order: 1234 becomes 00 00 04 D2.
    // Negative values come in through a cast to unsigned, so -7 becomes FF FF FF F9.
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Bytes u64(std::uint64_t v) {
    return join({u32(static_cast<std::uint32_t>(v >> 32)), u32(static_cast<std::uint32_t>(v))});
}

Bytes f64(double v) {
    std::uint64_t bits;
    // Copies the bit pattern instead of converting the number, so 0.5 goes out as 3F E0 followed
    // by six zero bytes. u64 then puts the high word first.
    std::memcpy(&bits, &v, 8);
    return u64(bits);
}

// A text field: its length and bytes.
Bytes text(std::string_view s) {
    // The length counts bytes, not characters, and an empty string gives four zero bytes. The null
    // marker FF FF FF FF cannot come from here; tests that need it spell it out.
    return join({u32(static_cast<std::uint32_t>(s.size())), ascii(s)});
}

Bytes header(std::uint32_t type, std::string_view id, std::uint32_t schema = 2) {
    // The type is a plain number here, not a WsjtxType, so tests can also build headers with types
    // the parsers refuse, such as 7 or 256. With an empty id the result is 16 bytes.
    return join({hex("AD BC CB DA"), u32(schema), u32(type), text(id)});
}

Bytes cut(Bytes bytes, std::size_t size) {
    // Works on its own copy, so the caller's datagram stays whole for later cases. The size has to
    // be smaller than the input: resize would pad a larger one with zero bytes, and the case would
    // no longer test a short datagram.
    bytes.resize(size);
    return bytes;
}

std::string dump(const Bytes& bytes) {
    std::ostringstream out;
    // The cast to int matters: a std::uint8_t streams as a character, not as a number. The manual
    // "0" keeps two digits per byte, so the columns of two dumps line up.
    for (std::uint8_t b : bytes) out << std::hex << (b < 16 ? "0" : "") << int(b) << ' ';
    return out.str();
}

// Compares the hex dumps, so a failure prints both datagrams in the same notation as the literals.
// As a macro it reports the line of the calling test and lets that test append its own message
// with <<.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(dump(actual), dump(expected))

// ---- Encoders: every datagram written out byte by byte. ----

TEST(WsjtxEncoders, WriteEachMessageByteForByte) {
    // Header of type 0 with the id "WYR": magic, schema 2, type, id.
    EXPECT_BYTES(wsjtx_header(WsjtxType::heartbeat, "WYR"),
                 hex("AD BC CB DA  00 00 00 02  00 00 00 00  00 00 00 03 57 59 52"));
    // An empty id is four zero bytes, never the null marker.
    EXPECT_BYTES(wsjtx_header(WsjtxType::clear, ""),
                 hex("AD BC CB DA  00 00 00 02  00 00 00 03  00 00 00 00"));

    EXPECT_BYTES(encode_heartbeat("id", "1.3.10", "qv"),
                 hex("AD BC CB DA 00 00 00 02 00 00 00 00 00 00 00 02 69 64"
                     "00 00 00 02"                    // maximum schema
                     "00 00 00 06 31 2E 33 2E 31 30"  // "1.3.10"
                     "00 00 00 02 71 76"));           // "qv"

    // is_new is left alone, yet the expected bytes hold 01 for it, so this case also pins its
    // default of true. off_air stays at its default as well and is the last 00.
    WsjtxDecode decode;
    decode.time_ms = 45'015'000;  // 12:30:15
    decode.snr = -12;
    decode.dt = 0.3;
    decode.df = 1234;
    decode.mode = "~";
    decode.message = "CQ K1ABC FN42";
    decode.low_confidence = true;
    EXPECT_BYTES(encode_decode("id", decode),
                 hex("AD BC CB DA 00 00 00 02 00 00 00 02 00 00 00 02 69 64"
                     "01"                       // new
                     "02 AE DF D8"              // 45015000 ms
                     "FF FF FF F4"              // -12 dB
                     "3F D3 33 33 33 33 33 33"  // 0.3 s
                     "00 00 04 D2"              // 1234 Hz
                     "00 00 00 01 7E"           // "~"
                     "00 00 00 0D 43 51 20 4B 31 41 42 43 20 46 4E 34 32"
                     "01 00"));  // low confidence, off air

    WsjtxReplyBody reply;
    reply.time_ms = 1000;
    reply.snr = 5;
    reply.dt = -0.5;
    reply.df = 800;
    reply.mode = "+";
    reply.message = "A B";
    EXPECT_BYTES(encode_reply("X", reply),
                 hex("AD BC CB DA 00 00 00 02 00 00 00 04 00 00 00 01 58"
                     "00 00 03 E8 00 00 00 05 BF E0 00 00 00 00 00 00 00 00 03 20"
                     "00 00 00 01 2B 00 00 00 03 41 20 42"
                     "00 00"));  // low confidence, modifiers

    EXPECT_BYTES(encode_halt_tx("X", false), hex("AD BC CB DA 00 00 00 02 00 00 00 08 00 00 00 01 58 00"));
    EXPECT_BYTES(encode_close("X"), hex("AD BC CB DA 00 00 00 02 00 00 00 06 00 00 00 01 58"));
    // Only the final byte depends on this flag: the same decode ended in 00 above and must now end
    // in 01.
    decode.off_air = true;
    const Bytes replayed = encode_decode("id", decode);
    EXPECT_EQ(replayed.back(), 1) << "off air";
}

TEST(WsjtxEncoders, StatusWritesTheFixedTailFields) {
    WsjtxStatus s;
    s.dial_hz = 14'074'000;
    s.mode = "FT8";
    s.dx_call = "K1ABC";
    s.report = "-10";
    s.tx_mode = "FT8";
    s.tx_enabled = true;
    s.transmitting = false;
    s.decoding = true;
    s.rx_df = 1500;
    s.tx_df = 1500;
    s.de_call = "G4XYZ";
    s.de_grid = "IO91";
    s.dx_grid = "FN42";
    s.tr_period = 15;
    s.config_name = "Default";
    s.tx_message = "K1ABC G4XYZ -10";
    // The literal after the second "FT8" packs eleven bytes: the three flags 01 00 01, then 1500
    // twice as 00 00 05 DC. Watchdog, sub-mode, fast mode, special operation and the tolerance of
    // 20 are set nowhere in this test, so their bytes pin what the encoder writes by itself.
    const Bytes expected =
        join({header(1, "id"), hex("00 00 00 00 00 D6 C0 90"), text("FT8"), text("K1ABC"), text("-10"),
              text("FT8"), hex("01 00 01 00 00 05 DC 00 00 05 DC"), text("G4XYZ"), text("IO91"), text("FN42"),
              hex("00"),           // watchdog
              text(""),            // sub-mode
              hex("00"),           // fast mode
              hex("00"),           // special operation
              hex("00 00 00 14"),  // frequency tolerance 20
              hex("00 00 00 0F"),  // T/R period
              text("Default"), text("K1ABC G4XYZ -10")});
    EXPECT_BYTES(encode_status("id", s), expected);
}

TEST(WsjtxEncoders, QsoLoggedAndLoggedAdifCarryTheContact) {
    WsjtxQsoLogged q;
    // The end time comes first on the wire and the start time only after the name. Both fall on
    // the same day, so their day numbers match and only the milliseconds differ: 80100000 (04 C6
    // 3A A0) against 80040000 (04 C5 50 40), one minute apart.
    q.time_off_ms = 1'700'000'100'000;  // 2023-11-14 22:15:00 UTC
    q.call = "K1ABC";
    q.grid = "FN42";
    q.dial_hz = 14'074'000;
    q.mode = "FT8";
    q.rst_sent = "-10";
    q.rst_rcvd = "-12";
    q.comments = "hi";
    q.time_on_ms = 1'700'000'040'000;
    q.my_call = "G4XYZ";
    q.my_grid = "IO91";
    // 1700000100000 ms = day 19675 since 1970 (Julian 2460263 = 0x258A67) and 80100000 ms of it.
    const Bytes expected =
        join({header(5, "id"), hex("00 00 00 00 00 25 8A 67  04 C6 3A A0  01"), text("K1ABC"), text("FN42"),
              hex("00 00 00 00 00 D6 C0 90"), text("FT8"), text("-10"), text("-12"), text(""), text("hi"),
              text(""), hex("00 00 00 00 00 25 8A 67  04 C5 50 40  01"), text(""), text("G4XYZ"),
              text("IO91"), text(""), text(""), text("")});
    EXPECT_BYTES(encode_qso_logged("id", q), expected);

    const std::string header_text = "\n<adif_ver:5>3.1.0\n<programid:16>Quorvane Decoder\n<EOH>\n";
    EXPECT_EQ(header_text.size(), 56u);
    // The 16 in the programid tag is the byte length of the name that follows it. Whoever changes
    // the name must change the tag, this check and the total of 56 together, or ADIF readers will
    // cut the field in the wrong place.
    EXPECT_EQ(std::string("Quorvane Decoder").size(), 16u);
    EXPECT_BYTES(encode_logged_adif("id", "<call:5>K1ABC <eor>"),
                 join({header(12, "id"), text(header_text + "<call:5>K1ABC <eor>")}));
}

TEST(WsjtxDateTime, WritesUtcDaysAndReadsEveryTimeSpec) {
    struct Case {
        const char* what;
        std::int64_t unix_ms;
        Bytes written;
    };
    // The last byte, 01, marks UTC. One millisecond before the epoch must round down to the
    // previous day: day 2440587 with 86399999 ms (05 26 5B FF). A division that truncates toward
    // zero would stay on day 2440588 with -1 ms.
    const Case cases[] = {
        {"the epoch", 0, hex("00 00 00 00 00 25 3D 8C  00 00 00 00  01")},
        {"1 ms before it", -1, hex("00 00 00 00 00 25 3D 8B  05 26 5B FF  01")},
    };
    for (const Case& c : cases) {
        Bytes out;
        write_qdatetime(out, c.unix_ms);
        EXPECT_BYTES(out, c.written) << c.what;
        WsjtxCursor cursor(out);
        EXPECT_EQ(read_qdatetime(cursor), c.unix_ms) << c.what;
    }

    const Bytes noon_day = hex("00 00 00 00 00 25 3D 8C  02 93 2E 00");  // 1970-01-01 12:00
    struct Read {
        const char* what;
        Bytes bytes;
        std::optional<std::int64_t> unix_ms;
    };
    // An offset is subtracted to reach UTC: 00 00 0E 10 is 3600 s, so 43200000 - 3600000 =
    // 39600000. A zone name does not change the result but still has to be consumed in full, which
    // is why the name announcing 9 bytes and holding one is refused.
    const Read reads[] = {
        {"local time taken as UTC", join({noon_day, hex("00")}), 43'200'000},
        {"offset +3600 s: 11:00 UTC", join({noon_day, hex("02 00 00 0E 10")}), 39'600'000},
        {"a named zone is not applied", join({noon_day, hex("03"), text("Europe/Berlin")}), 43'200'000},
        {"offset missing", join({noon_day, hex("02 00 00")}), std::nullopt},
        {"zone name cut short", join({noon_day, hex("03 00 00 00 09 41")}), std::nullopt},
        {"no time spec", noon_day, std::nullopt},
    };
    for (const Read& r : reads) {
        WsjtxCursor cursor(r.bytes);
        EXPECT_EQ(read_qdatetime(cursor), r.unix_ms) << r.what;
    }
}

TEST(WsjtxText, ReadsNullAsEmptyReplacesBadUtf8AndRefusesShortOnes) {
    struct Case {
        // An empty optional in read means the field must be refused, which is different from a
        // field that reads as an empty string.
        const char* what;
        Bytes bytes;
        std::optional<std::string> read;
    };
    // The null marker has to be recognised before the length is checked, since as a length it
    // would be 4294967295 and run past the end. E2 82 begins a three-byte sequence that 41 does
    // not continue, so both bytes together give one replacement character and the A survives. The
    // split literals are needed: in "\xA9A" the compiler would take the A as another hex digit.
    const Case cases[] = {
        {"null marker", hex("FF FF FF FF"), ""},
        {"empty", hex("00 00 00 00"), ""},
        {"UTF-8 kept", join({u32(3), hex("C3 A9 41")}),
         "\xC3\xA9"
         "A"},
        {"a stray byte replaced", join({u32(3), hex("41 FF 42")}),
         "A\xEF\xBF\xBD"
         "B"},
        {"a broken sequence replaced once", join({u32(3), hex("E2 82 41")}),
         "\xEF\xBF\xBD"
         "A"},
        {"length past the end", join({u32(5), ascii("abc")}), std::nullopt},
        {"length cut", hex("00 00 00"), std::nullopt},
    };
    for (const Case& c : cases) {
        WsjtxCursor cursor(c.bytes);
        EXPECT_EQ(read_qstring(cursor), c.read) << c.what;
    }
}

// ---- parse_wsjtx_message: what another decoding program sends. ----

Bytes status_head(std::uint32_t schema = 2) {
    // Stops after the DX grid, the earliest end the status test accepts. The two offsets differ,
    // 1200 and 1300, and only the middle flag is set, so swapped fields show up in the checks.
    return join({header(1, "WSJT-X", schema), u64(7'074'000), text("FT8"), text("DX1"), text("-05"),
                 text("FT8"), hex("00 01 00"), u32(1200), u32(1300), text("DE1"), text("JO22"),
                 text("FN42")});
}

TEST(WsjtxMessageParser, ReadsStatusWithWhateverTailItHas) {
    // In order: watchdog, sub-mode, fast mode and special operation, tolerance, T/R period,
    // configuration name and transmitted message.
    const Bytes full = join({status_head(), hex("00"), text(""), hex("00 00"), u32(20), u32(15),
                             text("Default"), text("DX1 DE1 JO22")});
    struct Case {
        const char* what;
        Bytes bytes;
        bool reads;
        std::uint32_t tr_period;
        std::string tx_message;
    };
    // The schema 3 row puts a new head before the tail of full; the schema takes four bytes either
    // way, so the offset fits. The flags row keeps 68 bytes: 22 of header and id, 8 of frequency,
    // four texts of 7, and 10 of the 11 bytes that hold the flags and offsets. Fields beyond an
    // accepted end keep their defaults, 0 and "".
    const Case cases[] = {
        {"the whole tail", full, true, 15, "DX1 DE1 JO22"},
        {"schema 3 reads the same",
         join({status_head(3), Bytes(full.begin() + status_head().size(), full.end())}), true, 15,
         "DX1 DE1 JO22"},
        {"ends after the DX grid", status_head(), true, 0, ""},
        {"fast mode but no special operation byte", join({status_head(), hex("00"), text(""), hex("00")}),
         true, 0, ""},
        {"ends inside the DE call", cut(status_head(), status_head().size() - 16), false, 0, ""},
        {"the flags cut short", cut(status_head(), 16 + 6 + 8 + 7 + 7 + 7 + 7 + 10), false, 0, ""},
    };
    for (const Case& c : cases) {
        const auto message = parse_wsjtx_message(c.bytes);
        ASSERT_EQ(message.has_value(), c.reads) << c.what;
        // Refused datagrams have no message, so the checks below must not dereference it.
        if (!c.reads) continue;
        EXPECT_EQ(message->id, "WSJT-X") << c.what;
        const auto& s = std::get<WsjtxStatus>(message->body);
        EXPECT_EQ(s.dial_hz, 7'074'000u);
        EXPECT_EQ(s.mode, "FT8");
        EXPECT_EQ(s.dx_call, "DX1");
        EXPECT_EQ(s.report, "-05");
        EXPECT_FALSE(s.tx_enabled);
        EXPECT_TRUE(s.transmitting);
        EXPECT_FALSE(s.decoding);
        EXPECT_EQ(s.rx_df, 1200u);
        EXPECT_EQ(s.tx_df, 1300u);
        EXPECT_EQ(s.de_call, "DE1");
        EXPECT_EQ(s.de_grid, "JO22");
        EXPECT_EQ(s.dx_grid, "FN42");
        EXPECT_EQ(s.tr_period, c.tr_period) << c.what;
        EXPECT_EQ(s.tx_message, c.tx_message) << c.what;
    }
}

TEST(WsjtxMessageParser, ReadsDecodesAndRefusesShortOnes) {
    // These come to 21 bytes: 1 for the new flag, 4 for the time, 4 for the SNR, 8 for the time
    // offset and 4 for the frequency. The cut to 20 further down is thus exactly one byte short.
    const Bytes fixed =
        join({hex("01"), u32(3'600'000), u32(static_cast<std::uint32_t>(-7)), f64(0.2), u32(987)});
    const Bytes whole = join({header(2, "J"), fixed, text("~"), text("CQ K1ABC FN42")});

    auto decode = parse_wsjtx_message(join({whole, hex("01")}));
    ASSERT_TRUE(decode);
    // This refers into decode, which is assigned again further down, so every check on it has to
    // come before that. The datagram ends after the low confidence byte; the off-air byte the
    // encoder adds may be absent.
    const auto& d = std::get<WsjtxDecode>(decode->body);
    EXPECT_TRUE(d.is_new);
    EXPECT_EQ(d.time_ms, 3'600'000u);
    EXPECT_EQ(d.snr, -7);
    EXPECT_DOUBLE_EQ(d.dt, 0.2);
    EXPECT_EQ(d.df, 987u);
    EXPECT_EQ(d.mode, "~");
    EXPECT_EQ(d.message, "CQ K1ABC FN42");
    EXPECT_TRUE(d.low_confidence);

    // Nothing after the message: not low confidence.
    decode = parse_wsjtx_message(whole);
    ASSERT_TRUE(decode);
    EXPECT_FALSE(std::get<WsjtxDecode>(decode->body).low_confidence);

    // 20 bytes after the id are too few, even though what follows could be a mode.
    EXPECT_FALSE(parse_wsjtx_message(join({header(2, "J"), cut(fixed, 20)})));
    // With one byte gone, the message text's length points past the end. The text is refused as a
    // whole, not read shortened.
    EXPECT_FALSE(parse_wsjtx_message(cut(whole, whole.size() - 1)));
}

TEST(WsjtxMessageParser, ReadsLoggedContactsWithOrWithoutTheirTail) {
    Bytes off;
    write_qdatetime(off, 1'700'000'100'000);
    Bytes on;
    write_qdatetime(on, 1'700'000'040'000);
    // Everything up to the name has to be present. The "5" stands where the encoder writes an
    // empty text, between the reports and the comments; no check looks at it, but it must be
    // consumed or the comments and the name would shift.
    const Bytes required = join({header(5, "J"), off, text("K1ABC"), text("FN42"), u64(14'074'000),
                                 text("FT8"), text("-10"), text("-12"), text("5"), text("hi"), text("Bob")});

    auto full = parse_wsjtx_message(
        join({required, on, text("OP"), text("G4XYZ"), text("IO91"), text(""), text("")}));
    ASSERT_TRUE(full);
    // The tail here has two texts after the own grid while encode_qso_logged writes three, so the
    // parser must not insist on the last one.
    const auto& q = std::get<WsjtxQsoLogged>(full->body);
    EXPECT_EQ(q.time_off_ms, 1'700'000'100'000);
    EXPECT_EQ(q.time_on_ms, 1'700'000'040'000);
    EXPECT_EQ(q.call, "K1ABC");
    EXPECT_EQ(q.grid, "FN42");
    EXPECT_EQ(q.dial_hz, 14'074'000u);
    EXPECT_EQ(q.mode, "FT8");
    EXPECT_EQ(q.rst_sent, "-10");
    EXPECT_EQ(q.rst_rcvd, "-12");
    EXPECT_EQ(q.comments, "hi");
    EXPECT_EQ(q.name, "Bob");
    EXPECT_EQ(q.my_call, "G4XYZ");
    EXPECT_EQ(q.my_grid, "IO91");

    // Stopping after the name: time on is time off, no own call or grid.
    auto short_one = parse_wsjtx_message(required);
    ASSERT_TRUE(short_one);
    const auto& s = std::get<WsjtxQsoLogged>(short_one->body);
    EXPECT_EQ(s.time_on_ms, s.time_off_ms);
    EXPECT_EQ(s.my_call, "");
    EXPECT_EQ(s.my_grid, "");

    EXPECT_FALSE(parse_wsjtx_message(cut(required, required.size() - 1)));
}

TEST(WsjtxMessageParser, ReadsTheSmallMessagesAndRefusesForeignData) {
    const Bytes bare_clear = header(3, "");
    // Magic, schema, type and id length take four bytes each, so 16 is the smallest datagram that
    // can be accepted. The 15-byte entry among the refused ones sits just below that limit.
    ASSERT_EQ(bare_clear.size(), 16u);
    auto clear = parse_wsjtx_message(bare_clear);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->id, "");
    EXPECT_TRUE(std::holds_alternative<WsjtxMessage::Clear>(clear->body));

    auto close = parse_wsjtx_message(join({header(6, "J"), hex("01 02 03")}));
    // The three bytes after the id are ignored: a Close has no body to read, and extra data is no
    // reason to refuse it.
    ASSERT_TRUE(close);
    EXPECT_TRUE(std::holds_alternative<WsjtxMessage::Close>(close->body));

    auto bare_heartbeat = parse_wsjtx_message(header(0, ""));
    // A heartbeat that ends after its id is accepted with an empty version.
    ASSERT_TRUE(bare_heartbeat);
    EXPECT_EQ(std::get<WsjtxMessage::Heartbeat>(bare_heartbeat->body).version, "");
    auto heartbeat = parse_wsjtx_message(encode_heartbeat("J", "2.6.1", "abc"));
    ASSERT_TRUE(heartbeat);
    EXPECT_EQ(heartbeat->id, "J");
    EXPECT_EQ(std::get<WsjtxMessage::Heartbeat>(heartbeat->body).version, "2.6.1");

    auto adif = parse_wsjtx_message(encode_logged_adif("J", "<eor>"));
    ASSERT_TRUE(adif);
    // The parser hands the ADIF text on as it was sent, with the file header still in front of the
    // record.
    EXPECT_EQ(std::get<WsjtxMessage::LoggedAdif>(adif->body).adif, std::string(kWsjtxAdifHeader) + "<eor>");

    // A null id is the empty id.
    auto null_id = parse_wsjtx_message(join({hex("AD BC CB DA 00 00 00 02 00 00 00 03 FF FF FF FF")}));
    ASSERT_TRUE(null_id);
    EXPECT_EQ(null_id->id, "");

    const Bytes refused[] = {
        hex("AD BC CB"),                                            // shorter than the magic
        hex("AD BC CB DB 00 00 00 02 00 00 00 03 00 00 00 00"),     // another magic
        hex("AD BC CB DA 00 00 00 02 00 00 00 03 00 00 00"),        // 15 bytes
        hex("AD BC CB DA 00 00 00 02 00 00 00 03 00 00 00 05 41"),  // id past the end
        header(0x100, ""),                                          // type 256, though its last byte is 0
        header(7, ""),
        header(4, ""),                                   // a Reply is not for the input
        join({header(12, "J"), hex("00 00 00 09 41")}),  // ADIF text cut short
    };
    // The dump in the failure message identifies the entry, as this table has no descriptions.
    for (const Bytes& bytes : refused) EXPECT_FALSE(parse_wsjtx_message(bytes)) << dump(bytes);
}

// ---- parse_wsjtx_reply: what a listener sends back to the engine. ----

TEST(WsjtxReplyParser, ReadsRepliesAndHaltsOnly) {
    // Twenty bytes, one fewer than in a Decode, because a Reply has no new flag in front of the
    // time. The cut to 19 below is one byte short.
    const Bytes fixed = join({u32(45'000'000), u32(static_cast<std::uint32_t>(-15)), f64(-0.4), u32(1450)});
    const Bytes reply = join({header(4, "GridTracker"), fixed, text("~"), text("CQ W9XYZ EN52")});

    auto read = parse_wsjtx_reply(join({reply, hex("00 00")}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, "GridTracker");
    // Refers into read, which has to outlive it: the same body is encoded again further down.
    const auto& r = std::get<WsjtxReplyBody>(read->body);
    EXPECT_EQ(r.time_ms, 45'000'000u);
    EXPECT_EQ(r.snr, -15);
    EXPECT_DOUBLE_EQ(r.dt, -0.4);
    EXPECT_EQ(r.df, 1450u);
    EXPECT_EQ(r.mode, "~");
    EXPECT_EQ(r.message, "CQ W9XYZ EN52");
    // What our own encoder writes reads back the same.
    auto again = parse_wsjtx_reply(encode_reply("GridTracker", r));
    ASSERT_TRUE(again);
    EXPECT_EQ(std::get<WsjtxReplyBody>(again->body).message, "CQ W9XYZ EN52");

    // The auto-only flag: absent (older senders) is a full halt.
    const std::pair<Bytes, bool> halts[] = {
        {header(8, "Log"), false}, {encode_halt_tx("Log", false), false}, {encode_halt_tx("Log", true), true}};
    // The one-byte flag maps 00 to false and 01 to true. The first entry ends after its id and
    // must give the same result as an explicit false.
    for (const auto& [bytes, auto_only] : halts) {
        auto halt = parse_wsjtx_reply(bytes);
        ASSERT_TRUE(halt) << dump(bytes);
        EXPECT_EQ(halt->id, "Log");
        EXPECT_EQ(std::get<WsjtxReply::HaltTx>(halt->body).auto_only, auto_only) << dump(bytes);
    }

    // Well-formed heartbeats and status datagrams are refused here although parse_wsjtx_message
    // reads them; a Reply is the reverse. The last entry is 16 bytes long, enough for a header
    // with an empty id, so its size alone does not rule it out, but it does not start with the
    // magic.
    const Bytes refused[] = {
        join({header(4, "X"), cut(fixed, 19)}),  // 19 fixed bytes
        cut(reply, reply.size() - 2),            // message cut short
        encode_heartbeat("X", "1", "2"),         // other programs' traffic
        encode_status("X", {}),
        hex("48 45 4C 4C 4F 20 57 4F 52 4C 44 21 21 21 21 21"),
    };
    for (const Bytes& bytes : refused) EXPECT_FALSE(parse_wsjtx_reply(bytes)) << dump(bytes);
}

}  // namespace
}  // namespace wyr::wire::wsjtx_protocol_tests
