// Checks on any file handed over as another program's log (a log of this program's layout or
// the sibling dashboard's) that reading it, previewing it against the open log and turning it
// into ADIF never crash, that it is never written, and that the preview counts no more new
// contacts than it read.

#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz_home.hpp"
#include "other_logs.hpp"
#include "qso_database.hpp"
#include "sibling_log.hpp"

using namespace wyr::log;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path other = wyr::fuzz::fuzz_home() / "other.sqlite3";
    static Database own = open_qso_log(wyr::fuzz::fuzz_home() / "own.sqlite3").value();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(other.string() + suffix);
    std::ofstream(other, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    if (const auto preview = preview_other_log(own, other.string()); preview.ok())
        if (preview.value().fresh > preview.value().count) std::abort();
    (void)dashboard_log_to_adif(other.string());
    if (fs::file_size(other) != size) std::abort();
    return 0;
}
