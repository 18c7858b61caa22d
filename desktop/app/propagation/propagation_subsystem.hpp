#pragma once
// Propagation as a subsystem: the area prediction command.
#include "propagation_task.hpp"
#include "subsystem.hpp"

namespace wyr::propagation {

class PropagationSubsystem : public Subsystem {
public:
    explicit PropagationSubsystem(PropagationSetup setup);

    std::string_view name() const override { return "propagation"; }
    CommandList commands() override;

private:
    Propagation propagation_;
};

// The answer of run_propagation_area: {"engine": ..., "points": [{lat, lon, rel, snrxx}, ...]}.
Json prediction_json(const AreaPrediction& prediction);

}  // namespace wyr::propagation
