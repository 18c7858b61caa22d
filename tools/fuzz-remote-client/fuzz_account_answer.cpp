// Feeds the account service's answer readers arbitrary bytes: the token answer, the link and
// claim answers and the refusals. Checks that nothing crashes and that a token that reads is
// read the same from its own JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wyr/remote/account.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wyr::remote;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)account_refusal(403, body);
    (void)decoder_refusal(403, body);
    const auto answer = read_answer_json(body);
    if (!answer.ok()) return 0;
    (void)read_web_info(answer.value());
    (void)read_account_link(answer.value(), "dev");
    (void)read_claim(answer.value());
    const auto token = read_token_info(answer.value());
    if (!token.ok()) return 0;
    const TokenInfo& t = token.value();
    const nlohmann::json again = {{"token", t.token}, {"tier", t.tier}, {"token_expires_at", t.token_expires_at},
                                  {"refresh_after", t.refresh_after}};
    const auto reread = read_token_info(nlohmann::json::parse(again.dump()));
    if (!reread.ok() || !(reread.value() == t)) std::abort();
    return 0;
}
