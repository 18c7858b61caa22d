// Checks on any byte stream from a cluster node, cut into reads where the input's first byte
// says: the telnet filter gives the same text and replies as for the stream in one piece, keeps
// its pending tail small, and the lines and spots read from that text are sane.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wyr/wire/cluster_protocol.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

wyr::wire::TelnetFiltered in_reads(std::string_view stream, std::size_t read) {
    std::string pending;
    wyr::wire::TelnetFiltered all;
    for (std::size_t at = 0; at < stream.size(); at += read) {
        const wyr::wire::TelnetFiltered part = wyr::wire::telnet_filter(pending, stream.substr(at, read));
        check(pending.size() <= wyr::wire::kTelnetSubnegotiationKept + 1);
        all.text += part.text;
        all.replies += part.replies;
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t read = 1 + data[0] % 64;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const wyr::wire::TelnetFiltered split = in_reads(stream, read);
    const wyr::wire::TelnetFiltered whole = in_reads(stream, stream.size() + 1);
    // A subnegotiation longer than the kept part is dropped alike either way, so both agree.
    check(split.text == whole.text && split.replies == whole.replies);
    check(split.replies.size() % 3 == 0);

    wyr::wire::ClusterLineReader lines;
    for (std::size_t at = 0; at < split.text.size(); at += read) {
        lines.feed(std::string_view(split.text).substr(at, read), [](std::string_view line) {
            check(line.size() <= wyr::wire::ClusterLineReader::kMaxLine + 1 && line.back() == '\n');
            const auto spot = wyr::wire::parse_spot_line(line, "node.test:23");
            if (!spot) return;
            check(spot->time_utc.size() == 4 && !spot->dx_call.empty() && spot->source == "node.test:23");
        });
    }
    return 0;
}
