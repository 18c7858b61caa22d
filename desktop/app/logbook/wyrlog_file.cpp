#include "wyrlog_file.hpp"

#include <array>
#include <set>

#include "json_reader.hpp"

namespace wyr::logbook {
namespace {

constexpr std::array<std::string_view, 6> kFields = {"enabled", "server", "key", "queue", "sent", "blocked"};

// Finds a member name given twice in one object anywhere in the text, which the JSON value
// would keep only once.
class DuplicateFinder : public nlohmann::json_sax<Json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& name) override {
        if (keys_.back().insert(name).second) return true;
        duplicate = name;
        return false;
    }
    bool end_object() override {
        keys_.pop_back();
        return true;
    }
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
    std::vector<std::set<std::string>> keys_;
};

Error unreadable(std::string why) {
    return Error{ErrorCode::invalid_argument, std::move(why)};
}

}  // namespace

Result<SavedWyrlog> read_wyrlog_file(std::string_view text) {
    WYR_TRY(const Json document, read_json(text));
    DuplicateFinder finder;
    Json::sax_parse(text, &finder);
    if (!finder.duplicate.empty()) return unreadable("the member \"" + finder.duplicate + "\" is given twice");

    // The record's members go through the command layer's strict readers, which phrase each
    // refusal; the contacts through the one QsoDto reader.
    try {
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

std::string write_wyrlog_file(const SavedWyrlog& saved) {
    nlohmann::ordered_json queue = nlohmann::ordered_json::array();
    for (const log::QsoDto& q : saved.queue) {
        nlohmann::ordered_json contact{{"id", q.id},           {"call", q.call},         {"grid", q.grid},
                                       {"band", q.band},       {"mode", q.mode},         {"freq_hz", q.freq_hz},
                                       {"time_ms", q.time_ms}, {"rst_sent", q.rst_sent}, {"rst_rcvd", q.rst_rcvd},
                                       {"comment", q.comment}, {"my_call", q.my_call},   {"my_grid", q.my_grid}};
        if (q.time_off_ms) contact["time_off_ms"] = *q.time_off_ms;
        queue.push_back(std::move(contact));
    }
    const nlohmann::ordered_json record{{"enabled", saved.enabled}, {"server", saved.server},
                                        {"key", saved.key},         {"queue", std::move(queue)},
                                        {"sent", saved.sent},       {"blocked", saved.blocked}};
    // Invalid UTF-8 cannot be in a contact (the readers refuse it), so nothing is replaced here.
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace wyr::logbook
