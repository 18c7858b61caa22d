/*
 * Resolves a folder setting to a path, creates that folder and writes there: decode lines appended
 * to a text file, or a slot's samples as a WAV named after its label. Both writers return without
 * a word when the folder cannot be resolved.
 */
#include "slot_files.hpp"

#include <cstdio>
#include <memory>
#include <system_error>

#include "decode_event.hpp"
#include "files.hpp"
#include "wav_files.hpp"

namespace wyr {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Result<std::filesystem::path> output_folder(const std::string& setting) {
    const std::filesystem::path named(setting);
    // An absolute path returns before the data folder is looked up, so it still works when that
    // lookup fails.
    if (named.is_absolute()) return named;
    WYR_TRY(auto data, app_data_dir());
    return setting.empty() ? data : data / named;
}

void append_all_txt(const std::string& log_dir, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    const auto folder = output_folder(log_dir);
    if (!folder.ok()) return;
    // With an error code create_directories does not throw; a folder that could not be made shows
    // when fopen returns null.
    std::error_code ec;
    std::filesystem::create_directories(folder.value(), ec);
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen((folder.value() / "ALL.TXT").c_str(), "a"));
    if (!file) return;
    for (const std::string& line : lines) {
        std::fputs((line + "\n").c_str(), file.get());
    }
}

void record_slot(const DecoderOpts& opts, std::uint64_t slot_ms, std::span<const float> samples) {
    if (!opts.save_wavs || opts.wav_dir.empty()) return;
    const auto folder = output_folder(opts.wav_dir);
    if (!folder.ok()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder.value(), ec);
    (void)write_slot_wav((folder.value() / (slot_label(slot_ms) + ".wav")).string(), samples);
}

}  // namespace wyr
