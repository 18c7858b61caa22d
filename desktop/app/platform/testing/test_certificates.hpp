#pragma once
// Certificates made at test time: a CA of the test's own, and leaf certificates it signs for
// a server fake, good ones and the kinds a client must refuse.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyr::testing {

// A key and its certificate, in PEM.
struct TlsIdentity {
    std::string certificate_pem;
    std::string key_pem;
};

enum class LeafValidity { current, expired };

class TestCa {
public:
    // A self-signed CA with a new EC key.
    explicit TestCa(std::string_view name = "WYR Test CA");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // A server certificate for `hosts` (IP addresses or DNS names, as its subject alternative
    // names; the first is its subject): valid from an hour ago for a day, or one that ended an
    // hour ago.
    TlsIdentity leaf(const std::vector<std::string>& hosts, LeafValidity validity = LeafValidity::current) const;

    // The CA's certificate in a file of `folder`, for SSL_CERT_FILE.
    std::filesystem::path write_bundle(const std::filesystem::path& folder) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificate_pem_;
};

// A test CA that HTTPS clients of this process trust, through SSL_CERT_FILE, while the
// object lives; the variable's earlier value comes back after.
class TrustedCa {
public:
    TrustedCa();
    ~TrustedCa();
    TrustedCa(const TrustedCa&) = delete;
    TrustedCa& operator=(const TrustedCa&) = delete;

    TestCa ca;

private:
    std::filesystem::path folder_;
    std::optional<std::string> saved_;
};

}  // namespace wyr::testing
