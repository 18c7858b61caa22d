// Feeds open_phone_data the fuzzer's bytes as a raw data payload (which must never open) and as
// the plaintext of a correctly sealed message from a paired phone, which reaches the message
// reader. Checks that nothing crashes, that a raw payload yields no command and that a seq is
// never accepted twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "wyr/remote/decoder.hpp"
#include "wyr/remote/protocol_constants.hpp"

namespace {

using namespace wyr::remote;

std::array<std::uint8_t, 32> key(std::uint8_t seed) {
    std::array<std::uint8_t, 32> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(seed + i);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto phone_secret = key(40);
    const auto phone_public = x25519_public(phone_secret);
    RelayConfig config;
    config.device_id = "dec-1";
    config.secret_key = SecretKey(key(1));
    config.public_key = x25519_public(key(1));
    config.paired = {{"ph-1", base64_encode(phone_public), "Phone"}};
    RelayClientState state = make_client_state(config, 1);
    if (state.phone_keys.size() != 1) std::abort();
    const auto now = SteadyClock::now();

    Envelope envelope;
    envelope.kind = EnvelopeKind::data;
    envelope.device_id = "dec-1";
    envelope.seq = 1 + data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        envelope.nonce = Bytes(kNonceBytes, 0);
        envelope.payload.assign(rest.begin(), rest.end());
        if (open_phone_data(state, envelope, now).phone_command) std::abort();
        return 0;
    }
    const auto keys = derive_direction_keys(phone_secret, config.public_key, config.public_key, phone_public,
                                            {reinterpret_cast<const std::uint8_t*>(kProtocolSalt.data()),
                                             kProtocolSalt.size()});
    Bytes header{kDataLayout};
    const KeyId id = key_id_of(phone_public);
    header.insert(header.end(), id.begin(), id.end());
    const auto sealed = seal_payload(keys->key_p2d.bytes, kPhoneToDecoder, envelope.seq, header, "dec-1", rest,
                                     system_random);
    envelope.nonce = sealed->nonce;
    envelope.payload = header;
    envelope.payload.insert(envelope.payload.end(), sealed->output.begin(), sealed->output.end());
    const bool first = open_phone_data(state, envelope, now).phone_command.has_value();
    if (open_phone_data(state, envelope, now).phone_command) std::abort();
    if (first && state.phone_keys[0].last_seq != envelope.seq) std::abort();
    return 0;
}
