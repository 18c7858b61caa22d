#pragma once
// One area prediction: prepares the engine's data folder, writes the deck, runs the engine
// under supervision, reads its output and logs each step to "propagation.log".
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "area_output.hpp"
#include "area_request.hpp"
#include "engine_choice.hpp"
#include "engine_run.hpp"
#include "wyr/result.hpp"

namespace wyr::propagation {

struct AreaPrediction {
    // The engine's program name ("voacapl", "wyr-muf" or the file a setting names).
    std::string engine;
    std::vector<AreaPoint> points;
};

// Where a prediction finds its folders and its engine; tests give their own.
struct PropagationSetup {
    // The folder that holds "settings.json"; the engine's data root is its "itshfbc".
    std::function<Result<std::filesystem::path>()> app_data_dir;
    // The running program's folder: the engines in its "binaries", the data delivered with it
    // in "resources/itshfbc".
    std::filesystem::path program_dir;
    // $PATH, where the engines are looked for next.
    std::string search_path;
    EngineLimits limits;
};

// The setup of the running program: its data folder, its own folder, $PATH, 45 s and 120 s.
PropagationSetup program_propagation_setup();

class Propagation {
public:
    explicit Propagation(PropagationSetup setup);

    // The points of a checked request, or the prediction's error. `engine`: the program the
    // settings name, if any. Predictions run one at a time: a second waits for the first, as
    // both would use the one deck and output file.
    Result<AreaPrediction> predict(const AreaRequest& request, const std::optional<std::string>& engine);

private:
    Result<AreaPrediction> run(const AreaRequest& request, const std::optional<std::string>& engine);

    const PropagationSetup setup_;
    // Held for a whole prediction: guards the deck and output files of the data root.
    std::mutex running_;
};

}  // namespace wyr::propagation
