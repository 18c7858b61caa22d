// Checks on any JSON the link view may send that reading it as start options or as a command
// never crashes, and that a picture that reads is never over the size a link takes.

#include <cstdlib>
#include <string>

#include "json_reader.hpp"
#include "link_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto json = wyr::read_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json.ok()) return 0;
    (void)wyr::link_app::read_start_opts(json.value());
    const auto command = wyr::link_app::read_link_cmd(json.value());
    if (!command.ok()) return 0;
    if (const auto* image = std::get_if<wyr::link::cmd::Image>(&command.value());
        image != nullptr && image->bytes.size() > wyr::link_app::kMaxPictureBytes)
        std::abort();
    return 0;
}
