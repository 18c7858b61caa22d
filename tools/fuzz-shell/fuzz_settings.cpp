// Checks on any settings text, found in the file or sent by the page, that loading and saving
// it never crash, that a refused save leaves the file as it was, and that whatever load answers
// is the file's own text or a JSON object.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "credentials.hpp"
#include "files.hpp"
#include "json_reader.hpp"

namespace {

namespace fs = std::filesystem;

class MemoryStore final : public wyr::CredentialStore {
public:
    wyr::Result<std::optional<std::string>> get(std::string_view name) override {
        const auto it = entries_.find(std::string(name));
        if (it == entries_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    wyr::Result<> set(std::string_view name, std::string_view secret) override {
        entries_[std::string(name)] = secret;
        return wyr::success();
    }
    wyr::Result<> remove(std::string_view name) override {
        entries_.erase(std::string(name));
        return wyr::success();
    }

private:
    std::map<std::string, std::string> entries_;
};

// A configuration folder of the fuzzer's own, emptied before every input.
const fs::path& config_home() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz_settings.XXXXXX").string();
        const fs::path root = ::mkdtemp(pattern.data());
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        return root / "config";
    }();
    return folder;
}

std::string settings_text() {
    const auto read = wyr::read_config_file("settings.json");
    return read.ok() && read.value() ? *read.value() : std::string("<none>");
}

void expect_loadable(MemoryStore& store, std::string_view file_text) {
    const auto loaded = wyr::load_settings(store);
    if (!loaded.ok() || !loaded.value()) return;
    const std::string& answer = *loaded.value();
    if (answer == file_text) return;
    const auto document = wyr::read_json(answer);
    if (!document.ok() || !document.value().is_object()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::error_code ec;
    fs::remove_all(config_home(), ec);
    MemoryStore store;

    // As a file on disk, written by another program or an older version.
    if (!wyr::write_config_file("settings.json", text).ok()) std::abort();
    expect_loadable(store, text);

    // As a document sent by the page, over an earlier file.
    if (!wyr::save_settings(R"({"mode":"FT8"})", store).ok()) std::abort();
    const std::string before = settings_text();
    const auto saved = wyr::save_settings(text, store);
    if (!saved.ok() && settings_text() != before) std::abort();
    expect_loadable(store, text);
    return 0;
}
