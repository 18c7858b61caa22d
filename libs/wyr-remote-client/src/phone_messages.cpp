/*
 * Turns the bytes of a phone's command into a typed PhoneToDecoder value, and such a value back
 * into one uniform JSON object. PhoneJsonParser builds a tree of PhoneJson nodes, read_command
 * picks the variant by its tag, and read_fields fills that variant's struct through PhoneFields,
 * which hides whether the command came as an object or as an array. A failure in any of these
 * steps travels up as false or an empty optional, and partly filled values are dropped. Reading
 * and writing share the positions in kPhoneVariants, so that table has to agree with the order of
 * PhoneToDecoder's alternatives.
 */
#include "wyr/remote/phone_messages.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "wyr/utf8.hpp"

namespace wyr::remote {

namespace {

// Limits the recursion between value, object and array. The outermost container has depth 1, so
// 127 nested brackets still parse and the 128th is refused.
constexpr int kMaxPhoneJsonDepth = 127;

// A parsed JSON value that keeps what a general JSON library hides: repeated keys, and a number's
// own text (so that -0, 2.0 and 1e3 stay apart from integers).
struct PhoneJson {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool flag = false;
    std::string text;  // a number's text or a string's decoded value
    std::vector<PhoneJson> items;  // an array's elements, or an object's member values
    // keys[i] belongs to items[i]: object() appends to both together, repeated keys included, so
    // the two stay equally long. An array leaves keys empty.
    std::vector<std::string> keys;  // an object's keys, beside their values in items
};

// A recursive-descent parser over a borrowed view, so the bytes must outlive it. Once value() has
// returned false, both pos_ and the output may be half done, and the whole parse has to be given
// up.
class PhoneJsonParser {
public:
    explicit PhoneJsonParser(std::string_view in) : in_(in) {}

    // Chooses the reader by the first character that is not a space. The depth passed in is the
    // number of containers already open around this value. Any other character goes to number(),
    // which refuses it unless it is a digit or a minus sign.
    bool value(PhoneJson& out, int depth) {
        skip_space();
        if (pos_ >= in_.size()) return false;
        switch (in_[pos_]) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': out.kind = PhoneJson::Kind::string; return string(out.text);
            case 't': out.kind = PhoneJson::Kind::boolean; out.flag = true; return literal("true");
            case 'f': out.kind = PhoneJson::Kind::boolean; return literal("false");
            case 'n': out.kind = PhoneJson::Kind::null; return literal("null");
            default: out.kind = PhoneJson::Kind::number; return number(out.text);
        }
    }
    // The index just behind the parsed value. What follows is not looked at, so the caller decides
    // whether more bytes are allowed.
    std::size_t position() const { return pos_; }

private:
    void skip_space() {
        while (pos_ < in_.size() && (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r'))
            ++pos_;
    }
    // Spaces are skipped even when the character does not match. The failed eat(',') that ends a
    // list therefore leaves pos_ on the next real character, where the closing bracket is
    // expected.
    bool eat(char c) {
        skip_space();
        if (pos_ < in_.size() && in_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Compares the word alone, not what comes after it. In "[truex]" the word matches, and the
    // leftover x then makes array() fail when it looks for a comma or bracket.
    bool literal(std::string_view word) {
        if (in_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    bool object(PhoneJson& out, int depth) {
        if (depth > kMaxPhoneJsonDepth) return false;
        out.kind = PhoneJson::Kind::object;
        ++pos_;
        if (eat('}')) return true;
        do {
            skip_space();
            std::string key;
            PhoneJson member;
            // The quote is checked first because string() steps over it unseen. It also makes a
            // trailing comma fail: in {"a":1,} a brace stands where the next key must begin.
            if (pos_ >= in_.size() || in_[pos_] != '"' || !string(key) || !eat(':') || !value(member, depth))
                return false;
            out.keys.push_back(std::move(key));
            out.items.push_back(std::move(member));
        } while (eat(','));
        return eat('}');
    }
    bool array(PhoneJson& out, int depth) {
        if (depth > kMaxPhoneJsonDepth) return false;
        out.kind = PhoneJson::Kind::array;
        ++pos_;
        if (eat(']')) return true;
        do {
            PhoneJson item;
            // After a comma another value is required. In [1,] the closing bracket reaches
            // number(), which finds no digit and refuses it.
            if (!value(item, depth)) return false;
            out.items.push_back(std::move(item));
        } while (eat(','));
        return eat(']');
    }
    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }
    // Follows the JSON grammar for numbers and copies their text unchanged. Converting here would
    // lose the difference between 2 and 2.0 that read_int depends on.
    bool number(std::string& out) {
        const std::size_t start = pos_;
        if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
        // A leading zero ends the integer part. From "012" this takes "0" and leaves "12" behind,
        // which the enclosing container or the end-of-text check then refuses.
        if (pos_ < in_.size() && in_[pos_] == '0') ++pos_;
        else if (!digits()) return false;
        if (pos_ < in_.size() && in_[pos_] == '.') {
            ++pos_;
            if (!digits()) return false;
        }
        if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
            if (!digits()) return false;
        }
        out.assign(in_.substr(start, pos_ - start));
        return true;
    }
    // Reads exactly four hex digits, shifting the earlier ones up by four bits each time: "00e9"
    // gives 0xE9. The length is checked first so that the loop cannot run past the input.
    bool hex4(std::uint32_t& out) {
        if (pos_ + 4 > in_.size()) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    // Called with pos_ just behind the backslash. It appends the decoded character, and an unknown
    // escape fails the whole string.
    bool escape(std::string& out) {
        if (pos_ >= in_.size()) return false;
        const char c = in_[pos_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        // A low surrogate may stand only as the second half of a pair, so one met first is
        // refused.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(cp));
        return true;
    }
    // Expects pos_ on the opening quote. Plain bytes are copied in runs between escapes, where run
    // marks the start of the current one.
    bool string(std::string& out) {
        ++pos_;
        std::size_t run = pos_;
        // Checks and appends the run so far. Each run must be valid UTF-8 by itself, so a
        // multi-byte character cannot be split by an escape.
        const auto flush = [&] {
            const std::string_view raw = in_.substr(run, pos_ - run);
            if (!is_valid_utf8(raw)) return false;
            out += raw;
            return true;
        };
        while (pos_ < in_.size()) {
            // Unsigned, because with a signed char the bytes from 0x80 up would be negative and
            // fail the control-character test below.
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (c == '"') {
                if (!flush()) return false;
                ++pos_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!flush()) return false;
                ++pos_;
                if (!escape(out)) return false;
                // The next run starts behind the escape, whose decoded form is already in out.
                run = pos_;
                continue;
            }
            ++pos_;
        }
        return false;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
};

// A command's tag and its number of fields, the tag itself not counted.
struct VariantShape {
    std::string_view tag;
    std::size_t field_count;
};
// The index here is the case number in read_fields and the value of command.index() in
// phone_message_json. Moving or inserting a row means changing all three places together.
constexpr std::array<VariantShape, 10> kPhoneVariants{{{"set_band", 2},
                                                       {"set_freq", 2},
                                                       {"set_mode", 2},
                                                       {"call", 5},
                                                       {"arm_tx", 2},
                                                       {"heartbeat", 1},
                                                       {"halt_tx", 1},
                                                       {"request_waterfall", 2},
                                                       {"set_alert_rules", 7},
                                                       {"take_control", 2}}};
// The position is the enumeration's numeric value: read_enum casts from it, and phone_message_json
// indexes with it.
constexpr std::array<std::string_view, 2> kSlotNames{"even", "odd"};

// The match is exact and case-sensitive. A tag given as a number is refused, even though read_enum
// takes positions for its enumerations.
std::optional<std::size_t> variant_of(const PhoneJson& tag) {
    if (tag.kind != PhoneJson::Kind::string) return std::nullopt;
    for (std::size_t i = 0; i < kPhoneVariants.size(); ++i)
        if (kPhoneVariants[i].tag == tag.text) return i;
    return std::nullopt;
}

// Integers as the phone must write them: no fraction, no exponent, no -0, within [low, high].
template <class Int>
bool read_int(const PhoneJson* v, Int& out) {
    // A null pointer stands for a field the object did not contain, so a missing number fails like
    // a wrong one.
    if (!v || v->kind != PhoneJson::Kind::number) return false;
    const std::string& t = v->text;
    if (t.find_first_of(".eE") != std::string::npos || t == "-0") return false;
    // The text holds at least one digit by number()'s rules, so front() has something to read.
    if (std::is_unsigned_v<Int> && t.front() == '-') return false;
    // The range is that of Int: 256 read into a std::uint8_t gives an out-of-range error, not 0.
    // The end is compared too, so the whole text must have been used.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc{} && end == t.data() + t.size();
}
bool read_bool(const PhoneJson* v, bool& out) {
    if (!v || v->kind != PhoneJson::Kind::boolean) return false;
    out = v->flag;
    return true;
}
bool read_text(const PhoneJson* v, std::string& out) {
    if (!v || v->kind != PhoneJson::Kind::string) return false;
    out = v->text;
    return true;
}
// Appends as it goes, so a wrong item leaves the earlier ones in out. read_fields then discards
// the struct that holds them.
bool read_texts(const PhoneJson* v, std::vector<std::string>& out) {
    if (!v || v->kind != PhoneJson::Kind::array) return false;
    for (const auto& item : v->items) {
        if (item.kind != PhoneJson::Kind::string) return false;
        out.push_back(item.text);
    }
    return true;
}
// An enumeration by name, by position, or as {"name": null} / {"name": {}}.
template <class Enum, std::size_t N>
bool read_enum(const PhoneJson* v, const std::array<std::string_view, N>& names, Enum& out) {
    // For kSlotNames, "odd", 1 and {"odd": null} all give the value 1, while 2 is refused as past
    // the end.
    if (!v) return false;
    const auto by_name = [&](const std::string& name) {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == name) {
                out = static_cast<Enum>(i);
                return true;
            }
        return false;
    };
    switch (v->kind) {
        case PhoneJson::Kind::string: return by_name(v->text);
        case PhoneJson::Kind::number: {
            std::uint8_t position = 0;
            if (!read_int(v, position) || position >= N) return false;
            out = static_cast<Enum>(position);
            return true;
        }
        case PhoneJson::Kind::object: {
            // Exactly one key also rules out a repeated one, as the parser keeps both copies.
            if (v->keys.size() != 1) return false;
            const PhoneJson& inner = v->items[0];
            const bool empty = inner.kind == PhoneJson::Kind::null ||
                               (inner.kind == PhoneJson::Kind::object && inner.keys.empty());
            return empty && by_name(v->keys[0]);
        }
        default: return false;
    }
}
bool read_quiet_hours(const PhoneJson* v, std::optional<QuietHours>& out) {
    // Missing or null means no quiet hours and counts as success, unlike the other readers, which
    // fail on a missing field. out keeps its empty value.
    if (!v || v->kind == PhoneJson::Kind::null) return true;
    QuietHours hours;
    if (v->kind == PhoneJson::Kind::array) {
        if (v->items.size() != 2 || !read_int(&v->items[0], hours.start_hhmm) ||
            !read_int(&v->items[1], hours.end_hhmm))
            return false;
    } else if (v->kind == PhoneJson::Kind::object) {
        const PhoneJson* start = nullptr;
        const PhoneJson* end = nullptr;
        for (std::size_t i = 0; i < v->keys.size(); ++i) {
            const std::string& key = v->keys[i];
            // Unknown keys are skipped, but a second start_hhmm or end_hhmm finds its slot taken
            // and fails. A key that never came stays null, which read_int refuses below.
            const PhoneJson** slot = key == "start_hhmm" ? &start : key == "end_hhmm" ? &end : nullptr;
            if (!slot) continue;
            if (*slot) return false;
            *slot = &v->items[i];
        }
        if (!read_int(start, hours.start_hhmm) || !read_int(end, hours.end_hhmm)) return false;
    } else {
        return false;
    }
    out = hours;
    return true;
}

// A variant's fields, by name in the object form or by position in the array form. A field given
// twice spoils the whole command.
class PhoneFields {
public:
    PhoneFields(const PhoneJson& message, bool positional) : message_(message), positional_(positional) {}
    // Returns null when the name is absent. The array form ignores the name, the object form
    // ignores the index, so both must be given correctly at each call.
    const PhoneJson* take(std::string_view name, std::size_t index) {
        // Item 0 is the tag, hence the shift by one. read_command has already compared the array's
        // length with field_count, which keeps this index in bounds.
        if (positional_) return &message_.items[index + 1];
        const PhoneJson* found = nullptr;
        for (std::size_t i = 0; i < message_.keys.size(); ++i) {
            if (message_.keys[i] != name) continue;
            // Noticed only for names that are asked for, so repeated() has a meaning only after
            // read_fields has run. Unknown keys may repeat.
            if (found) repeated_ = true;
            found = &message_.items[i];
        }
        return found;
    }
    bool repeated() const { return repeated_; }

private:
    const PhoneJson& message_;
    bool positional_;
    bool repeated_ = false;
};

std::optional<PhoneToDecoder> read_fields(std::size_t variant, PhoneFields& f) {
    using namespace from_phone;
    // Each later read stands to the left of && ok, so it still runs after an earlier failure, and
    // one false result sticks until the end of the case.
    bool ok = true;
    const auto u64 = [&](std::string_view name, std::size_t i, std::uint64_t& out) { ok = read_int(f.take(name, i), out) && ok; };
    switch (variant) {
        case 0: {
            SetBand m;
            u64("cmd_id", 0, m.cmd_id);
            ok = read_text(f.take("band", 1), m.band) && ok;
            if (ok) return m;
            break;
        }
        case 1: {
            SetFreq m;
            u64("cmd_id", 0, m.cmd_id);
            u64("freq_hz", 1, m.freq_hz);
            if (ok) return m;
            break;
        }
        case 2: {
            SetMode m;
            u64("cmd_id", 0, m.cmd_id);
            ok = read_enum(f.take("mode", 1), kModeNames, m.mode) && ok;
            if (ok) return m;
            break;
        }
        case 3: {
            Call m;
            u64("cmd_id", 0, m.cmd_id);
            ok = read_text(f.take("target_call", 1), m.target_call) && ok;
            u64("decode_id", 2, m.decode_id);
            ok = read_enum(f.take("slot", 3), kSlotNames, m.slot) && ok;
            ok = read_int(f.take("audio_hz", 4), m.audio_hz) && ok;
            if (ok) return m;
            break;
        }
        case 4: {
            ArmTx m;
            u64("cmd_id", 0, m.cmd_id);
            ok = read_int(f.take("timeout_secs", 1), m.timeout_secs) && ok;
            if (ok) return m;
            break;
        }
        case 5: {
            Heartbeat m;
            ok = read_int(f.take("ts", 0), m.ts);
            if (ok) return m;
            break;
        }
        case 6: {
            HaltTx m;
            u64("cmd_id", 0, m.cmd_id);
            if (ok) return m;
            break;
        }
        case 7: {
            RequestWaterfall m;
            u64("cmd_id", 0, m.cmd_id);
            ok = read_int(f.take("every_n_cycles", 1), m.every_n_cycles) && ok;
            if (ok) return m;
            break;
        }
        case 8: {
            SetAlertRules m;
            u64("cmd_id", 0, m.cmd_id);
            ok = read_bool(f.take("new_dxcc", 1), m.new_dxcc) && ok;
            ok = read_bool(f.take("new_grid", 2), m.new_grid) && ok;
            ok = read_bool(f.take("calling_me", 3), m.calling_me) && ok;
            ok = read_texts(f.take("watched_calls", 4), m.watched_calls) && ok;
            ok = read_texts(f.take("bands", 5), m.bands) && ok;
            ok = read_quiet_hours(f.take("quiet_hours", 6), m.quiet_hours) && ok;
            if (ok) return m;
            break;
        }
        // Position 9, the last row of kPhoneVariants.
        default: {
            TakeControl m;
            u64("cmd_id", 0, m.cmd_id);
            ok = read_text(f.take("app_device_id", 1), m.app_device_id) && ok;
            if (ok) return m;
            break;
        }
    }
    return std::nullopt;
}

std::optional<PhoneToDecoder> read_command(const PhoneJson& message) {
    if (message.kind == PhoneJson::Kind::array) {
        if (message.items.empty()) return std::nullopt;
        const auto variant = variant_of(message.items[0]);
        // The array form must be complete: ["set_freq", 7, 14074000] has 3 items, the tag and 2
        // fields. Even quiet_hours needs its place there, with null for none.
        if (!variant || message.items.size() != 1 + kPhoneVariants[*variant].field_count) return std::nullopt;
        PhoneFields fields(message, true);
        return read_fields(*variant, fields);
    }
    if (message.kind != PhoneJson::Kind::object) return std::nullopt;
    const PhoneJson* tag = nullptr;
    for (std::size_t i = 0; i < message.keys.size(); ++i) {
        // The tag may stand anywhere in the object, but two of them make the command ambiguous and
        // it is refused.
        if (message.keys[i] != "type") continue;
        if (tag) return std::nullopt;
        tag = &message.items[i];
    }
    const auto variant = tag ? variant_of(*tag) : std::nullopt;
    if (!variant) return std::nullopt;
    PhoneFields fields(message, false);
    auto command = read_fields(*variant, fields);
    // Asked after read_fields, because the repeats are found while the fields are being taken.
    if (fields.repeated()) return std::nullopt;
    return command;
}

}  // namespace

std::optional<std::uint64_t> command_id(const PhoneToDecoder& command) {
    return std::visit(
        [](const auto& m) -> std::optional<std::uint64_t> {
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, from_phone::Heartbeat>) return std::nullopt;
            else return m.cmd_id;
        },
        command);
}

// Reads one command from the front of the bytes and returns where it ended. The two messages
// separate text that is not JSON from JSON that is no known command.
Result<ReadPhoneMessage> parse_phone_to_decoder(std::string_view bytes) {
    PhoneJsonParser parser(bytes);
    PhoneJson message;
    if (!parser.value(message, 0))
        return Result<ReadPhoneMessage>::failure(ErrorCode::invalid_argument, "The command is not one JSON value");
    auto command = read_command(message);
    if (!command) return Result<ReadPhoneMessage>::failure(ErrorCode::invalid_argument, "The command does not read");
    return ReadPhoneMessage{std::move(*command), parser.position()};
}

// Writes the object form whatever form was read: enumerations by name, and quiet_hours present
// even when empty, as null.
nlohmann::json phone_message_json(const PhoneToDecoder& command) {
    using namespace from_phone;
    nlohmann::json j{{"type", kPhoneVariants[command.index()].tag}};
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, SetBand>) j.update({{"cmd_id", m.cmd_id}, {"band", m.band}});
            else if constexpr (std::is_same_v<T, SetFreq>) j.update({{"cmd_id", m.cmd_id}, {"freq_hz", m.freq_hz}});
            else if constexpr (std::is_same_v<T, SetMode>) j.update({{"cmd_id", m.cmd_id}, {"mode", mode_name(m.mode)}});
            else if constexpr (std::is_same_v<T, Call>)
                j.update({{"cmd_id", m.cmd_id},
                          {"target_call", m.target_call},
                          {"decode_id", m.decode_id},
                          {"slot", kSlotNames[static_cast<std::size_t>(m.slot)]},
                          {"audio_hz", m.audio_hz}});
            else if constexpr (std::is_same_v<T, ArmTx>) j.update({{"cmd_id", m.cmd_id}, {"timeout_secs", m.timeout_secs}});
            else if constexpr (std::is_same_v<T, Heartbeat>) j["ts"] = m.ts;
            else if constexpr (std::is_same_v<T, HaltTx>) j["cmd_id"] = m.cmd_id;
            else if constexpr (std::is_same_v<T, RequestWaterfall>)
                j.update({{"cmd_id", m.cmd_id}, {"every_n_cycles", m.every_n_cycles}});
            else if constexpr (std::is_same_v<T, SetAlertRules>) {
                j.update({{"cmd_id", m.cmd_id},
                          {"new_dxcc", m.new_dxcc},
                          {"new_grid", m.new_grid},
                          {"calling_me", m.calling_me},
                          {"watched_calls", m.watched_calls},
                          {"bands", m.bands}});
                j["quiet_hours"] = m.quiet_hours ? nlohmann::json{{"start_hhmm", m.quiet_hours->start_hhmm},
                                                                  {"end_hhmm", m.quiet_hours->end_hhmm}}
                                                 : nlohmann::json(nullptr);
            } else j.update({{"cmd_id", m.cmd_id}, {"app_device_id", m.app_device_id}});
        },
        command);
    return j;
}

// Spaces, tabs and line breaks may follow the command. Anything else, such as a second value,
// makes the whole text unreadable.
std::optional<nlohmann::json> read_phone_message(std::string_view plaintext) {
    auto read = parse_phone_to_decoder(plaintext);
    if (!read.ok()) return std::nullopt;
    for (const char c : plaintext.substr(read.value().end))
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::nullopt;
    return phone_message_json(read.value().message);
}

}  // namespace wyr::remote
