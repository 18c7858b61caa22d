/*
 * Converts contacts between QsoDto and the JSON of the command boundary. Both read_qso_dto
 * overloads and the list reader end in qso_from_record, which pulls typed values by name out of a
 * record already matched against the field table below, so single and listed contacts are refused
 * alike.
 */
#include "qso_dto_reader.hpp"

#include <array>

namespace wyr::log {
namespace {

// The order is a contract for contacts sent as arrays: the third value is the grid, the fourth the
// band. Moving an entry would shift values into the wrong fields, and time_off_ms has to stay last
// because only entries beyond kRequiredFields may be missing.
constexpr std::array<std::string_view, 13> kPositionalFields = {
    "id",       "call",     "grid",    "band",    "mode",    "freq_hz",    "time_ms",
    "rst_sent", "rst_rcvd", "comment", "my_call", "my_grid", "time_off_ms"};
constexpr std::size_t kRequiredFields = 12;

QsoDto qso_from_record(const Args& record) {
    QsoDto qso;
    qso.id = record.i64("id");
    qso.call = record.text("call");
    qso.grid = record.text("grid");
    qso.band = record.text("band");
    qso.mode = record.text("mode");
    qso.freq_hz = record.i64("freq_hz");
    qso.time_ms = record.i64("time_ms");
    qso.rst_sent = record.text("rst_sent");
    qso.rst_rcvd = record.text("rst_rcvd");
    qso.comment = record.text("comment");
    qso.my_call = record.text("my_call");
    qso.my_grid = record.text("my_grid");
    qso.time_off_ms = record.opt_i64("time_off_ms");
    return qso;
}

}  // namespace

Json qso_to_json(const QsoDto& qso) {
    Json json;
    json["id"] = qso.id;
    json["call"] = qso.call;
    json["grid"] = qso.grid;
    json["band"] = qso.band;
    json["mode"] = qso.mode;
    json["freq_hz"] = qso.freq_hz;
    json["time_ms"] = qso.time_ms;
    json["rst_sent"] = qso.rst_sent;
    json["rst_rcvd"] = qso.rst_rcvd;
    json["comment"] = qso.comment;
    json["my_call"] = qso.my_call;
    json["my_grid"] = qso.my_grid;
    // An unknown end leaves the key out instead of writing a null.
    if (qso.time_off_ms) json["time_off_ms"] = *qso.time_off_ms;
    return json;
}

QsoDto read_qso_dto(const Args& args, std::string_view key) {
    return qso_from_record(args.record(key, "struct QsoDto", kPositionalFields, kRequiredFields));
}

QsoDto read_qso_dto(const contract::Member& member) {
    return read_qso_dto(member.args, member.key);
}

std::vector<QsoDto> read_qso_dto_list(const contract::Member& member) {
    const Json& items = member.raw();
    if (!items.is_array()) member.args.refuse(member.key, invalid_type_reason(items, "a sequence"));
    std::vector<QsoDto> qsos;
    qsos.reserve(items.size());
    // The first refused element throws, so a partly read list is never returned.
    for (std::size_t i = 0; i < items.size(); ++i)
        qsos.push_back(read_qso_dto(member.args.list_element(member.key, i), member.key));
    return qsos;
}

}  // namespace wyr::log
