/*
 * Runs SecretServiceStore through set, get and remove on named entries, and checks that a NUL
 * character is refused. The fixture skips its tests when the secret service cannot be reached; the
 * NUL rule is tested without that check.
 */
#include "credentials.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace wyr {
namespace {

class SecretService : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (const auto why = testing::secret_service_unreachable(store)) GTEST_SKIP() << *why;
    }
    SecretServiceStore store;
};

TEST_F(SecretService, StoresReplacesAndRemovesAnEntry) {
    const std::string name = "test.credentials_entry";
    // Clears what an interrupted run may have left behind. A missing entry then reads as a success
    // holding nullopt, not as an error.
    ASSERT_TRUE(store.remove(name).ok());
    EXPECT_EQ(store.get(name).value(), std::nullopt);

    ASSERT_TRUE(store.set(name, "first-secret").ok());
    EXPECT_EQ(store.get(name).value(), "first-secret");
    ASSERT_TRUE(store.set(name, "second secret \xc3\xa9").ok());
    EXPECT_EQ(store.get(name).value(), "second secret \xc3\xa9");

    ASSERT_TRUE(store.remove(name).ok());
    EXPECT_EQ(store.get(name).value(), std::nullopt);
    EXPECT_TRUE(store.remove(name).ok()) << "removing a missing entry is no failure";
}

TEST_F(SecretService, EntriesAreSeparatePerName) {
    ASSERT_TRUE(store.set("test.a", "secret-of-a").ok());
    ASSERT_TRUE(store.set("test.b", "secret-of-b").ok());
    EXPECT_EQ(store.get("test.a").value(), "secret-of-a");
    EXPECT_EQ(store.get("test.b").value(), "secret-of-b");
    ASSERT_TRUE(store.remove("test.a").ok());
    EXPECT_EQ(store.get("test.b").value(), "secret-of-b");
    ASSERT_TRUE(store.remove("test.b").ok());
}

TEST(SecretServiceStoreRules, RefusesASecretWithANulCharacter) {
    SecretServiceStore store;
    // The explicit length keeps the bytes after the NUL; a plain literal would end at "ab" and
    // never meet the rule.
    const auto stored = store.set("test.nul", std::string_view("ab\0cd", 5));
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text, "A password cannot contain a NUL character.");
}

}  // namespace
}  // namespace wyr
