// Feeds the pairing exchange two kinds of input: the fuzzer's bytes as a whole pair payload
// (which must never open), and the fuzzer's bytes as the plaintext of a correctly sealed pair
// request, which reaches the request reader and the decision. Checks that nothing crashes, at
// most two phones are ever paired and every answer is a data envelope.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wyr/remote/decoder.hpp"
#include "wyr/remote/protocol_constants.hpp"

namespace {

using namespace wyr::remote;

RandomSource fixed_random() {
    return [](std::span<std::uint8_t> out) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
        return true;
    };
}

std::array<std::uint8_t, 32> key(std::uint8_t seed) {
    std::array<std::uint8_t, 32> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    RelayConfig config;
    config.device_id = "dec-1";
    config.secret_key = SecretKey(key(1));
    config.public_key = x25519_public(key(1));
    config.random = fixed_random();
    RelayClientState state = make_client_state(config, 1);
    const auto now = SteadyClock::now();
    const auto offer = open_pairing_window(state, std::chrono::seconds(600), now);
    if (!offer) std::abort();

    Envelope envelope;
    envelope.kind = EnvelopeKind::pair;
    envelope.device_id = "dec-1";
    envelope.seq = data[0];
    envelope.nonce = Bytes(kNonceBytes, 3);
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        envelope.payload.assign(rest.begin(), rest.end());
        if (!handle_pair_request(state, envelope, now).outgoing.empty() && state.phone_keys.empty()) {
            // Only a refusal could answer without pairing, and nothing is paired to refuse for.
            std::abort();
        }
        return 0;
    }
    // A phone that knows the secret seals the fuzzer's bytes.
    const auto phone_secret = key(static_cast<std::uint8_t>(data[0] >> 1));
    const auto phone_public = x25519_public(phone_secret);
    const auto keys = derive_direction_keys(phone_secret, config.public_key, config.public_key, phone_public,
                                            {reinterpret_cast<const std::uint8_t*>(offer->pairing_secret.data()),
                                             offer->pairing_secret.size()});
    if (!keys) return 0;
    Bytes header{kPairingLayout};
    header.insert(header.end(), phone_public.begin(), phone_public.end());
    const auto sealed = seal_payload(keys->key_p2d.bytes, kPhoneToDecoder, envelope.seq, header, "dec-1", rest,
                                     fixed_random());
    envelope.nonce = sealed->nonce;
    envelope.payload = header;
    envelope.payload.insert(envelope.payload.end(), sealed->output.begin(), sealed->output.end());
    const InboundResult result = handle_pair_request(state, envelope, now);
    if (state.phone_keys.size() > 2 || result.outgoing.size() > 1) std::abort();
    for (const std::string& text : result.outgoing) {
        const auto answer = parse_envelope(text);
        if (!answer.ok() || answer.value().kind != EnvelopeKind::data) std::abort();
    }
    if (result.paired_record && result.paired_record->name.size() > 4 * 60) std::abort();
    return 0;
}
