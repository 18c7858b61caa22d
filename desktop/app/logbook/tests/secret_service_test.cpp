// The WYRlog key in the desktop's real credential store, and its move out of an older file.
#include <gtest/gtest.h>

#include <fstream>

#include "logbook_test_support.hpp"
#include "test_support.hpp"

namespace wyr::logbook {
namespace {

using namespace testing;

TEST(WyrlogSecretService, AnOlderFilesKeyMovesIntoTheStoreAndOutOfTheFile) {
    auto store = std::make_shared<SecretServiceStore>("com.quorvane.wyrdecoder.test");
    if (const auto why = wyr::testing::secret_service_unreachable(*store)) GTEST_SKIP() << *why;
    ASSERT_TRUE(store->remove(kWyrlogKeyEntry).ok());
    DataFolder folder;
    ManualClock clock;
    std::ofstream(folder.file())
        << R"({"enabled":true,"server":"","key":"wyr_older0123456789abcdef","queue":[],"sent":0,"blocked":false})";
    {
        WyrlogState state(test_setup(folder, store, clock));
        EXPECT_EQ(state.status()["key_tail"], "cdef");
    }
    EXPECT_EQ(store->get(kWyrlogKeyEntry).value(), std::optional<std::string>("wyr_older0123456789abcdef"));
    std::ifstream in(folder.file());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("wyr_older"), std::string::npos) << text;

    WyrlogState restarted(test_setup(folder, store, clock));
    EXPECT_EQ(restarted.status()["has_key"], true);
    ASSERT_TRUE(restarted.set(true, "", std::string("")).ok());
    EXPECT_EQ(store->get(kWyrlogKeyEntry).value(), std::nullopt);
}

}  // namespace
}  // namespace wyr::logbook
