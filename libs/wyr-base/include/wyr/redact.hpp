#pragma once
// Redaction of secrets: every text that goes to the program log or may leave
// the machine (crash and diagnostic texts, support uploads) passes through
// redact_text first.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wyr {

// What every removed secret is replaced by.
inline constexpr std::string_view kRemoved = "[removed]";

// Known secrets this short would match too much ordinary text, so they are
// not replaced.
inline constexpr std::size_t kMinKnownSecretBytes = 4;

// Replaces, in this order, every occurrence of each known secret (in list
// order; shorter than kMinKnownSecretBytes are ignored), then per line the
// values after password/key/token keywords, bearer tokens, e-mail addresses,
// long key-shaped words and signed tokens by kRemoved. Lines of the result
// are joined by single line feeds; carriage returns before a line feed and
// trailing empty lines are dropped. Never fails: bytes that are not UTF-8
// become U+FFFD, so the result is always valid UTF-8. Redacting a result
// again changes nothing.
std::string redact_text(std::string_view text, std::span<const std::string> known_secrets);

// The per-line rules of redact_text for one line without its line break.
std::string redact_line(std::string_view line);

// The process-wide registry of secrets the program holds (credentials,
// tokens, PINs), passed to every redaction call. Registering the same
// secret twice, or one shorter than kMinKnownSecretBytes, changes nothing.
// Thread-safe.
void register_known_secret(std::string_view secret);

// A snapshot of the registry, longest secrets first so that a secret that
// contains a shorter one is removed whole. Cheap: shares the stored list.
std::shared_ptr<const std::vector<std::string>> known_secrets();

}  // namespace wyr
