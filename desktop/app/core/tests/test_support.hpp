#pragma once
// Helpers of the tests of the program log, the data folders, the settings
// and the credential store.

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "credentials.hpp"

namespace wyr::testing {

// Points HOME and the XDG base folders at a fresh temporary folder for the
// life of a test, and puts everything back afterwards.
class ScopedFolders {
public:
    ScopedFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr_app_test.XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (const char* value = ::getenv(kVariables[i])) saved_[i] = value;
        }
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_home().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
    }
    ~ScopedFolders() {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (saved_[i]) {
                ::setenv(kVariables[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(kVariables[i]);
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScopedFolders(const ScopedFolders&) = delete;
    ScopedFolders& operator=(const ScopedFolders&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data_home() const { return root_ / "data"; }
    std::filesystem::path config_home() const { return root_ / "config"; }

private:
    static constexpr std::array<const char*, 3> kVariables = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    std::filesystem::path root_;
    std::array<std::optional<std::string>, 3> saved_;
};

// Why the store cannot be used, or none when it answers. Tests that need a
// real Secret Service skip with this reason.
inline std::optional<std::string> secret_service_unreachable(CredentialStore& store) {
    const auto probe = store.get("test.probe");
    if (probe.ok()) return std::nullopt;
    return "No Secret Service is reachable (" + probe.error().text +
           "); run the tests through scripts/with-keyring.sh to include these.";
}

}  // namespace wyr::testing
