#pragma once
// A home of the fuzzer's own, with its data and configuration homes, made once per process:
// in memory (/dev/shm) where there is such a folder, since the targets write files for every
// input and a disk's syncs would slow them a hundredfold.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace wyr::fuzz {

inline const std::filesystem::path& fuzz_home() {
    // Removed when the fuzzer ends.
    struct Home {
        std::filesystem::path path;
        ~Home() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Home home{[] {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "wyr_fuzz.XXXXXX").string();
        const std::filesystem::path made = ::mkdtemp(pattern.data());
        ::setenv("HOME", made.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (made / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        return made;
    }()};
    return home.path;
}

}  // namespace wyr::fuzz
