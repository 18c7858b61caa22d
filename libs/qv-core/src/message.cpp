/*
 * Turns message text into 77-bit payloads and back, and keeps the calls heard so that hashed calls
 * can be shown by name. pack77 splits the text into upper-case words and tries the standard form,
 * then the special forms, then free text; unpack77 picks a reader from the type bits at the end of
 * the payload. Both directions share field constants, alphabets and tables, so a change on one
 * side needs its mirror on the other. Readers store calls in the caller's CallHashes, which
 * resolves hashes in later payloads. The remaining checks judge payloads and decoded text by
 * shape.
 */
#include "qv/message.hpp"

#include <algorithm>
#include <cstdio>

namespace qv {
namespace {

// ---------------------------------------------------------------------------
// Call field and grid constants of the 77-bit format.

constexpr std::uint32_t kFieldDe = 0;
constexpr std::uint32_t kFieldQrz = 1;
constexpr std::uint32_t kFieldCq = 2;
constexpr std::uint32_t kFieldCqNumber = 3;      // + nnn
constexpr std::uint32_t kFieldCqLetters = 1003;  // + base-27 letters
// 1003 + 27^4 - 1, the last code that up to four letters can reach. unpack28 refuses the codes
// between this one and kFieldHashed.
constexpr std::uint32_t kFieldCqLettersMax = 532443;
// The 22-bit hashes take 4194304 codes, so they end exactly where kFieldStandard begins.
constexpr std::uint32_t kFieldHashed = 2063592;    // + hash22
// There are 37 * 36 * 10 * 27 * 27 * 27 = 262177560 standard numbers; added to this base they end
// at 2^28, so the 28-bit field is used to its last value.
constexpr std::uint32_t kFieldStandard = 6257896;  // + standard call number

constexpr std::uint32_t kGrid4Count = 18 * 18 * 10 * 10;  // 32400
// The tokens take offsets 0 to 4 past the grids. Reports start at offset 5, which is -30.
constexpr std::uint32_t kThirdInvalid = kGrid4Count;
constexpr std::uint32_t kThirdNone = kGrid4Count + 1;
constexpr std::uint32_t kThirdRrr = kGrid4Count + 2;
constexpr std::uint32_t kThirdRr73 = kGrid4Count + 3;
constexpr std::uint32_t kThird73 = kGrid4Count + 4;
constexpr std::uint32_t kGrid6Count = 18 * 18 * 10 * 10 * 24 * 24;

constexpr std::uint64_t kHashMultiplier = 47055833459ULL;

// A character's index is the digit that gets sent, so the order and length of these alphabets are
// part of the format. Where a blank comes first, padding counts as 0.
constexpr std::string_view kAlphabet38 = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/";
constexpr std::string_view kAlphabet42 = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ+-./?";
constexpr std::string_view kCallP1 = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// No blank here or in kCallP3, so the second and third places of a standard call must be filled.
constexpr std::string_view kCallP2 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kCallP3 = "0123456789";
constexpr std::string_view kCallP456 = " ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A section travels as its position plus 1, "AB" as 1 and "NB" as 86, so the order must not
// change.
constexpr std::array<std::string_view, 86> kSections = {
    "AB", "AK",  "AL",  "AR",  "AZ",  "BC",  "CO",  "CT",  "DE",  "EB",  "EMA", "ENY", "EPA", "EWA", "GA",
    "GH", "IA",  "ID",  "IL",  "IN",  "KS",  "KY",  "LA",  "LAX", "NS",  "MB",  "MDC", "ME",  "MI",  "MN",
    "MO", "MS",  "MT",  "NC",  "ND",  "NE",  "NFL", "NH",  "NL",  "NLI", "NM",  "NNJ", "NNY", "TER", "NTX",
    "NV", "OH",  "OK",  "ONE", "ONN", "ONS", "OR",  "ORG", "PAC", "PR",  "QC",  "RI",  "SB",  "SC",  "SCV",
    "SD", "SDG", "SF",  "SFL", "SJV", "SK",  "SNJ", "STX", "SV",  "TN",  "UT",  "VA",  "VI",  "VT",  "WCF",
    "WI", "WMA", "WNY", "WPA", "WTX", "WV",  "WWA", "WY",  "DX",  "PE",  "NB"};

// An entry travels as 8001 plus its position, "AL" as 8001 and "ZL" as 8072. Reordering changes
// what payloads mean, and a 73rd entry would collide with "X01" at 8073.
constexpr std::array<std::string_view, 72> kStates = {
    "AL", "AK", "AZ", "AR",  "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN",  "IA",
    "KS", "KY", "LA", "ME",  "MD", "MA", "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH",  "NJ",
    "NM", "NY", "NC", "ND",  "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN", "TX", "UT",  "VT",
    "VA", "WA", "WV", "WI",  "WY", "NB", "NS", "QC", "ON", "MB", "SK", "AB", "BC", "NWT", "NF",
    "LB", "NU", "YT", "PEI", "DC", "DR", "FR", "GD", "GR", "OV", "ZH", "ZL"};

// ---------------------------------------------------------------------------
// Text helpers. Operators may paste text with any Unicode white space.

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Length in bytes of the UTF-8 sequence at s[i] and its code point; a malformed
// byte counts as one character that is not white space.
std::pair<std::size_t, char32_t> next_code_point(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The leading bits give the length; 0 marks a byte that cannot start a sequence.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of s lands here too. Returning length 1 keeps the caller's
    // loop moving forward.
    if (len == 0 || i + len > s.size()) return {1, 0xFFFD};
    // The mask drops the length bits: for C2 A0 it leaves 0x02, and the loop makes that 0x02 << 6
    // | 0x20 = 0xA0, the no-break space.
    char32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b >> 6) != 0x2) return {1, 0xFFFD};
        c = (c << 6) | (b & 0x3F);
    }
    return {len, c};
}

// Byte ranges of the words of s, split at white space.
std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> words;
    // npos means that no word is open. The words are views into s, so s must outlive them.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        const auto [len, c] = next_code_point(s, i);
        if (is_white_space(c)) {
            if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += len;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

// Spans from the start of the first word to the end of the last, so white space between words
// stays as it was.
std::string_view trim_white_space(std::string_view s) {
    const auto words = split_white_space(s);
    if (words.empty()) return {};
    const char* begin = words.front().data();
    const char* end = words.back().data() + words.back().size();
    return {begin, static_cast<std::size_t>(end - begin)};
}

// Keeps leading white space, which pack_free_text then counts towards its length limit.
std::string_view trim_white_space_end(std::string_view s) {
    const auto words = split_white_space(s);
    if (words.empty()) return {};
    return s.substr(0, static_cast<std::size_t>(words.back().data() + words.back().size() - s.data()));
}

std::string_view trim_spaces(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte characters pass
// through untouched.
std::string to_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// Upper case only: text has to go through to_upper before any check built on this.
bool is_letter(char c) {
    return c >= 'A' && c <= 'Z';
}
// True for an empty s, so callers that need at least one character test the length themselves.
bool all_of(std::string_view s, bool (*pred)(char)) {
    return std::all_of(s.begin(), s.end(), pred);
}

bool in_angle_brackets(std::string_view w) {
    return w.size() >= 2 && w.front() == '<' && w.back() == '>';
}
std::string_view strip_angle_brackets(std::string_view w) {
    return in_angle_brackets(w) ? w.substr(1, w.size() - 2) : w;
}

// Decimal digits to a number, saturating far above every field's range.
std::optional<int> parse_digits(std::string_view s) {
    if (s.empty() || !all_of(s, is_digit)) return std::nullopt;
    long long v = 0;
    // The clamp at every step keeps v * 10 within long long and the result within int, however
    // many digits are given.
    for (char c : s) v = std::min(v * 10 + (c - '0'), 1000000000LL);
    return static_cast<int>(v);
}

// "+12", "-07" or "5": an optional sign and at least one digit.
std::optional<int> parse_signed(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        const auto v = parse_digits(s.substr(1));
        if (!v) return std::nullopt;
        return s.front() == '-' ? -*v : *v;
    }
    return parse_digits(s);
}

// An unsigned number that may carry one leading "+".
std::optional<int> parse_unsigned(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    return parse_digits(s);
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& list, std::string_view s) {
    const auto it = std::find(list.begin(), list.end(), s);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

// The width of 3 includes the sign: 5 gives "+05" and -7 gives "-07".
std::string signed_report(int r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%+03d", r);
    return buf;
}

// The width is a minimum: 123 with width 4 gives "0123", and longer numbers are not cut.
std::string zero_padded(unsigned v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*u", width, v);
    return buf;
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Payload bit access, most significant bit first.

class BitWriter {
public:
    // Appends the low `count` bits of v (count <= 64).
    BitWriter& put(std::uint64_t v, int count) {
        // Only one bits are written, so this relies on payload_ starting as zeros. Position 9, for
        // example, is mask 0x40 of byte 1.
        for (int k = count - 1; k >= 0; --k) {
            if ((v >> k) & 1) payload_[pos_ / 8] |= static_cast<std::uint8_t>(0x80 >> (pos_ % 8));
            ++pos_;
        }
        return *this;
    }
    BitWriter& put(bool flag) { return put(flag ? 1 : 0, 1); }
    // The type must land on bits 74 to 76, so exactly 74 bits have to be put first, as in 28 + 1 +
    // 28 + 1 + 1 + 15 for a standard message. Nothing checks the sum.
    Payload77 finish(unsigned i3) {
        put(i3, 3);
        return payload_;
    }

private:
    Payload77 payload_{};
    int pos_ = 0;
};

// Reads back what BitWriter::put wrote at the same position. With count above 64 the first bits
// would be shifted out of v.
std::uint64_t read_bits(const Payload77& p, int start, int count) {
    std::uint64_t v = 0;
    for (int i = start; i < start + count; ++i) v = (v << 1) | ((p[i / 8] >> (7 - i % 8)) & 1);
    return v;
}

bool read_flag(const Payload77& p, int bit) {
    return read_bits(p, bit, 1) != 0;
}

// The 71-bit number of free-text and telemetry payloads.
unsigned __int128 read_bits71(const Payload77& p) {
    // Mirrors the 7 + 64 split that pack_free_text writes.
    return (static_cast<unsigned __int128>(read_bits(p, 0, 7)) << 64) | read_bits(p, 7, 64);
}

// ---------------------------------------------------------------------------
// pack77 steps. Each returns the payload or leaves no trace.

using Words = std::vector<std::string>;

// "C1 C2 X Y" or "C1 C2 R X Y": the R flag and the four words without the "R".
struct RWords {
    bool r = false;
    Words w;
};
std::optional<RWords> four_words_with_r(const Words& words) {
    if (words.size() == 4) return RWords{false, words};
    if (words.size() == 5 && words[2] == "R") return RWords{true, {words[0], words[1], words[3], words[4]}};
    return std::nullopt;
}

// Letters stop at R, which gives the 18 values per letter that kGrid4Count is built on.
bool is_grid4(std::string_view s) {
    return s.size() == 4 && s[0] >= 'A' && s[0] <= 'R' && s[1] >= 'A' && s[1] <= 'R' && is_digit(s[2]) &&
           is_digit(s[3]);
}

// Grid, acknowledgement or report of a standard message (15 bits).
std::optional<std::uint32_t> third_field_code(const std::string& text, bool& r_flag) {
    // The tokens come first because the report branch would refuse them: "73" is out of range as a
    // number, and "RRR" without its first R is not a number.
    if (text == "73") return kThird73;
    if (text == "RRR") return kThirdRrr;
    // "RR73" is also a locator, and goes out as that locator like every other
    // station sends it (readers show both codes as "RR73").
    if (is_grid4(text))
        return static_cast<std::uint32_t>(((text[0] - 'A') * 18 + (text[1] - 'A')) * 100 +
                                          (text[2] - '0') * 10 + (text[3] - '0'));
    std::string_view report = text;
    // "R-07" sets the flag and leaves "-07". The flag may be set even when the result is nullopt,
    // so a caller must then drop it.
    if (!report.empty() && report.front() == 'R') {
        r_flag = true;
        report.remove_prefix(1);
    }
    const auto r = parse_signed(report);
    // Every report the receiver can measure (-50..+50) must be sendable; -31..-50
    // sit above the +50 code so they do not collide with the tokens.
    if (!r || *r < -50 || *r > 50) return std::nullopt;
    // +12 becomes 32400 + 12 + 35 = 32447. With the same offset -31 would become 32404, the code
    // of "73"; with 136 it becomes 32505.
    return static_cast<std::uint32_t>(static_cast<int>(kGrid4Count) + *r + (*r >= -30 ? 35 : 136));
}

PackResult<Payload77> pack_standard(Words words) {
    // Folds a lone "R" into the field after it, so "K1ABC W9XYZ R FN42" counts as three words. The
    // blank after the "R" is how the code below recognises the fold.
    if (words.size() == 4 && words[2] == "R") {
        words[2] = "R " + words[3];
        words.pop_back();
    }
    if (words.size() < 2 || words.size() > 3) return PackError{PackError::Kind::Unsupported, join(words)};
    const auto c1 = pack28(words[0]);
    if (!c1) return c1.error();
    const auto c2 = pack28(words[1]);
    if (!c2) return c2.error();

    bool r_flag = false;
    // Two bare calls keep this code, which unpack_standard shows as no third word.
    std::uint32_t third = kThirdNone;
    if (words.size() == 3) {
        std::string_view field = words[2];
        // "R -07" and "R-07" end up as the same payload: here the flag is set from the fold, there
        // by third_field_code.
        if (field.substr(0, 2) == "R ") {
            r_flag = true;
            field.remove_prefix(2);
        }
        const std::string text = to_upper(trim_white_space(field));
        const auto code = third_field_code(text, r_flag);
        if (!code) return PackError{PackError::Kind::CannotEncode, text};
        third = *code;
    }
    // Each call has one suffix bit that says only that a suffix is there. Whether it means "/P" or
    // "/R" is told once for both calls, by type 2 or 1.
    const bool slash_p = c1->suffix_is_p || c2->suffix_is_p;
    return BitWriter{}
        .put(c1->value, 28)
        .put(c1->has_suffix)
        .put(c2->value, 28)
        .put(c2->has_suffix)
        .put(r_flag)
        .put(third, 15)
        .finish(slash_p ? 2 : 1);
}

std::optional<Payload77> pack_field_day(const Words& words) {
    const auto rw = four_words_with_r(words);
    if (!rw) return std::nullopt;
    const std::string& exch = rw->w[2];
    // One or two characters of count, then a class letter from A to F, as in "3A" or "17F".
    if (exch.size() < 2 || exch.size() > 3 || exch.back() < 'A' || exch.back() > 'F') return std::nullopt;
    const auto count = parse_unsigned(std::string_view(exch).substr(0, exch.size() - 1));
    const auto section = index_of(kSections, rw->w[3]);
    const auto c1 = pack_call28(rw->w[0]);
    const auto c2 = pack_call28(rw->w[1]);
    if (!count || *count < 1 || *count > 32 || !section || !c1 || !c2) return std::nullopt;
    // Four bits hold 16 counts, so the subtype tells the ranges apart: 3 transmits 1 to 16 as 0 to
    // 15, and 4 does the same for 17 to 32. "17F" is sent as 0 with subtype 4.
    const bool many = *count >= 17;
    return BitWriter{}
        .put(*c1, 28)
        .put(*c2, 28)
        .put(rw->r)
        .put(static_cast<unsigned>(*count - (many ? 17 : 1)), 4)
        .put(static_cast<unsigned>(exch.back() - 'A'), 3)
        .put(*section + 1, 7)
        .put(many ? 4 : 3, 3)
        .finish(0);
}

std::optional<std::uint32_t> rtty_exchange(const std::string& exch) {
    if (const auto state = index_of(kStates, exch)) return static_cast<std::uint32_t>(8001 + *state);
    // "X01" to "X99" become 8073 to 8171. "X00" is refused because it would get 8072, the code of
    // the last state.
    if (exch.size() == 3 && exch[0] == 'X' && is_digit(exch[1]) && is_digit(exch[2]) && exch != "X00")
        return static_cast<std::uint32_t>(8072 + (exch[1] - '0') * 10 + (exch[2] - '0'));
    const auto serial = parse_unsigned(exch);
    if (serial && *serial >= 1 && *serial <= 7999) return static_cast<std::uint32_t>(*serial);
    return std::nullopt;
}

std::optional<Payload77> pack_rtty_roundup(const Words& words) {
    // Needs at least one word, which pack77 ensures by returning early on empty text.
    const bool tu = words.front() == "TU;";
    const auto rw = four_words_with_r(tu ? Words(words.begin() + 1, words.end()) : words);
    if (!rw) return std::nullopt;
    const std::string& report = rw->w[2];
    // Only the middle digit travels, less 2, in three bits: "599" is sent as 7.
    if (report.size() != 3 || report[0] != '5' || report[1] < '2' || report[1] > '9' || report[2] != '9')
        return std::nullopt;
    const auto exch = rtty_exchange(rw->w[3]);
    const auto c1 = pack_call28(rw->w[0]);
    const auto c2 = pack_call28(rw->w[1]);
    if (!exch || !c1 || !c2) return std::nullopt;
    return BitWriter{}
        .put(tu)
        .put(*c1, 28)
        .put(*c2, 28)
        .put(rw->r)
        .put(static_cast<unsigned>(report[1] - '2'), 3)
        .put(*exch, 13)
        .finish(3);
}

std::optional<Payload77> pack_eu_vhf(const Words& words) {
    const auto rw = four_words_with_r(words);
    if (!rw) return std::nullopt;
    const std::string& rs = rw->w[2];
    // Report and serial form one word: "570123" is digit 7, sent as 5, and serial 123. Four digits
    // could reach 9999, but the 11-bit field ends at 2047, hence the check below.
    if (rs.size() != 6 || rs[0] != '5' || rs[1] < '2' || rs[1] > '9') return std::nullopt;
    const auto serial = parse_digits(std::string_view(rs).substr(2));
    const auto n1 = call_number38(strip_angle_brackets(rw->w[0]));
    const auto n2 = call_number38(strip_angle_brackets(rw->w[1]));
    const auto grid = grid6_number(rw->w[3]);
    if (!serial || *serial > 2047 || !n1 || !n2 || !grid) return std::nullopt;
    // Neither call travels in full: the first goes as a 12-bit hash and the second as a 22-bit
    // one, with or without angle brackets in the text.
    return BitWriter{}
        .put(hash12(*n1), 12)
        .put(hash22(*n2), 22)
        .put(rw->r)
        .put(static_cast<unsigned>(rs[1] - '2'), 3)
        .put(static_cast<unsigned>(*serial), 11)
        .put(*grid, 25)
        .finish(5);
}

std::optional<Payload77> pack_dxpedition(const Words& words) {
    if (words.size() != 5 || words[1] != "RR73;") return std::nullopt;
    const auto report = parse_signed(words[4]);
    const auto c1 = pack_call28(words[0]);
    const auto c2 = pack_call28(words[2]);
    const auto hashed = call_number38(strip_angle_brackets(words[3]));
    if (!report || *report < -30 || *report > 32 || !c1 || !c2 || !hashed) return std::nullopt;
    // The report goes out in steps of 2 dB, and odd values come back one higher: -8 gives 23 / 2 =
    // 11, read as 2 * 11 - 30 = -8, while -7 gives 12, read as -6.
    return BitWriter{}
        .put(*c1, 28)
        .put(*c2, 28)
        .put(hash10(*hashed), 10)
        .put(static_cast<unsigned>((*report + 31) / 2), 5)
        .put(1, 3)
        .finish(0);
}

// A word the operator did not put in angle brackets is sent as a hash only when
// it can be a callsign (every callsign holds a digit); otherwise a phrase such as
// "HELLO WORLD" would reach the other station as "<...> WORLD".
bool may_hash_unbracketed(std::string_view word) {
    return std::any_of(word.begin(), word.end(), is_digit);
}

// The full call of a nonstandard-call message travels right-aligned (leading
// spaces, which count 0), unlike the left-aligned number its hash is taken from.
// Readers drop calls shorter than three characters, so those are not sent.
std::optional<std::uint64_t> full_call_field(std::string_view call) {
    // call_number38 is used here only as a check. It limits the call to 11 characters of
    // kAlphabet38, so the find below cannot miss and the number stays under 38^11, which fits 58
    // bits.
    if (call.size() < 3 || !call_number38(call)) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : call) n = n * 38 + kAlphabet38.find(c);
    return n;
}

// One call travels in full and the other as a 12-bit hash, which leaves room for one of three
// endings but not for a grid or report.
std::optional<Payload77> pack_nonstandard(const Words& words) {
    if (words.size() == 2 && words[0] == "CQ") {
        const std::string_view full = strip_angle_brackets(words[1]);
        const auto field = full_call_field(full);
        if (!field) return std::nullopt;
        // The last flag marks a CQ. unpack_nonstandard returns on it before it looks at the hash,
        // the order bit or the ending.
        return BitWriter{}
            .put(hash12(*call_number38(full)), 12)
            .put(*field, 58)
            .put(false)
            .put(0, 2)
            .put(true)
            .finish(4);
    }
    // These numbers are the indexes into kEndings in unpack_nonstandard.
    unsigned ending = 0;
    if (words.size() == 3) {
        if (words[2] == "RRR")
            ending = 1;
        else if (words[2] == "RR73")
            ending = 2;
        else if (words[2] == "73")
            ending = 3;
        else
            return std::nullopt;
    } else if (words.size() != 2) {
        return std::nullopt;
    }
    std::string_view hashed;
    std::string_view full;
    bool hashed_second = false;
    // The second word is tested first, so when both calls are in brackets the second is hashed and
    // the first goes in full.
    if (in_angle_brackets(words[1])) {
        hashed = strip_angle_brackets(words[1]);
        full = strip_angle_brackets(words[0]);
        hashed_second = true;
    } else if (in_angle_brackets(words[0])) {
        hashed = strip_angle_brackets(words[0]);
        full = words[1];
    } else {
        // Without brackets, the first call is hashed unless only the second fits a standard field.
        // In "PJ4/K1ABC W9XYZ" the second is hashed, so the compound call is the one sent in full.
        hashed_second = pack28(words[1]) && !pack28(words[0]);
        hashed = words[hashed_second ? 1 : 0];
        full = words[hashed_second ? 0 : 1];
        if (!may_hash_unbracketed(hashed)) return std::nullopt;
    }
    const auto hashed_number = call_number38(hashed);
    const auto field = full_call_field(full);
    if (!hashed_number || !field) return std::nullopt;
    return BitWriter{}
        .put(hash12(*hashed_number), 12)
        .put(*field, 58)
        .put(hashed_second)
        .put(ending, 2)
        .put(false)
        .finish(4);
}

// A standard message in which calls that fit no call field travel as hashes.
std::optional<Payload77> pack_hashed_retry(const Words& words) {
    // Same word counts as pack_standard takes with a third field; two bare calls were already
    // tried by pack_nonstandard.
    if (!(words.size() == 3 || (words.size() == 4 && words[2] == "R"))) return std::nullopt;
    Words copy = words;
    bool changed = false;
    for (std::size_t i = 0; i < 2; ++i) {
        std::string& w = copy[i];
        // Words that a call field can hold stay as they are. In "PJ4/K1ABC W9XYZ -12" only the
        // first is put in brackets, and pack28 then turns it into a hash.
        if (w.front() == '<' || w == "CQ" || pack28(w) || !may_hash_unbracketed(w)) continue;
        w = "<" + w + ">";
        changed = true;
    }
    // Without a change, pack_standard would only fail again as it did in pack77.
    if (!changed) return std::nullopt;
    const auto packed = pack_standard(copy);
    if (!packed) return std::nullopt;
    return *packed;
}

// Free text travels right-aligned: missing leading characters count as spaces (0).
std::optional<Payload77> pack_free_text(std::string_view text) {
    // Works on the operator's own text, not on the split words, so runs of spaces inside it
    // survive. A tab inside it is refused, since kAlphabet42 has only the plain space.
    const std::string t = to_upper(trim_white_space_end(text));
    if (t.empty() || t.size() > 13) return std::nullopt;
    // 13 digits in base 42 need 71 bits, more than a 64-bit integer holds.
    unsigned __int128 number = 0;
    for (char c : t) {
        const auto v = kAlphabet42.find(c);
        if (v == std::string_view::npos) return std::nullopt;
        number = number * 42 + v;
    }
    return BitWriter{}
        .put(static_cast<std::uint64_t>(number >> 64), 7)
        .put(static_cast<std::uint64_t>(number), 64)
        .put(0, 3)
        .finish(0);
}

// "CQ DX K1ABC ..." travels with "CQ DX" as one CQ form of the first call field.
void merge_cq_modifier(Words& words) {
    if (words.size() < 3 || words[0] != "CQ") return;
    const std::string& m = words[1];
    const bool modifier =
        (m.size() == 3 && all_of(m, is_digit)) || (m.size() >= 1 && m.size() <= 4 && all_of(m, is_letter));
    // Merging only before a word that fits a call field leaves other phrases starting with "CQ" as
    // separate words.
    if (!modifier || !pack28(words[2])) return;
    // m refers to words[1], so the new first word has to be built before the erase.
    words[0] = "CQ " + m;
    words.erase(words.begin() + 1);
}

// ---------------------------------------------------------------------------
// unpack77 pieces.

std::string grid4_text(std::uint32_t code) {
    // Undoes the arithmetic of third_field_code for codes below kGrid4Count: 32373 gives 17, 17, 7
    // and 3, which is "RR73".
    return {static_cast<char>('A' + code / 1800), static_cast<char>('A' + (code / 100) % 18),
            static_cast<char>('0' + (code / 10) % 10), static_cast<char>('0' + code % 10)};
}

std::string hashed_text(const std::optional<std::string>& call) {
    return "<" + call.value_or("...") + ">";
}

std::optional<std::string> unpack_free_text(const Payload77& p) {
    auto number = read_bits71(p);
    std::string text(13, ' ');
    // The lowest base-42 digit is the last character, so the text is filled from the end. Padding
    // blanks at the front are trimmed afterwards.
    for (int i = 12; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kAlphabet42[static_cast<std::size_t>(number % 42)];
        number /= 42;
    }
    return std::string(trim_spaces(text));
}

std::optional<std::string> unpack_telemetry(const Payload77& p) {
    auto number = read_bits71(p);
    // 18 hex digits cover 72 bits, one more than the field has, so the first digit is at most 7.
    std::string hex(18, '0');
    for (int i = 17; i >= 0; --i) {
        hex[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[static_cast<unsigned>(number & 0xF)];
        number >>= 4;
    }
    return "TELEMETRY " + hex;
}

std::optional<std::string> unpack_dxpedition(const Payload77& p, CallHashes& hashes) {
    const auto c1 = unpack28(static_cast<std::uint32_t>(read_bits(p, 0, 28)), false, false, hashes);
    if (!c1) return std::nullopt;
    const auto c2 = unpack28(static_cast<std::uint32_t>(read_bits(p, 28, 28)), false, false, hashes);
    if (!c2) return std::nullopt;
    // Ten bits can match several known calls, and lookup10 returns the first match it meets.
    const auto hashed = hashes.lookup10(static_cast<std::uint32_t>(read_bits(p, 56, 10)));
    const int report = 2 * static_cast<int>(read_bits(p, 66, 5)) - 30;
    return *c1 + " RR73; " + *c2 + " " + hashed_text(hashed) + " " + signed_report(report);
}

std::optional<std::string> unpack_field_day(const Payload77& p, unsigned subtype, CallHashes& hashes) {
    const auto c1 = unpack28(static_cast<std::uint32_t>(read_bits(p, 0, 28)), false, false, hashes);
    if (!c1) return std::nullopt;
    const auto c2 = unpack28(static_cast<std::uint32_t>(read_bits(p, 28, 28)), false, false, hashes);
    if (!c2) return std::nullopt;
    const bool r = read_flag(p, 56);
    // Subtype 4 starts its range at 17: stored 0 gives 0 + 1 + 16.
    const auto count = static_cast<unsigned>(read_bits(p, 57, 4)) + 1 + (subtype == 4 ? 16 : 0);
    const auto cls = static_cast<unsigned>(read_bits(p, 61, 3));
    const auto section = static_cast<std::size_t>(read_bits(p, 64, 7));
    // Three bits can hold 6 and 7, and seven bits can hold 0 and values above 86. None of these
    // has a class letter or table entry, so the payload is refused before the lookup.
    if (cls > 5 || section < 1 || section > kSections.size()) return std::nullopt;
    return *c1 + " " + *c2 + (r ? " R " : " ") + std::to_string(count) + static_cast<char>('A' + cls) + " " +
           std::string(kSections[section - 1]);
}

std::optional<std::string> unpack_standard(const Payload77& p, unsigned i3, CallHashes& hashes) {
    const bool slash_p = i3 == 2;
    const auto v1 = static_cast<std::uint32_t>(read_bits(p, 0, 28));
    // Bit 28 is the first call's suffix flag, so the second call starts at 29; its flag is bit 57
    // and the R flag bit 58.
    const auto v2 = static_cast<std::uint32_t>(read_bits(p, 29, 28));
    const auto c1 = unpack28(v1, read_flag(p, 28), slash_p, hashes);
    if (!c1) return std::nullopt;
    const auto c2 = unpack28(v2, read_flag(p, 57), slash_p, hashes);
    if (!c2) return std::nullopt;
    const bool r = read_flag(p, 58);
    const auto code = static_cast<std::uint32_t>(read_bits(p, 59, 15));

    // Stays empty for kThirdNone, which matches no branch below, and the text then ends after the
    // second call.
    std::string third;
    if (code < kGrid4Count)
        third = (r ? "R " : "") + grid4_text(code);
    else if (code == kThirdInvalid)
        return std::nullopt;
    else if (code == kThirdRrr)
        third = "RRR";
    else if (code == kThirdRr73)
        third = "RR73";
    else if (code == kThird73)
        third = "73";
    else if (code > kThird73) {
        // The inverse of the report offsets: 85 is +50, the last of the lower range, then 86 is
        // -50 and 105 is -31.
        const int irpt = static_cast<int>(code - kGrid4Count);
        third = (r ? "R" : "") + signed_report(irpt < 86 ? irpt - 35 : irpt - 136);
    }

    // Pairs are kept only when both fields hold full standard calls, so CQ, DE, QRZ and hashed
    // calls never enter them. Both orders are stored because either station may be named first.
    if (v1 >= kFieldStandard && v2 >= kFieldStandard) {
        hashes.remember_pair(*c1, *c2);
        hashes.remember_pair(*c2, *c1);
    }
    std::string text = *c1 + " " + *c2;
    if (!third.empty()) text += " " + third;
    return text;
}

std::optional<std::string> rtty_exchange_text(std::uint32_t exch) {
    // Codes 0, 8000 and those above 8171 belong to no exchange and fall through to nullopt.
    // Serials are padded, so 123 reads "0123", which rtty_exchange takes back as 123.
    if (exch >= 1 && exch <= 7999) return zero_padded(exch, 4);
    if (exch >= 8001 && exch <= 8072) return std::string(kStates[exch - 8001]);
    if (exch >= 8073 && exch <= 8171) return "X" + zero_padded(exch - 8072, 2);
    return std::nullopt;
}

std::optional<std::string> unpack_rtty_roundup(const Payload77& p, CallHashes& hashes) {
    const bool tu = read_flag(p, 0);
    const auto c1 = unpack28(static_cast<std::uint32_t>(read_bits(p, 1, 28)), false, false, hashes);
    if (!c1) return std::nullopt;
    const auto c2 = unpack28(static_cast<std::uint32_t>(read_bits(p, 29, 28)), false, false, hashes);
    if (!c2) return std::nullopt;
    const bool r = read_flag(p, 57);
    const auto digit = static_cast<char>('2' + read_bits(p, 58, 3));
    const auto exch = rtty_exchange_text(static_cast<std::uint32_t>(read_bits(p, 61, 13)));
    if (!exch) return std::nullopt;
    return (tu ? "TU; " : "") + *c1 + " " + *c2 + (r ? " R 5" : " 5") + digit + "9 " + *exch;
}

std::optional<std::string> unpack_nonstandard(const Payload77& p, CallHashes& hashes) {
    // Bits 0 to 11 hold the hash and 12 to 69 the full call, right-aligned in base 38, so leading
    // blanks are trimmed below.
    auto number = read_bits(p, 12, 58);
    std::string chars(11, ' ');
    for (int i = 10; i >= 0; --i) {
        chars[static_cast<std::size_t>(i)] = kAlphabet38[number % 38];
        number /= 38;
    }
    const std::string full(trim_spaces(chars));
    if (full.size() < 3) return std::nullopt;
    // Stored before the lookup below, so if both calls share a 12-bit hash, the lookup returns
    // this one.
    hashes.remember(full);
    if (read_flag(p, 73)) return "CQ " + full;

    const std::string hashed = hashed_text(hashes.lookup12(static_cast<std::uint32_t>(read_bits(p, 0, 12))));
    // Bit 70 says that the hashed call comes second, matching hashed_second in pack_nonstandard.
    std::string text = read_flag(p, 70) ? full + " " + hashed : hashed + " " + full;
    constexpr std::array<std::string_view, 4> kEndings = {"", " RRR", " RR73", " 73"};
    text += kEndings[read_bits(p, 71, 2)];
    return text;
}

// The table is const here because both calls arrive as hashes, so there is no new call to store.
std::optional<std::string> unpack_eu_vhf(const Payload77& p, const CallHashes& hashes) {
    const std::string h1 = hashed_text(hashes.lookup12(static_cast<std::uint32_t>(read_bits(p, 0, 12))));
    const std::string h2 = hashed_text(hashes.lookup22(static_cast<std::uint32_t>(read_bits(p, 12, 22))));
    const bool r = read_flag(p, 34);
    const auto digit = static_cast<char>('2' + read_bits(p, 35, 3));
    const auto serial = static_cast<unsigned>(read_bits(p, 38, 11));
    const auto g = static_cast<std::uint32_t>(read_bits(p, 49, 25));
    // 25 bits reach past the 18662400 six-character grids, and a larger number would give letters
    // outside the valid range.
    if (g >= kGrid6Count) return std::nullopt;
    // The divisors are the products of the later places, such as 57600 = 10 * 10 * 24 * 24.
    // 10150345 gives 9, 14, 2, 2, 3 and 1, which is "JO22DB".
    const std::string grid = {
        static_cast<char>('A' + g / 1036800),     static_cast<char>('A' + (g / 57600) % 18),
        static_cast<char>('0' + (g / 5760) % 10), static_cast<char>('0' + (g / 576) % 10),
        static_cast<char>('A' + (g / 24) % 24),   static_cast<char>('A' + g % 24)};
    return h1 + " " + h2 + (r ? " R 5" : " 5") + digit + zero_padded(serial, 4) + " " + grid;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string PackError::text() const {
    // No default label, so that a compiler can warn when a new Kind has no text.
    switch (kind) {
        case Kind::Empty:
            return "empty message";
        case Kind::UnsupportedCall:
            return "unsupported callsign '" + payload + "' (standard calls only in this build)";
        case Kind::CannotEncode:
            return "cannot encode field '" + payload + "'";
        case Kind::Unsupported:
            return "unsupported message: " + payload;
    }
    return {};
}

// Reads the text as an 11-digit base-38 number, left-aligned: short calls are filled up with
// blanks at the end. Lower case is not in the alphabet and is refused. The hashes depend on this
// alignment, so both stations must compute it alike.
std::optional<std::uint64_t> call_number38(std::string_view text) {
    if (text.empty() || text.size() > 11) return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < 11; ++i) {
        const auto v = i < text.size() ? kAlphabet38.find(text[i]) : 0;
        if (v == std::string_view::npos) return std::nullopt;
        n = n * 38 + v;
    }
    return n;
}

// The product is meant to wrap modulo 2^64, and its top 22 bits are the hash.
std::uint32_t hash22(std::uint64_t n) {
    return static_cast<std::uint32_t>((n * kHashMultiplier) >> 42);
}
// The top 12 bits of the same product, so this equals hash22 >> 10, and hash10 equals hash22 >>
// 12. CallHashes relies on both to serve the short hashes from the long one.
std::uint32_t hash12(std::uint64_t n) {
    return static_cast<std::uint32_t>((n * kHashMultiplier) >> 52);
}
std::uint32_t hash10(std::uint64_t n) {
    return static_cast<std::uint32_t>((n * kHashMultiplier) >> 54);
}

// Each step multiplies by the number of values of the next place, so "JO22DB" becomes 176, 1762,
// 17622, 422931 and at last 10150345. Input must already be upper case.
std::optional<std::uint32_t> grid6_number(std::string_view s) {
    if (s.size() != 6 || !is_grid4(s.substr(0, 4)) || s[4] < 'A' || s[4] > 'X' || s[5] < 'A' || s[5] > 'X')
        return std::nullopt;
    std::uint32_t n = 0;
    n = static_cast<std::uint32_t>(s[0] - 'A');
    n = n * 18 + static_cast<std::uint32_t>(s[1] - 'A');
    n = n * 10 + static_cast<std::uint32_t>(s[2] - '0');
    n = n * 10 + static_cast<std::uint32_t>(s[3] - '0');
    n = n * 24 + static_cast<std::uint32_t>(s[4] - 'A');
    n = n * 24 + static_cast<std::uint32_t>(s[5] - 'A');
    return n;
}

// Maps one call field to its 28-bit code, trying tokens, bracketed calls, CQ forms and standard
// calls in turn. The error carries the token as it was given, before trimming and upper-casing.
PackResult<Call28> pack28(std::string_view token) {
    const PackError refused{PackError::Kind::UnsupportedCall, std::string(token)};
    const std::string t = to_upper(trim_white_space(token));
    if (t == "QRZ") return Call28{kFieldQrz};
    if (t == "DE") return Call28{kFieldDe};
    if (t == "CQ") return Call28{kFieldCq};
    if (in_angle_brackets(t)) {
        const auto n = call_number38(strip_angle_brackets(t));
        if (!n) return refused;
        return Call28{kFieldHashed + hash22(*n)};
    }
    // merge_cq_modifier builds this form, the one kind of token that contains a blank.
    if (t.size() >= 3 && t.compare(0, 3, "CQ ") == 0) {
        const std::string_view m = trim_white_space(std::string_view(t).substr(3));
        if (m.size() == 3 && all_of(m, is_digit))
            return Call28{kFieldCqNumber + static_cast<std::uint32_t>(*parse_digits(m))};
        if (m.size() >= 1 && m.size() <= 4 && all_of(m, is_letter)) {
            std::uint32_t v = 0;
            // A counts as 1, so that 0 stays free for padding: "DX" is 4 * 27 + 24 = 132 and is
            // sent as 1003 + 132 = 1135.
            for (char c : m) v = v * 27 + static_cast<std::uint32_t>(c - 'A' + 1);
            return Call28{kFieldCqLetters + v};
        }
        return refused;
    }

    std::string_view call = t;
    Call28 result;
    // The suffix leaves the call before its length is checked, so "K1ABC/P" passes as five
    // characters. The flags travel outside the 28-bit value.
    if (call.size() >= 2 && (call.ends_with("/R") || call.ends_with("/P"))) {
        result.has_suffix = true;
        result.suffix_is_p = call.back() == 'P';
        call.remove_suffix(2);
    }
    if (call.size() < 3 || call.size() > 6) return refused;
    std::string positions;
    // The district digit has to stand in the third place. "K1ABC" has it second and gets a blank
    // in front, which needs a sixth place and so rules out six-character calls.
    if (is_digit(call[2]))
        positions = std::string(call);
    else if (is_digit(call[1]) && call.size() < 6)
        positions = " " + std::string(call);
    else
        return refused;
    positions.resize(6, ' ');

    constexpr std::array<std::string_view, 6> kAlphabets = {kCallP1,   kCallP2,   kCallP3,
                                                            kCallP456, kCallP456, kCallP456};
    // " K1ABC" has the digits 0, 20, 1, 1, 2 and 3, which combine to 3957069; with kFieldStandard
    // added the code is 10214965.
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto v = kAlphabets[i].find(positions[i]);
        if (v == std::string_view::npos) return refused;
        n = n * static_cast<std::uint32_t>(kAlphabets[i].size()) + static_cast<std::uint32_t>(v);
    }
    result.value = kFieldStandard + n;
    return result;
}

// For message forms without suffix bits. Tokens and CQ forms lie below kFieldHashed and are
// refused, as is a call with "/P" or "/R", because its suffix would be lost.
std::optional<std::uint32_t> pack_call28(std::string_view token) {
    if (in_angle_brackets(token)) {
        const auto n = call_number38(strip_angle_brackets(token));
        if (!n) return std::nullopt;
        return kFieldHashed + hash22(*n);
    }
    const auto c = pack28(token);
    if (!c || c->value < kFieldHashed || c->has_suffix) return std::nullopt;
    return c->value;
}

// The first form that fits wins, so the order of the steps decides what is sent. Free text comes
// last: "K1ABC W9XYZ" has only 11 characters and would fit there too.
PackResult<Payload77> pack77(std::string_view text) {
    Words words;
    for (const auto w : split_white_space(text)) words.push_back(to_upper(w));
    if (words.empty()) return PackError{PackError::Kind::Empty, {}};
    // Has to run before pack_standard, for which "CQ DX K1ABC FN42" would be one word too many.
    merge_cq_modifier(words);

    // Kept beyond this test because its error is the one reported when no other form fits.
    auto standard = pack_standard(words);
    if (standard) return standard;
    // The list deduces one function pointer type, so a new step needs the same signature.
    for (auto step : {pack_field_day, pack_rtty_roundup, pack_eu_vhf, pack_dxpedition, pack_nonstandard,
                      pack_hashed_retry}) {
        if (const auto p = step(words)) return *p;
    }
    if (const auto p = pack_free_text(text)) return *p;
    return standard;
}

// The reverse of pack28. The suffix arguments matter only for standard calls; tokens, CQ forms and
// hashed calls ignore them.
std::optional<std::string> unpack28(std::uint32_t value, bool suffix_flag, bool suffix_is_p,
                                    CallHashes& hashes) {
    if (value == kFieldDe) return "DE";
    if (value == kFieldQrz) return "QRZ";
    if (value == kFieldCq) return "CQ";
    // The codes from 3 to 1002 hold the numbers 000 to 999, and the padding restores leading
    // zeros.
    if (value < kFieldCqLetters) return "CQ " + zero_padded(value - kFieldCqNumber, 3);
    if (value <= kFieldCqLettersMax) {
        // 1135 leaves 132, which gives X (24), then D (4), then two blanks that are trimmed: "CQ
        // DX".
        std::uint32_t v = value - kFieldCqLetters;
        std::string letters(4, ' ');
        for (int i = 3; i >= 0; --i) {
            letters[static_cast<std::size_t>(i)] = kCallP456[v % 27];
            v /= 27;
        }
        return "CQ " + std::string(trim_spaces(letters));
    }
    if (value < kFieldHashed) return std::nullopt;
    if (value < kFieldStandard) return hashed_text(hashes.lookup22(value - kFieldHashed));

    std::uint32_t n = value - kFieldStandard;
    std::string chars(6, ' ');
    constexpr std::array<std::string_view, 6> kAlphabets = {kCallP1,   kCallP2,   kCallP3,
                                                            kCallP456, kCallP456, kCallP456};
    // Takes the places from last to first, each divided by the size of its own alphabet, so the
    // sizes must match those in pack28.
    for (int i = 5; i >= 0; --i) {
        const auto& alphabet = kAlphabets[static_cast<std::size_t>(i)];
        chars[static_cast<std::size_t>(i)] = alphabet[n % alphabet.size()];
        n /= static_cast<std::uint32_t>(alphabet.size());
    }
    std::string call(trim_spaces(chars));
    // Added before remember, so "K1ABC/P" is stored and hashed as a call of its own.
    if (suffix_flag) call += suffix_is_p ? "/P" : "/R";
    hashes.remember(call);
    return call;
}

// The last three bits choose the form. Type 0 is divided further by the three bits before them,
// which in the other types belong to ordinary fields.
std::optional<std::string> unpack77(const Payload77& p, CallHashes& hashes) {
    const auto i3 = static_cast<unsigned>(read_bits(p, 74, 3));
    switch (i3) {
        case 0:
            switch (read_bits(p, 71, 3)) {
                case 0:
                    return unpack_free_text(p);
                case 1:
                    return unpack_dxpedition(p, hashes);
                case 3:
                    return unpack_field_day(p, 3, hashes);
                case 4:
                    return unpack_field_day(p, 4, hashes);
                case 5:
                    return unpack_telemetry(p);
                default:
                    return std::nullopt;
            }
        case 1:
        case 2:
            return unpack_standard(p, i3, hashes);
        case 3:
            return unpack_rtty_roundup(p, hashes);
        case 4:
            return unpack_nonstandard(p, hashes);
        case 5:
            return unpack_eu_vhf(p, hashes);
        default:
            return std::nullopt;
    }
}

// The subtype is compared only for type 0, since in the other types those bits are part of a
// field.
bool is_contest_payload(const Payload77& p) {
    const auto i3 = read_bits(p, 74, 3);
    const auto subtype = read_bits(p, 71, 3);
    return (i3 == 0 && (subtype == 1 || subtype == 3 || subtype == 4)) || i3 == 3 || i3 == 5;
}

// Accepts plain standard messages: no suffix flags, and no R in front of a grid.
bool is_everyday_exchange(const Payload77& p) {
    const auto i3 = read_bits(p, 74, 3);
    if (i3 != 1 && i3 != 2) return false;
    if (read_flag(p, 28) || read_flag(p, 57)) return false;
    const auto third = read_bits(p, 59, 15);
    const bool grid = third < kGrid4Count;
    if (read_flag(p, 58) && grid) return false;
    // With DE, QRZ or a CQ form in the first field, only a grid or nothing may follow. A report or
    // "73" needs a call or a hash there.
    return read_bits(p, 0, 28) >= kFieldHashed || grid || third == kThirdNone;
}

// Takes one to three letters after the last digit, which must be the second or third character
// with a letter before it. "K1ABC" passes, while the locator "FN42" fails because its last digit
// is the fourth character.
bool is_callsign_like(std::string_view word) {
    while (word.ends_with("/P")) word.remove_suffix(2);
    while (word.ends_with("/R")) word.remove_suffix(2);
    if (word.size() < 3 || word.size() > 6) return false;
    if (!all_of(word, [](char c) { return is_letter(c) || is_digit(c); })) return false;
    const auto last_digit = word.find_last_of("0123456789");
    if (last_digit != 1 && last_digit != 2) return false;
    const auto before = word.substr(0, last_digit);
    const auto after = word.size() - last_digit - 1;
    return std::any_of(before.begin(), before.end(), is_letter) && after >= 1 && after <= 3;
}

// After "CQ" a single call is enough, so "CQ K1ABC FN42" passes.
bool is_two_call_message(std::string_view text) {
    const auto words = split_white_space(text);
    if (words.size() < 2) return false;
    if (words[0] != "CQ") return is_callsign_like(words[0]) && is_callsign_like(words[1]);
    // A short word after "CQ" is skipped unless it looks like a call itself: "CQ DX K1ABC" is
    // judged by its third word, "CQ K1A FN42" by its second.
    const bool modifier = words.size() >= 3 && words[1].size() <= 4 && !is_callsign_like(words[1]);
    return is_callsign_like(words[modifier ? 2 : 1]);
}

namespace {

constexpr std::array<std::string_view, 6> kPlainTokens = {"RR73", "QRZ", "RRR", "CQ", "DE", "73"};

// Looks at the first character, so word must not be empty; split_white_space never yields an empty
// one.
bool is_token_or_hashed(std::string_view word) {
    return word.front() == '<' || std::find(kPlainTokens.begin(), kPlainTokens.end(), word) != kPlainTokens.end();
}

// The part of a compound call that carries the call itself: the longest part
// holding a digit, the last of equally long ones; empty when none holds one.
std::string_view call_core(std::string_view word) {
    std::string_view best;
    std::size_t start = 0;
    while (start <= word.size()) {
        // Without another slash the part runs to the end of the word, and start then passes
        // word.size(), which ends the loop. "PJ4/K1ABC" gives "K1ABC".
        const auto slash = std::min(word.find('/', start), word.size());
        const auto part = word.substr(start, slash - start);
        if (part.find_first_of("0123456789") != std::string_view::npos && part.size() >= best.size()) best = part;
        start = slash + 1;
    }
    return best;
}

}  // namespace

// Every word must be a token, a hashed call or something close to a call. Text without words
// passes, since no word fails.
bool is_plausible_text(std::string_view text) {
    for (const auto word : split_white_space(text)) {
        if (is_token_or_hashed(word)) continue;
        if (word.size() < 3 || word.size() > 11) return false;
        if (!all_of(word, [](char c) { return is_letter(c) || is_digit(c) || c == '/'; })) return false;
        const std::string_view best = call_core(word);
        if (best.empty()) return false;
        // At most three characters may stand before the first digit.
        if (best.find_first_of("0123456789") > 3) return false;
        // Special-event calls put a number (an anniversary, a year) where
        // the one district digit goes, and may run to five letters after it.
        const std::size_t last_digit = best.find_last_of("0123456789");
        // Two digits in a row mark such a call: "GB100ABCDE" passes with five letters after the
        // number, "K1ABCDE" does not.
        const bool numbered = last_digit > 0 && is_digit(best[last_digit - 1]);
        if (best.size() - 1 - last_digit > (numbered ? 5u : 4u)) return false;
    }
    return true;
}

// Differs from is_plausible_text in that the core must end in a letter, so a locator such as
// "FN42" fails. Length and other characters are not checked here.
bool is_call_shaped_text(std::string_view text) {
    for (const auto word : split_white_space(text)) {
        if (is_token_or_hashed(word)) continue;
        const std::string_view core = call_core(word);
        if (core.empty() || !is_letter(core.back())) return false;
        std::size_t digit_runs = 0;
        // Adds one where a digit starts a run: "3DA0XYZ" has two runs and passes, "A1B2C3D" has
        // three and fails.
        for (std::size_t i = 0; i < core.size(); ++i)
            digit_runs += is_digit(core[i]) && (i == 0 || !is_digit(core[i - 1]));
        if (digit_runs > 2) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

void CallHashes::remember(std::string_view call) {
    const std::string t = to_upper(trim_white_space(call));
    // The length test comes first, so front() is never called on an empty string. Bracketed text
    // is skipped because it is a resolved hash or "<...>", not a call received in full.
    if (t.size() < 3 || t.front() == '<') return;
    const auto [it, inserted] = arrivals_.try_emplace(t, 0);
    // A repeated call gets a new, higher number too, so recent_calls orders by the last arrival,
    // not the first.
    it->second = ++arrival_count_;
    // A call that cannot be numbered, such as one longer than 11 characters, stays in arrivals_
    // but cannot be found by hash.
    if (const auto n = call_number38(t)) {
        const auto h = hash22(*n);
        // The hash tables point at the keys of arrivals_, so those keys must not move or be erased
        // while the tables are in use. When two calls share a hash, the later one takes the entry.
        by_hash22_[h] = &it->first;
        by_hash12_[h >> 10] = &it->first;
    }
}

void CallHashes::remember_pair(std::string_view first, std::string_view second) {
    // Removing the same pair first moves it to the end, so pairs_ stays free of duplicates and
    // runs from oldest to newest. The limit below can then drop the front.
    std::erase_if(pairs_, [&](const auto& p) { return p.first == first && p.second == second; });
    pairs_.emplace_back(first, second);
    if (pairs_.size() > kMaxPairs) pairs_.erase(pairs_.begin());
}

std::optional<std::string> CallHashes::lookup22(std::uint32_t hash) const {
    const auto it = by_hash22_.find(hash);
    if (it == by_hash22_.end()) return std::nullopt;
    return *it->second;
}

std::optional<std::string> CallHashes::lookup12(std::uint32_t hash) const {
    const auto it = by_hash12_.find(hash);
    if (it == by_hash12_.end()) return std::nullopt;
    return *it->second;
}

// Has no table of its own: it walks the 22-bit entries and compares their top ten bits. The first
// match in the table's order wins, not the newest call.
std::optional<std::string> CallHashes::lookup10(std::uint32_t hash) const {
    for (const auto& [key, call] : by_hash22_)
        if ((key >> 12) == hash) return *call;
    return std::nullopt;
}

std::vector<std::string> CallHashes::recent_calls(std::size_t limit) const {
    std::vector<std::pair<std::uint64_t, const std::string*>> by_arrival;
    by_arrival.reserve(arrivals_.size());
    for (const auto& [call, arrival] : arrivals_) by_arrival.emplace_back(arrival, &call);
    std::sort(by_arrival.begin(), by_arrival.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> calls;
    for (const auto& [arrival, call] : by_arrival) {
        // Tested before each call is added, so a limit of 0 gives an empty list. Calls that pack28
        // refuses do not count towards the limit.
        if (calls.size() >= limit) break;
        if (pack28(*call)) calls.push_back(*call);
    }
    return calls;
}

// Newest first, by walking pairs_ backwards; the smaller of the two sizes keeps the end iterator
// within the list.
std::vector<std::pair<std::string, std::string>> CallHashes::recent_pairs(std::size_t limit) const {
    const auto n = std::min(limit, pairs_.size());
    return {pairs_.rbegin(), pairs_.rbegin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace qv
