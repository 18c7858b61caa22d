/*
 * Checks how a comma-separated list of `name=URL` entries is parsed, and how such a list in the
 * environment overrides a service's default base URL.
 */
#include "service_endpoints.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace wyr::http {
namespace {

struct ParseCase {
    const char* listed;
    ServiceEndpoints expected;
};

// The fourth case drops an empty entry, one without a name, one without a URL and one without `=`,
// and its later `qrz` replaces the earlier. The last case splits at the first `=` only, so `?a=b`
// stays in the URL.
TEST(ServiceEndpoints, ReadsEachNamedEntryAndSkipsBrokenOnes) {
    const std::vector<ParseCase> cases = {
        {"", {}},
        {"qrz=https://127.0.0.1:4443", {{"qrz", "https://127.0.0.1:4443"}}},
        {"qrz=https://127.0.0.1:1,lotw=https://127.0.0.1:2/base",
         {{"qrz", "https://127.0.0.1:1"}, {"lotw", "https://127.0.0.1:2/base"}}},
        {"qrz=https://a:1,,=https://b:2,lotw=,plain,qrz=https://c:3", {{"qrz", "https://c:3"}}},
        {"pskreporter=https://127.0.0.1:9/q?a=b", {{"pskreporter", "https://127.0.0.1:9/q?a=b"}}},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(parse_service_endpoints(c.listed), c.expected) << c.listed;
}

TEST(ServiceEndpoints, TheEnvironmentReplacesOnlyTheServicesItNames) {
    const char* old = ::getenv("WYR_SERVICE_ENDPOINTS");
    // Copied before the variable changes, because unsetenv and setenv may invalidate the pointer
    // from getenv.
    const std::string saved = old != nullptr ? old : "";
    ::unsetenv("WYR_SERVICE_ENDPOINTS");
    EXPECT_EQ(service_base_url("qrz", "https://xmldata.qrz.com"), "https://xmldata.qrz.com");
    ::setenv("WYR_SERVICE_ENDPOINTS", "qrz=https://127.0.0.1:4443", 1);
    EXPECT_EQ(service_base_url("qrz", "https://xmldata.qrz.com"), "https://127.0.0.1:4443");
    EXPECT_EQ(service_base_url("lotw", "https://lotw.arrl.org"), "https://lotw.arrl.org");
    if (old != nullptr) {
        ::setenv("WYR_SERVICE_ENDPOINTS", saved.c_str(), 1);
    } else {
        ::unsetenv("WYR_SERVICE_ENDPOINTS");
    }
}

}  // namespace
}  // namespace wyr::http
