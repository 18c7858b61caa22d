/*
 * Turns the saved identity and the phones' seq counters into one JSON document and back, and keeps
 * that document in step with the credential store. Loading parses the file strictly, then fills
 * the two secrets from the store unless the file itself still carries them. Saving goes the other
 * way: secrets to the store first, then everything else to the file with the secrets blanked. The
 * counters change far more independently than the identity, so the store keeps a blanked copy of
 * the last identity and rewrites the whole file from it whenever a counter is saved. One mutex
 * covers that copy, the counters and what is known of the store.
 */
#include "wyr_app_file.hpp"

#include <nlohmann/json.hpp>

#include "credentials.hpp"
#include "files.hpp"
#include "wyr/redact.hpp"
#include "wyr/remote/wire.hpp"

namespace wyr::phone {

namespace {

using OrderedJson = nlohmann::ordered_json;

Error damaged(std::string text) {
    return Error{ErrorCode::invalid_argument, std::move(text)};
}

// A missing key and an empty text give the same result, an empty string; only a value of another
// type, null included, is an error. Callers that need the key to be there must check for it first.
Result<std::string> string_member(const nlohmann::json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::string();
    if (!it->is_string()) return damaged(std::string(key) + " is not a text");
    return it->get<std::string>();
}

Result<remote::PairedRecord> read_paired(const nlohmann::json& element, LastSeqs& last_seqs) {
    if (!element.is_object()) return damaged("a paired phone is not an object");
    // Checked apart because string_member would turn a missing id or key into an empty text and
    // let the element through.
    for (const char* key : {"app_device_id", "public"}) {
        if (!element.contains(key)) return damaged(std::string("a paired phone has no ") + key);
    }
    remote::PairedRecord record;
    WYR_TRY(record.app_device_id, string_member(element, "app_device_id"));
    WYR_TRY(record.public_key, string_member(element, "public"));
    WYR_TRY(record.name, string_member(element, "name"));
    const auto seq = element.find("last_seq");
    if (seq != element.end()) {
        // Only a non-negative whole number passes: 7 is taken, while -1, 7.0 and "7" make the file
        // count as damaged. Without the key no counter is entered, which load() later reports as
        // 0.
        if (!seq->is_number_unsigned()) return damaged("a paired phone's last_seq is not a count");
        // If two elements share an id, both stay in the list but the later counter wins.
        last_seqs[record.app_device_id] = seq->get<std::uint64_t>();
    }
    return record;
}

}  // namespace

Result<SavedFile> read_saved_file(std::string_view text) {
    // The reader's own message may quote the file, secrets and all: it is not passed on.
    auto parsed = remote::parse_strict_json(text);
    if (!parsed.ok()) return damaged("the text is not one JSON object with no key twice");
    const nlohmann::json& object = parsed.value();
    if (!object.is_object()) return damaged("the text is not a JSON object");
    SavedFile file;
    Saved& saved = file.saved;
    WYR_TRY(saved.device_id, string_member(object, "device_id"));
    WYR_TRY(saved.keypair_secret, string_member(object, "keypair_secret"));
    WYR_TRY(saved.decoder_secret, string_member(object, "decoder_secret"));
    WYR_TRY(saved.relay_url, string_member(object, "relay_url"));
    WYR_TRY(saved.account_email, string_member(object, "account_email"));
    const auto paired = object.find("paired");
    if (paired != object.end()) {
        if (!paired->is_array()) return damaged("paired is not a list");
        for (const nlohmann::json& element : *paired) {
            // One bad element fails the whole file, so a phone is never dropped from the list
            // silently.
            WYR_TRY(remote::PairedRecord record, read_paired(element, file.last_seqs));
            saved.paired.push_back(std::move(record));
        }
    }
    return file;
}

std::string saved_file_text(const Saved& saved, const LastSeqs& last_seqs) {
    OrderedJson paired = OrderedJson::array();
    for (const remote::PairedRecord& record : saved.paired) {
        OrderedJson element{{"app_device_id", record.app_device_id}, {"public", record.public_key}, {"name", record.name}};
        // A phone with no counter yet is written without last_seq, so reading the file back gives
        // the same map, with no entry of 0 added.
        if (const auto seq = last_seqs.find(record.app_device_id); seq != last_seqs.end())
            element["last_seq"] = seq->second;
        paired.push_back(std::move(element));
    }
    const OrderedJson document{{"device_id", saved.device_id},           {"keypair_secret", saved.keypair_secret},
                               {"decoder_secret", saved.decoder_secret}, {"paired", std::move(paired)},
                               {"relay_url", saved.relay_url},           {"account_email", saved.account_email}};
    // With the replace handler, bytes that are not valid UTF-8, say in a phone's name, become the
    // replacement character; the default handler would throw and the save would be lost.
    return document.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

bool usable_keypair_secret(std::string_view text) {
    auto bytes = remote::base64_decode(text);
    const bool usable = bytes && bytes->size() == 32;
    if (bytes) std::fill(bytes->begin(), bytes->end(), std::uint8_t{0});
    return usable;
}

IdentityStore::IdentityStore(DataDir data_dir, CredentialStore& credentials)
    : data_dir_(std::move(data_dir)), credentials_(credentials) {}

LoadedIdentity IdentityStore::load_identity() {
    const std::lock_guard lock(mutex_);
    LoadedIdentity out;
    const auto dir = data_dir_();
    if (!dir.ok()) return out;
    const auto bytes = read_file_bytes(dir.value() / kWyrAppFileName);
    if (!bytes) return out;
    auto read = read_saved_file(*bytes);
    if (!read.ok()) {
        out.file = LoadedIdentity::File::damaged;
        // A copy, not a move: the fresh identity is saved over the damaged file.
        (void)write_file_atomically(dir.value() / kWyrAppUnreadableName, *bytes);
        out.problems.push_back(std::string(kWyrAppFileName) + " could not be read (" + read.error().text +
                               "); a copy was kept as " + std::string(kWyrAppUnreadableName) +
                               ". Pair your phone again.");
        return out;
    }
    out.file = LoadedIdentity::File::read;
    out.saved = std::move(read.value().saved);
    last_seqs_ = std::move(read.value().last_seqs);
    // Fills one secret and records what the store is known to hold. When the secret came from the
    // file or the store failed, `stored` stays unset, so the next save writes to the store without
    // comparing.
    const auto take_secret = [&](std::string_view entry, std::string& field, std::optional<std::string>& stored) {
        if (!field.empty()) {
            // An older file held it in the clear: the next save moves it to the store.
            register_known_secret(field);
            out.needs_save = true;
            return;
        }
        auto got = credentials_.get(entry);
        if (!got.ok()) {
            out.problems.push_back("The key store could not be read (" + got.error().text +
                                   "); pair your phone again if it no longer connects.");
            return;
        }
        // No entry is recorded as a known empty text, unlike unset, which means unknown. Saving a
        // still empty secret then leaves the store alone.
        stored = got.value().value_or("");
        if (!got.value()) return;
        field = *got.value();
        register_known_secret(field);
    };
    take_secret(kKeypairSecretEntry, out.saved.keypair_secret, stored_keypair_);
    take_secret(kDecoderSecretEntry, out.saved.decoder_secret, stored_decoder_secret_);
    // Later counter saves write this copy, so the secrets must be gone from it before loaded_
    // allows such a save.
    written_ = out.saved;
    written_.keypair_secret.clear();
    written_.decoder_secret.clear();
    loaded_ = true;
    return out;
}

// Needs mutex_ held. An empty secret removes the entry instead of storing an empty one, and
// `stored` changes only after success, so a failed write is tried again at the next save.
bool IdentityStore::store_secret_locked(std::string_view entry, const std::string& secret,
                                        std::optional<std::string>& stored) {
    if (stored && secret == *stored) return true;
    register_known_secret(secret);
    const Result<> done = secret.empty() ? credentials_.remove(entry) : credentials_.set(entry, secret);
    if (!done.ok()) return false;
    stored = secret;
    return true;
}

bool IdentityStore::save_identity(const Saved& saved) {
    const std::lock_guard lock(mutex_);
    // Both secrets are tried and the file is written before the results are joined, so a failure
    // of one does not skip the others; it only makes the result false.
    const bool key_stored = store_secret_locked(kKeypairSecretEntry, saved.keypair_secret, stored_keypair_);
    const bool secret_stored = store_secret_locked(kDecoderSecretEntry, saved.decoder_secret, stored_decoder_secret_);
    written_ = saved;
    written_.keypair_secret.clear();
    written_.decoder_secret.clear();
    // Counters of phones no longer paired go with them. If A and B have counters and only A is
    // still in the list, B's is erased, and B starts from 0 if paired again.
    std::erase_if(last_seqs_, [&](const auto& entry) {
        return std::none_of(saved.paired.begin(), saved.paired.end(),
                            [&](const remote::PairedRecord& r) { return r.app_device_id == entry.first; });
    });
    loaded_ = true;
    const bool written = write_file_locked();
    return written && key_stored && secret_stored;
}

std::uint64_t IdentityStore::load(std::string_view app_device_id) {
    const std::lock_guard lock(mutex_);
    const auto it = last_seqs_.find(app_device_id);
    return it == last_seqs_.end() ? 0 : it->second;
}

// Sets the counter without comparing it with the old one, so the order is the caller's concern.
// The value in memory changes even when the result is false.
bool IdentityStore::save(std::string_view app_device_id, std::uint64_t seq) {
    const std::lock_guard lock(mutex_);
    last_seqs_[std::string(app_device_id)] = seq;
    // Before the identity was first saved there is no file content to write the seq into.
    return loaded_ && write_file_locked();
}

// Needs mutex_ held. Writes the full document each time, from written_ and last_seqs_, so both
// must be up to date before the call.
bool IdentityStore::write_file_locked() {
    const auto dir = data_dir_();
    if (!dir.ok()) return false;
    return write_file_atomically(dir.value() / kWyrAppFileName, saved_file_text(written_, last_seqs_)).ok();
}

}  // namespace wyr::phone
