#pragma once
// A scripted phone for the relay client's tests, written on libsodium from the protocol alone:
// it shares no code with the decoder's crypto, so a fault mirrored there cannot pass.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace wyr::remote::testing {

class FakePhone {
public:
    explicit FakePhone(std::string app_device_id);

    const std::string& app_device_id() const { return app_device_id_; }
    std::string public_key_b64() const;

    // Reads the pairing offer (the QR text).
    void scan(const std::string& offer_json);
    // A pair envelope sealed with the offer's secret (or `secret` in its place) holding
    // `request` as plaintext; by default {"app_device_id":…,"name":name}.
    std::string pair_request(std::uint64_t seq, const std::string& name,
                             std::optional<std::string> secret = std::nullopt,
                             std::optional<std::string> request = std::nullopt) const;
    // The decoder's sealed answer to a pair request; none when it does not open.
    std::optional<nlohmann::json> open_pair_reply(const std::string& envelope) const;

    // From now on the session keys of the protocol salt.
    void use_session_keys();
    // A data envelope holding `plaintext`.
    std::string command(std::uint64_t seq, const std::string& plaintext) const;
    // A decoder's data envelope opened; none when it does not open. Records its seq and fails
    // the test when the seq does not rise.
    std::optional<std::string> open(const std::string& envelope);

    const std::vector<std::uint64_t>& seqs_seen() const { return seqs_; }

private:
    std::string app_device_id_;
    unsigned char secret_[32];
    unsigned char public_[32];
    unsigned char decoder_public_[32] = {};
    std::string device_id_;
    std::string pairing_secret_;
    unsigned char d2p_[32] = {};
    unsigned char p2d_[32] = {};
    std::vector<std::uint64_t> seqs_;
};

}  // namespace wyr::remote::testing
