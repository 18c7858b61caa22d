/*
 * Makes X.509 certificates in memory with OpenSSL and hands them out as PEM text. A TestCa creates
 * its key and self-signed certificate once and keeps both, so that leaf can sign server
 * certificates with them later. Both paths share one order: new_certificate fills the fields, then
 * come the issuer name and the extensions, and X509_sign is last because the signature covers all
 * of it. TrustedCa writes its CA to a temporary folder and points SSL_CERT_FILE there until it is
 * destroyed.
 */
#include "test_certificates.hpp"

#include <stdlib.h>

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace wyr::testing {
namespace {

// These deleters let unique_ptr own OpenSSL objects, so they are freed when require throws
// halfway.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertificatePtr = std::unique_ptr<X509, CertificateFree>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    require(key != nullptr, "no key");
    return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Gives the extension its subject and issuer: "hash" digests the subject's public key, and
    // "keyid" copies the key identifier from the issuer.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "bad extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

void set_name(X509_NAME* name, std::string_view common_name) {
    const std::string text(common_name);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text.c_str()),
                               -1, -1, 0);
}

// Each certificate its own serial number, so no two look like one reissued.
long next_serial() {
    static std::atomic<long> serial{1000};
    return ++serial;
}

CertificatePtr new_certificate(EVP_PKEY* key, std::string_view subject, long from_s, long until_s) {
    CertificatePtr certificate(X509_new());
    require(certificate != nullptr, "no certificate");
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), next_serial());
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), from_s);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), until_s);
    X509_set_pubkey(certificate.get(), key);
    set_name(X509_get_subject_name(certificate.get()), subject);
    return certificate;
}

std::string pem_of(X509* certificate) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(bio.get(), certificate) == 1, "cannot write certificate");
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied out before bio is destroyed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string pem_of(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // No cipher and no password: the key is written unencrypted, so a server can load it without a
    // prompt.
    require(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "cannot write key");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

bool is_ip_address(std::string_view host) {
    const std::string text(host);
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

constexpr long kHour = 3600;

}  // namespace

struct TestCa::Keys {
    KeyPtr key;
    CertificatePtr certificate;
};

TestCa::TestCa(std::string_view name) : keys_(std::make_unique<Keys>()) {
    keys_->key = new_key();
    keys_->certificate = new_certificate(keys_->key.get(), name, -kHour, 30 * 24 * kHour);
    X509* certificate = keys_->certificate.get();
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    add_extension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // leaf depends on this: its "keyid:always" extension fails if the issuer has no subject key
    // identifier.
    add_extension(certificate, certificate, NID_subject_key_identifier, "hash");
    require(X509_sign(certificate, keys_->key.get(), EVP_sha256()) > 0, "cannot sign the CA");
    certificate_pem_ = pem_of(certificate);
}

// Defined here, where Keys is complete, as unique_ptr needs that to delete it.
TestCa::~TestCa() = default;

TlsIdentity TestCa::leaf(const std::vector<std::string>& hosts, LeafValidity validity) const {
    require(!hosts.empty(), "a leaf needs a host");
    KeyPtr key = new_key();
    // An expired leaf runs from -172800 s to -3600 s relative to now, a current one from -3600 s
    // to 86400 s.
    const bool expired = validity == LeafValidity::expired;
    CertificatePtr certificate =
        new_certificate(key.get(), hosts.front(), expired ? -48 * kHour : -kHour, expired ? -kHour : 24 * kHour);
    X509* issuer = keys_->certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer));
    std::string alternatives;
    for (const std::string& host : hosts) {
        if (!alternatives.empty()) alternatives += ",";
        alternatives += (is_ip_address(host) ? "IP:" : "DNS:") + host;
    }
    add_extension(certificate.get(), issuer, NID_subject_alt_name, alternatives.c_str());
    add_extension(certificate.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate.get(), issuer, NID_ext_key_usage, "serverAuth");
    add_extension(certificate.get(), issuer, NID_authority_key_identifier, "keyid:always");
    require(X509_sign(certificate.get(), keys_->key.get(), EVP_sha256()) > 0, "cannot sign the leaf");
    return TlsIdentity{pem_of(certificate.get()), pem_of(key.get())};
}

std::filesystem::path TestCa::write_bundle(const std::filesystem::path& folder) const {
    const std::filesystem::path file = folder / "test-ca.pem";
    // The temporary stream closes at the end of this statement, so the file is written out before
    // its path is returned.
    std::ofstream(file, std::ios::binary) << certificate_pem_;
    return file;
}

TrustedCa::TrustedCa() {
    // mkdtemp overwrites the X's in place, so the pattern must be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "wyr_trusted_ca.XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    // Copied before setenv, which may invalidate the pointer from getenv. An empty saved_ means
    // the variable was unset, and the destructor then removes it.
    if (const char* old = ::getenv("SSL_CERT_FILE")) saved_ = old;
    ::setenv("SSL_CERT_FILE", ca.write_bundle(folder_).c_str(), 1);
}

TrustedCa::~TrustedCa() {
    if (saved_) {
        ::setenv("SSL_CERT_FILE", saved_->c_str(), 1);
    } else {
        ::unsetenv("SSL_CERT_FILE");
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace wyr::testing
