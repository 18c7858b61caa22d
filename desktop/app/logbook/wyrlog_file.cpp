/*
 * Turns the text of the stored logbook record into a SavedWyrlog and back. Reading parses the
 * text, walks it a second time for repeated member names and then passes the document to the
 * strict member readers, so one bad member refuses the whole text. Writing appends to a single
 * string in a fixed member order. The two directions share no state, but what the writer emits has
 * to stay acceptable to the reader, because WyrlogState moves a refused file aside.
 */
#include "wyrlog_file.hpp"

#include <array>
#include <set>

#include <fmt/format.h>

#include "json_reader.hpp"

namespace wyr::logbook {
namespace {

// The names read_wyrlog_file asks for, in the order write_wyrlog_file emits them; the three have
// to change together.
constexpr std::array<std::string_view, 6> kFields = {"enabled", "server", "key", "queue", "sent", "blocked"};

// Finds a member name given twice in one object anywhere in the text, which the JSON value
// would keep only once.
class DuplicateFinder : public nlohmann::json_sax<Json> {
public:
    // Plain values carry no names, so these callbacks only return true, which tells the parser to
    // go on.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Names are compared within one pair of braces only: "id" in two contacts of the queue is no
    // repetition.
    bool start_object(std::size_t) override {
        keys_.emplace_back();
        return true;
    }
    // False stops the walk at the first repetition: in {"sent":1,"sent":2} the second insert fails
    // and `duplicate` becomes "sent".
    bool key(string_t& name) override {
        if (keys_.back().insert(name).second) return true;
        duplicate = name;
        return false;
    }
    bool end_object() override {
        keys_.pop_back();
        return true;
    }
    // An array's own set stays empty, since objects inside it open sets of their own.
    bool start_array(std::size_t) override {
        keys_.emplace_back();
        return true;
    }
    bool end_array() override {
        keys_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    std::string duplicate;

private:
    // One set for each object or array still open, the innermost last.
    std::vector<std::set<std::string>> keys_;
};

// UTF-8 as it is, with escapes only for the quotation mark, the backslash and control characters.
void append_json_string(std::string& out, std::string_view value) {
    out += '"';
    // Start of the run not yet copied. For a"b the run "a" goes out at i = 1, the escape follows,
    // `plain` becomes 2, and the last append adds "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Unsigned, so that the bytes of multi-byte UTF-8 (0x80 and up) pass as ordinary; as
        // negative values they would fall below 0x20 and be escaped.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(value, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += fmt::format("\\u{:04x}", c);
        }
    }
    out.append(value, plain);
    out += '"';
}

Error unreadable(std::string why) {
    return Error{ErrorCode::invalid_argument, std::move(why)};
}

}  // namespace

Result<SavedWyrlog> read_wyrlog_file(std::string_view text) {
    WYR_TRY(const Json document, read_json(text));
    DuplicateFinder finder;
    // The result is ignored because read_json has already judged the syntax; only `duplicate`
    // matters here.
    Json::sax_parse(text, &finder);
    if (!finder.duplicate.empty()) return unreadable("the member \"" + finder.duplicate + "\" is given twice");

    // The record's members go through the command layer's strict readers, which phrase each
    // refusal; the contacts through the one QsoDto reader.
    try {
        // The readers work on named members of an argument record, so the document is wrapped
        // under a name of its own.
        const Args top("wyrlog.json", Json{{"record", document}});
        const Args record = top.record("record", "the WYRlog record", kFields, kFields.size());
        SavedWyrlog saved;
        saved.enabled = record.boolean("enabled");
        saved.server = record.text("server");
        saved.key = record.text("key");
        saved.queue = log::read_qso_dto_list(contract::Member{record, "queue"});
        saved.sent = record.u64("sent");
        saved.blocked = record.boolean("blocked");
        return saved;
    } catch (const ArgumentError& refused) {
        return unreadable(refused.what());
    }
}

// saved.key is not written; the caller decides through `key` whether the file holds one.
std::string write_wyrlog_file(const SavedWyrlog& saved, std::string_view key) {
    // Written by hand rather than through a JSON value: a save at every queued contact writes
    // the whole list, and this runs on the event loop.
    std::string out;
    out.reserve(64 + saved.queue.size() * 200);
    // Both helpers put the comma in front, so neither can write an object's first member;
    // "enabled" and "id" are written out for that reason. Names are not escaped and must be plain
    // literals.
    const auto text = [&out](std::string_view name, std::string_view value) {
        out += ',';
        out += '"';
        out += name;
        out += "\":";
        append_json_string(out, value);
    };
    const auto number = [&out](std::string_view name, auto value) {
        out += ",\"";
        out += name;
        out += "\":";
        out += std::to_string(value);
    };
    out += "{\"enabled\":";
    out += saved.enabled ? "true" : "false";
    text("server", saved.server);
    text("key", key);
    out += ",\"queue\":[";
    for (std::size_t i = 0; i < saved.queue.size(); ++i) {
        const log::QsoDto& q = saved.queue[i];
        if (i > 0) out += ',';
        out += "{\"id\":";
        out += std::to_string(q.id);
        text("call", q.call);
        text("grid", q.grid);
        text("band", q.band);
        text("mode", q.mode);
        number("freq_hz", q.freq_hz);
        number("time_ms", q.time_ms);
        text("rst_sent", q.rst_sent);
        text("rst_rcvd", q.rst_rcvd);
        text("comment", q.comment);
        text("my_call", q.my_call);
        text("my_grid", q.my_grid);
        // The one optional member: without a value its name is left out, not written as null.
        if (q.time_off_ms) number("time_off_ms", *q.time_off_ms);
        out += '}';
    }
    out += ']';
    number("sent", saved.sent);
    out += ",\"blocked\":";
    out += saved.blocked ? "true" : "false";
    out += '}';
    return out;
}

}  // namespace wyr::logbook
