#pragma once
// 77-bit FT8/FT4 messages: packing, unpacking and callsign hashes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace qv {

// Payload bit i (0..76) is bit 7 - (i % 8) of byte i / 8; bits 77..79 are zero.
using Payload77 = std::array<std::uint8_t, 10>;

// Why pack77 / pack28 refused a text; text() is shown to the operator unchanged.
struct PackError {
    enum class Kind { Empty, UnsupportedCall, CannotEncode, Unsupported };
    Kind kind = Kind::Empty;
    std::string payload;  // the refused call token, field or message words

    std::string text() const;
    bool operator==(const PackError&) const = default;
};

// Either a packed value or the PackError that refused it.
template <class T>
class PackResult {
public:
    PackResult(T value) : v_(std::move(value)) {}
    PackResult(PackError error) : v_(std::move(error)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    // Throws std::bad_variant_access when the result is an error.
    const T& value() const { return std::get<0>(v_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    // Throws std::bad_variant_access when the result is a value.
    const PackError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, PackError> v_;
};

// A 28-bit call field with the "/R" or "/P" suffix of a standard callsign.
struct Call28 {
    std::uint32_t value = 0;
    bool has_suffix = false;
    bool suffix_is_p = false;
    bool operator==(const Call28&) const = default;
};

// Packs the operator's message text (any letter case).
PackResult<Payload77> pack77(std::string_view text);

// A call token ("DE", "QRZ", "CQ", "CQ nnn", "CQ ABCD", "<CALL>" or a standard
// callsign with optional "/R" or "/P") to its call field.
PackResult<Call28> pack28(std::string_view token);

// The call field of a hashed call or a standard callsign without suffix; none otherwise.
std::optional<std::uint32_t> pack_call28(std::string_view token);

// 1..11 characters of " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ/" as a base-38 number.
std::optional<std::uint64_t> call_number38(std::string_view text);

std::uint32_t hash22(std::uint64_t call_number);
std::uint32_t hash12(std::uint64_t call_number);
std::uint32_t hash10(std::uint64_t call_number);

// Six-character locator (e.g. "JO22AB") to its 25-bit number.
std::optional<std::uint32_t> grid6_number(std::string_view text);

// Callsigns heard in full, so hashed calls can be shown by name. No lock: the
// owner lets one caller at a time change it; the const members only read.
// Grows with every distinct call heard (about 100 bytes each); only the pair
// list is bounded.
class CallHashes {
public:
    CallHashes() = default;
    // Hash maps point at the keys of `arrivals_`, so a copy would dangle.
    CallHashes(const CallHashes&) = delete;
    CallHashes& operator=(const CallHashes&) = delete;
    CallHashes(CallHashes&&) = default;
    CallHashes& operator=(CallHashes&&) = default;

    // Records a call heard in full (trimmed, upper-cased; "<..>" and short texts ignored).
    void remember(std::string_view call);
    // Records a pair heard in one standard message, texts stored as given.
    void remember_pair(std::string_view first, std::string_view second);

    std::optional<std::string> lookup22(std::uint32_t hash) const;
    std::optional<std::string> lookup12(std::uint32_t hash) const;
    std::optional<std::string> lookup10(std::uint32_t hash) const;

    // Up to `limit` calls that pack28 accepts, most recently heard first.
    std::vector<std::string> recent_calls(std::size_t limit) const;
    // Up to `limit` pairs, most recent first.
    std::vector<std::pair<std::string, std::string>> recent_pairs(std::size_t limit) const;

    // Entries of the 22-bit map plus stored pairs: changes whenever the table learns a call or pair.
    std::size_t size() const { return by_hash22_.size() + pairs_.size(); }
    std::uint64_t arrival_count() const { return arrival_count_; }

    static constexpr std::size_t kMaxPairs = 400;

private:
    std::vector<std::pair<std::string, std::string>> pairs_;  // oldest first
    std::unordered_map<std::string, std::uint64_t> arrivals_;
    std::unordered_map<std::uint32_t, const std::string*> by_hash22_;
    std::unordered_map<std::uint32_t, const std::string*> by_hash12_;
    std::uint64_t arrival_count_ = 0;
};

// The text of a payload, or none when it is not a valid message. Learns the
// calls it reads into `hashes` and resolves hashed calls from it.
std::optional<std::string> unpack77(const Payload77& payload, CallHashes& hashes);

// The text of one 28-bit call field; a standard callsign is remembered.
std::optional<std::string> unpack28(std::uint32_t value, bool suffix_flag, bool suffix_is_p,
                                    CallHashes& hashes);

// Field Day, RTTY Roundup, DXpedition and EU VHF payloads.
bool is_contest_payload(const Payload77& payload);
// A standard message (i3 1 or 2) without a /R or /P suffix, without "R"
// before a grid, and with a grid or nothing after CQ, QRZ or DE.
bool is_everyday_exchange(const Payload77& payload);
// Every word of a nonstandard-call text looks like a call or a token.
bool is_plausible_text(std::string_view text);
// Stricter, for codewords that ordered statistics find: every call ends in a
// letter and holds at most two runs of digits, as real calls do ("8J1ITU",
// "TM100LH", "PJ4/K1ABC"); noise spells calls like "XYV7PBA9R10".
bool is_call_shaped_text(std::string_view text);
// Two callsign-like calls, or CQ (with an optional short modifier) and one.
bool is_two_call_message(std::string_view text);
bool is_callsign_like(std::string_view word);

}  // namespace qv
