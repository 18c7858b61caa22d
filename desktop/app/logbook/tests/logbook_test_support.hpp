#pragma once
// Helpers of the online logbook's tests: a credential store in memory that can refuse like a
// locked keyring, a data folder of the test's own, a WYRlog fake on loopback trusted through a
// CA made for the test, and a manual clock.
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "args.hpp"
#include "call_support.hpp"
#include "https_fake.hpp"
#include "logbook_subsystem.hpp"

namespace wyr::logbook::testing {

using wyr::testing::HttpsFake;
using wyr::testing::Reply;

class MemoryStore : public CredentialStore {
public:
    Result<std::optional<std::string>> get(std::string_view name) override {
        const std::lock_guard lock(mutex_);
        if (locked) return Error{ErrorCode::io, "The keyring is locked."};
        const auto it = entries.find(std::string(name));
        if (it == entries.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Result<> set(std::string_view name, std::string_view secret) override {
        const std::lock_guard lock(mutex_);
        if (locked) return Error{ErrorCode::io, "The keyring is locked."};
        entries[std::string(name)] = secret;
        return success();
    }
    Result<> remove(std::string_view name) override {
        const std::lock_guard lock(mutex_);
        if (locked) return Error{ErrorCode::io, "The keyring is locked."};
        entries.erase(std::string(name));
        return success();
    }

    std::atomic<bool> locked{false};
    std::map<std::string, std::string> entries;

private:
    std::mutex mutex_;
};

// A temporary folder for "wyrlog.json", removed afterwards.
class DataFolder {
public:
    DataFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr_logbook_test.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~DataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file() const { return path_ / "wyrlog.json"; }

private:
    std::filesystem::path path_;
};

// A WYRlog fake whose certificate the program's client trusts for the life of the test.
class WyrlogFake {
public:
    std::string server() const { return server_.url(""); }
    // Routes a path under the API's base.
    void route(const std::string& path, wyr::testing::Route route) { server_.route(std::string(kWyrlogApiPath) + path, std::move(route)); }
    void route(const std::string& path, Reply reply) { server_.route(std::string(kWyrlogApiPath) + path, std::move(reply)); }
    std::vector<wyr::testing::RecordedRequest> requests() const { return server_.requests(); }

private:
    wyr::testing::TrustedCa trusted_;
    HttpsFake server_{trusted_.ca.leaf({"127.0.0.1"})};
};

struct ManualClock {
    std::atomic<std::int64_t> now{1'700'000'000};
    std::function<std::int64_t()> fn() {
        return [this] { return now.load(); };
    }
};

inline WyrlogSetup test_setup(const DataFolder& folder, const std::shared_ptr<CredentialStore>& store,
                              ManualClock& clock) {
    WyrlogSetup setup;
    setup.data_dir = [path = folder.path()]() -> Result<std::filesystem::path> { return path; };
    setup.credentials = store.get();
    setup.now_secs = clock.fn();
    setup.default_server = "https://wyrlog.example";
    setup.agent.user_agent = "QuorvaneDecoder/1.3.10";
    setup.agent.time_limit = std::chrono::milliseconds(5'000);
    return setup;
}

inline Json contact(const std::string& call, std::int64_t time_ms = 1'700'000'000'000) {
    return Json{{"id", 0},         {"call", call},      {"grid", "FN42"},    {"band", "20m"},
                {"mode", "FT8"},   {"freq_hz", 14074000}, {"time_ms", time_ms}, {"rst_sent", "-10"},
                {"rst_rcvd", "-12"}, {"comment", ""},   {"my_call", "DL1ABC"}, {"my_grid", "JO62"}};
}

using wyr::testing::call;

}  // namespace wyr::logbook::testing
