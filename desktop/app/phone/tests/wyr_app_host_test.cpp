// The record as the account side reaches it: the token bookkeeping the tick reads, a token that
// starts or feeds the relay link, and the secret it stores.
#include "wyr_app_host.hpp"

#include "phone_test_support.hpp"

namespace wyr::phone {
namespace {

using namespace std::chrono_literals;
using testing::Harness;

TEST(WyrAppHost, ATokenStartsTheLinkOnlyWhileSwitchedOnAndFeedsARunningOne) {
    Harness h;
    // The address need not answer. The test looks at whether the record holds a client, not at
    // whether that client gets through.
    h.folder.write(R"({"device_id":"dec-1","relay_url":"wss://127.0.0.1:9/ws"})");
    WyrAppHost host(*h.app);
    // Copies the pointer under the lock, so two calls can be compared to see whether the client
    // was replaced.
    const auto client = [&] { return h.app->locked([](WyrAppRecord& r) { return r.client; }); };
    // The service is not switched on yet, so the token must not open a link.
    host.use_token("token-after-switch-off");
    EXPECT_FALSE(client());
    h.configure(true, true);
    host.use_token("token-one-1234");
    const auto first = client();
    ASSERT_TRUE(first);
    host.use_token("token-two-5678");
    EXPECT_EQ(client(), first);  // handed over, no reconnect
    host.stop_relay();
    EXPECT_FALSE(client());
}

TEST(WyrAppHost, TheTokenBookIsTheRecordsAndTheSecretGoesToTheStore) {
    Harness h;
    WyrAppHost host(*h.app);
    const auto retry = h.now() + 30s;
    // The book is another view of the record's own fields: what is set here is what the tick reads
    // when it decides on a refresh.
    host.update_token_book([&](TokenBook& book) {
        book.refresh_after = 1'700'000'100;
        book.retry_at = retry;
        book.failures = 2;
        book.in_flight = true;
    });
    h.app->locked([&](WyrAppRecord& r) {
        EXPECT_EQ(r.refresh_after, 1'700'000'100);
        EXPECT_EQ(r.retry_at, retry);
        EXPECT_EQ(r.token_failures, 2u);
        EXPECT_TRUE(r.token_fetch_in_flight);
    });
    // Linking replaces the device id and the secret together, the id in the file and the secret in
    // the store.
    EXPECT_TRUE(host.store_link("dec-linked", "dsec-from-link-99", "op@example.net"));
    EXPECT_EQ(h.credentials.entry(kDecoderSecretEntry), "dsec-from-link-99");
    EXPECT_EQ(h.file_json()["device_id"], "dec-linked");
    EXPECT_EQ(h.file_json()["decoder_secret"], "");
    EXPECT_EQ(host.identity().decoder_secret, "dsec-from-link-99");
    ASSERT_TRUE(h.app->decoder_credentials());
    // An empty secret removes the entry instead of storing an empty one, and from then on there
    // are no credentials to fetch a token with.
    EXPECT_TRUE(host.store_decoder_secret(""));
    EXPECT_FALSE(h.credentials.entry(kDecoderSecretEntry));
    EXPECT_FALSE(h.app->decoder_credentials());
}

}  // namespace
}  // namespace wyr::phone
