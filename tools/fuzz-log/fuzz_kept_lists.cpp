// Checks on any text found in the kept worked lists' file that loading it never crashes, and
// that a list saved over it afterwards reads back as saved.

#include <cstdlib>
#include <fstream>
#include <string>

#include "files.hpp"
#include "fuzz_home.hpp"
#include "kept_lists.hpp"

using namespace wyr::log;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)wyr::fuzz::fuzz_home();
    const auto folder = wyr::config_dir();
    if (!folder.ok()) std::abort();
    std::ofstream(folder.value() / kKeptListsFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    (void)load_kept_lists();

    const std::string text = "{\"K1ABC\":1700000000000}";
    if (!save_kept_list("qv.qsolog", text).ok()) std::abort();
    const auto again = load_kept_lists();
    if (!again.ok() || again.value().at("qv.qsolog") != text) std::abort();
    // The copies moved aside would pile up over the run, and each move looks past them all.
    for (const auto& entry : std::filesystem::directory_iterator(folder.value()))
        if (entry.path().extension() == ".unreadable") std::filesystem::remove(entry.path());
    return 0;
}
