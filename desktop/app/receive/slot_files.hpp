#pragma once
// What reception writes besides its events: "ALL.TXT" (one line per decode) and the slot
// recordings. Both go into folders the operator names: a relative name lies in the data
// folder, an absolute one (picked in a dialog) is used as given.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "decoder_opts.hpp"
#include "wyr/result.hpp"

namespace wyr {

// The folder a setting names: the data folder for an empty or relative name joined under it.
Result<std::filesystem::path> output_folder(const std::string& setting);

// Appends the slot's lines to "ALL.TXT" in the log_dir folder (the data folder when empty),
// creating both when missing; nothing when `lines` is empty. A line that cannot be written
// is skipped; errors are not reported (the decodes are still shown).
void append_all_txt(const std::string& log_dir, const std::vector<std::string>& lines);

// With save_wavs on and a wav_dir set: writes the slot as "<label>.wav" in wav_dir. A failure
// costs only this recording (a partly written file may remain).
void record_slot(const DecoderOpts& opts, std::uint64_t slot_ms, std::span<const float> samples);

}  // namespace wyr
