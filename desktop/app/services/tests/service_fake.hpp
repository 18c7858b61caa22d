#pragma once
// What the service tests share: the local HTTPS fake under a CA of the test's own (trusted
// through SSL_CERT_FILE while it lives), a short client profile, and the check that an error
// text gives nothing of the request away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "https_fake.hpp"
#include "service_http.hpp"

namespace wyr::services::test {

using namespace std::chrono_literals;

// A fake on 127.0.0.1 whose certificate the client trusts.
struct TrustedFake {
    testing::TrustedCa trusted;
    testing::HttpsFake fake{trusted.ca.leaf({"127.0.0.1"})};
};

inline ServiceProfile short_profile() {
    ServiceProfile profile;
    profile.total_timeout = 1500ms;
    profile.connect_timeout = 1s;
    profile.max_body_bytes = 4096;
    return profile;
}

// Every service of the program reached at `fake` while the object lives (WYR_SERVICE_ENDPOINTS).
class ServicesAt {
public:
    explicit ServicesAt(const testing::HttpsFake& fake) {
        if (const char* old = ::getenv("WYR_SERVICE_ENDPOINTS")) saved_ = old;
        const std::string base = fake.url("");
        std::string listed;
        for (const char* name : {"lotw", "eqsl", "qslmaster", "psk_reporter", "solar"})
            listed += std::string(listed.empty() ? "" : ",") + name + "=" + base;
        ::setenv("WYR_SERVICE_ENDPOINTS", listed.c_str(), 1);
    }
    ~ServicesAt() {
        if (saved_) {
            ::setenv("WYR_SERVICE_ENDPOINTS", saved_->c_str(), 1);
        } else {
            ::unsetenv("WYR_SERVICE_ENDPOINTS");
        }
    }
    ServicesAt(const ServicesAt&) = delete;
    ServicesAt& operator=(const ServicesAt&) = delete;

private:
    std::optional<std::string> saved_;
};

// The fake, trusted, with every service at it.
struct ServiceFixture {
    TrustedFake server;
    ServicesAt services{server.fake};
    testing::HttpsFake& fake = server.fake;
};

// An error text names neither the server nor anything that was sent to it.
inline void expect_nothing_of_the_request(const std::string& text, std::uint16_t port,
                                          const std::vector<std::string>& sent = {}) {
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::to_string(port)), std::string::npos) << text;
    EXPECT_EQ(text.find("://"), std::string::npos) << text;
    for (const std::string& secret : sent) EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

// The path and query of a recorded request, apart.
inline std::string path_of(const std::string& target) {
    return target.substr(0, target.find('?'));
}
inline std::string query_of(const std::string& target) {
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

}  // namespace wyr::services::test
