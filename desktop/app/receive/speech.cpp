/*
 * Renders text to samples by running espeak-ng as a child process that writes a WAV file into a
 * temporary folder, which is then loaded. A requested voice is first checked against the program's
 * own listing, so one synthesis can mean two runs, each with its own time limit. Failures to make
 * the folder, to start, to finish in time or to exit with zero come back as error results.
 */
#include "speech.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "child_process.hpp"
#include "decoder_opts.hpp"

namespace wyr {
namespace {

constexpr const char* kProgram = "espeak-ng";
constexpr int kNormalWordsPerMinute = 175;

// A folder only this user can enter, removed with what the synthesiser left in it.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wyr_speech.XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs a writable string. On failure path_ stays
        // empty, which is what the caller tests.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~PrivateFolder() {
        // A destructor must not throw, so removal errors go into a code nobody reads.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the folder while the other object still uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

std::vector<std::string> voice_names(const std::string& listing) {
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string priority, language, gender, name;
        // Skips the heading, whose first column is "Pty", and lines with fewer than four columns.
        if (!(columns >> priority >> language >> gender >> name) || priority == "Pty") continue;
        std::replace(name.begin(), name.end(), '_', ' ');
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> list_tts_voices() {
    const auto run = run_child({kProgram, "--voices"}, "", kSpeechTimeLimit);
    if (!run.ok() || run.value().timed_out) return {};
    return voice_names(run.value().out);
}

int words_per_minute(std::optional<std::int32_t> rate) {
    const int clamped = std::clamp(rate.value_or(0), -10, 10);
    // Ten steps double or halve the speed: rate 5 gives 175 × 2^0.5, rounded to 247, and -20 is
    // clamped to -10, giving 87.5, rounded to 88.
    return static_cast<int>(std::lround(kNormalWordsPerMinute * std::pow(2.0, clamped / 10.0)));
}

Result<AlertSound> synthesise_speech(const std::string& text, const std::optional<std::string>& voice,
                                     std::optional<std::int32_t> rate) {
    // Must outlive the load at the end: the WAV is read before this goes out of scope and deletes
    // it.
    PrivateFolder folder;
    if (folder.path().empty())
        return Result<AlertSound>::failure(ErrorCode::io, "could not make a folder for the speech");
    const std::string wav = (folder.path() / "speech.wav").string();
    std::vector<std::string> argv{kProgram, "--stdin", "-s", std::to_string(words_per_minute(rate)),
                                  "-w",     wav};
    // A voice espeak-ng does not have would make it refuse to speak: the default speaks instead.
    if (voice && !voice->empty()) {
        const std::vector<std::string> voices = list_tts_voices();
        // The match is exact and against names with blanks for underscores, as voice_names returns
        // them.
        if (std::find(voices.begin(), voices.end(), *voice) != voices.end()) {
            argv.push_back("-v");
            argv.push_back(*voice);
        }
    }
    const auto run = run_child(argv, std::string(trim_white_space(text)) + "\n", kSpeechTimeLimit);
    if (!run.ok())
        return Result<AlertSound>::failure(ErrorCode::io, "could not start espeak-ng: " + run.error().text);
    if (run.value().timed_out)
        return Result<AlertSound>::failure(ErrorCode::io, "speech failed: espeak-ng did not finish in time");
    if (run.value().exit_code != 0)
        return Result<AlertSound>::failure(
            ErrorCode::io, "speech failed: " + std::string(trim_white_space(run.value().err)));
    return load_alert_wav(wav);
}

}  // namespace wyr
