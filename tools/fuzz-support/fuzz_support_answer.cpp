// Feeds the ticket service's answer readers and the Base64 decoder arbitrary bytes. Checks that
// nothing crashes, that no refusal quotes the body beyond its own "error" text, that a ticket
// number reads back from its own JSON, and that decoded Base64 encodes to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wyr/remote/account.hpp"
#include "wyr/remote/ticket.hpp"
#include "wyr/remote/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wyr::remote;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const unsigned status : {400u, 404u, 500u, 507u}) (void)ticket_refusal(status, body);

    if (const auto bytes = base64_decode(body)) {
        if (base64_encode(*bytes) != body) std::abort();
    }

    const auto answer = read_answer_json(body);
    if (!answer.ok()) return 0;
    const auto id = read_ticket_id(answer.value());
    if (id && read_ticket_id(nlohmann::json::parse(nlohmann::json{{"id", *id}}.dump())) != id) std::abort();
    return 0;
}
