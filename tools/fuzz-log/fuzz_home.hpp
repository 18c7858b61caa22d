#pragma once
// A home of the fuzzer's own in the temporary folder, with its data and configuration homes,
// made once per process.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace wyr::fuzz {

inline const std::filesystem::path& fuzz_home() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr_fuzz.XXXXXX").string();
        const std::filesystem::path made = ::mkdtemp(pattern.data());
        ::setenv("HOME", made.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        return made;
    }();
    return root;
}

}  // namespace wyr::fuzz
