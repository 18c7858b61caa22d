#pragma once
// Spoken alerts through espeak-ng: the installed voices, and a text rendered into samples. The
// text reaches the synthesiser on its standard input and the voice as an argument of its own,
// so nothing heard on the air can become part of a command line.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wav_files.hpp"
#include "wyr/result.hpp"

namespace wyr {

// A run of the synthesiser that takes longer is killed.
inline constexpr auto kSpeechTimeLimit = std::chrono::seconds(20);

// The voice names `espeak-ng --voices` lists, in its order ("English (America)"); empty when
// espeak-ng cannot be run.
std::vector<std::string> list_tts_voices();

// The voice names of a `espeak-ng --voices` listing: the fourth column, "_" read as a blank.
std::vector<std::string> voice_names(const std::string& listing);

// espeak-ng's words per minute for a speech rate of -10 .. 10 (clamped; none is 0): 175 at 0,
// half and twice that at the ends.
int words_per_minute(std::optional<std::int32_t> rate);

// `text` spoken with `voice` (a listed name; another or none: the default voice) at `rate`.
// Fails with "could not start espeak-ng: …", "speech failed: …" and its error output, or the
// WAV reader's text.
Result<AlertSound> synthesise_speech(const std::string& text, const std::optional<std::string>& voice,
                                     std::optional<std::int32_t> rate);

}  // namespace wyr
