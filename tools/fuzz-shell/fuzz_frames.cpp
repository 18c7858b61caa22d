// Checks on any frame from a page that reading it never crashes, that a readable call's
// arguments survive every argument reader (each either answers or refuses with its text),
// and that every answer frame is JSON the page can read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "bridge_frames.hpp"
#include "json_reader.hpp"

namespace {

// Keys the page's calls use, beside the call's own keys.
const std::vector<std::string> kKeys = {"hz", "port", "cfg", "opts", "json", "path", "sinceMs", ""};

void expect_readable(const std::string& frame) {
    if (!wyr::read_json(frame).ok()) std::abort();
}

template <class Read>
void refused_or_read(Read read) {
    try {
        read();
    } catch (const wyr::ArgumentError& refusal) {
        if (std::string_view(refusal.what()).empty()) std::abort();
    }
}

// Every reader on every key, and the same again inside each record, a few levels down.
void read_everything(const wyr::Args& args, const nlohmann::json& body, int levels_left) {
    std::vector<std::string> keys = kKeys;
    if (body.is_object())
        for (const auto& [key, value] : body.items()) keys.push_back(key);
    for (const std::string& key : keys) {
        refused_or_read([&] { (void)args.text(key); });
        refused_or_read([&] { (void)args.boolean(key); });
        refused_or_read([&] { (void)args.u16(key); });
        refused_or_read([&] { (void)args.u32(key); });
        refused_or_read([&] { (void)args.i32(key); });
        refused_or_read([&] { (void)args.u64(key); });
        refused_or_read([&] { (void)args.i64(key); });
        refused_or_read([&] { (void)args.number(key); });
        refused_or_read([&] { (void)args.opt_text(key); });
        refused_or_read([&] { (void)args.opt_boolean(key); });
        refused_or_read([&] { (void)args.opt_u16(key); });
        refused_or_read([&] { (void)args.opt_u32(key); });
        refused_or_read([&] { (void)args.opt_i32(key); });
        refused_or_read([&] { (void)args.opt_u64(key); });
        refused_or_read([&] { (void)args.opt_i64(key); });
        refused_or_read([&] { (void)args.opt_number(key); });
        refused_or_read([&] { (void)args.raw(key); });
        refused_or_read([&] { args.refuse(key, "unknown variant"); });
        if (levels_left > 0)
            refused_or_read([&] {
                const wyr::Args record = args.record(key, "struct Record");
                read_everything(record, body.at(key), levels_left - 1);
            });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    wyr::ParsedFrame parsed = wyr::parse_call_frame(text);
    if (parsed.call && parsed.refusal) std::abort();
    if (parsed.refusal) expect_readable(*parsed.refusal);
    if (!parsed.call) return 0;
    if (!parsed.call->args.is_object()) std::abort();
    // The answer that echoes the arguments is what a handler answering with them would send.
    expect_readable(wyr::answer_frame(parsed.call->id, wyr::Result<nlohmann::json>(parsed.call->args)));
    const nlohmann::json body = parsed.call->args;
    const wyr::Args args(parsed.call->cmd, std::move(parsed.call->args));
    read_everything(args, body, 3);
    return 0;
}
