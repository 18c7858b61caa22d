#pragma once
// "wyr_app.json", the decoder's saved identity towards the maker's relay and account service:
// its strict reader, its writer, and the store that keeps it on disk with its two secrets in the
// credential store. The file keeps the secrets' keys, empty, so that older readers still take it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wyr/remote/crypto.hpp"
#include "wyr/remote/decoder.hpp"
#include "wyr/result.hpp"

namespace wyr {
class CredentialStore;
}

namespace wyr::phone {

inline constexpr std::string_view kWyrAppFileName = "wyr_app.json";
inline constexpr std::string_view kWyrAppUnreadableName = "wyr_app.json.unreadable";
// Credential-store entries of the two secrets.
inline constexpr std::string_view kKeypairSecretEntry = "wyr_app.keypair_secret";
inline constexpr std::string_view kDecoderSecretEntry = "wyr_app.decoder_secret";

struct Saved {
    std::string device_id;
    std::string keypair_secret;  // Base64 of the unclamped X25519 private key
    std::string decoder_secret;  // empty: the decoder is not linked to an account
    std::vector<remote::PairedRecord> paired;
    std::string relay_url;
    std::string account_email;
};

// Each paired phone's last accepted seq, so that a recorded command cannot act again after a
// restart. Kept in the phone's element of "paired".
using LastSeqs = std::map<std::string, std::uint64_t, std::less<>>;

struct SavedFile {
    Saved saved;
    LastSeqs last_seqs;
};

// The file's text: one JSON object, white space around it only, no key twice, the six keys
// optional and of their own types, each paired element with string app_device_id and public.
// Failure: why the text is not such an object.
Result<SavedFile> read_saved_file(std::string_view text);
// The text written: the six keys in order, two-space indents, every value present.
std::string saved_file_text(const Saved& saved, const LastSeqs& last_seqs);

// Whether a keypair_secret is usable: canonical Base64 of exactly 32 bytes.
bool usable_keypair_secret(std::string_view text);

// What load() found.
struct LoadedIdentity {
    enum class File { none, read, damaged } file = File::none;
    Saved saved;
    // Sentences for the operator: a damaged file, a credential store that failed.
    std::vector<std::string> problems;
    // A secret was found in the file and moved out, or a store failure left the file stale.
    bool needs_save = false;
};

// The file and the credential store behind one leaf lock: taken under the phone link's lock and
// under the relay client's own, and never held while taking another.
class IdentityStore final : public remote::SeqStore {
public:
    using DataDir = std::function<Result<std::filesystem::path>()>;
    IdentityStore(DataDir data_dir, CredentialStore& credentials);

    // Reads the file and the secrets once; a damaged file is copied aside first.
    LoadedIdentity load_identity();
    // Secrets to the credential store (when they changed), the rest to the file, atomically and
    // readable by this user only. False when the file could not be written; the old one stays.
    bool save_identity(const Saved& saved);

    // remote::SeqStore: the relay client's replay counters, written into the same file.
    std::uint64_t load(std::string_view app_device_id) override;
    bool save(std::string_view app_device_id, std::uint64_t seq) override;

private:
    bool write_file_locked();
    bool store_secret_locked(std::string_view entry, const std::string& secret, std::optional<std::string>& stored);

    const DataDir data_dir_;
    CredentialStore& credentials_;
    // Guards everything below: the phone link's commands and tasks save the identity while the
    // relay client's thread saves seqs.
    std::mutex mutex_;
    Saved written_;                 // the identity as last saved, secrets blanked
    LastSeqs last_seqs_;
    bool loaded_ = false;  // written_ holds a whole identity
    // What the credential store holds; none when unknown (no file, a damaged one, a failed read),
    // so that the next save replaces whatever an earlier identity left there.
    std::optional<std::string> stored_keypair_;
    std::optional<std::string> stored_decoder_secret_;
};

}  // namespace wyr::phone
