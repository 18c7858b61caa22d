#include "propagation_subsystem.hpp"

#include <exception>

#include <fmt/format.h>

#include "commands_contract.hpp"

namespace wyr::propagation {

namespace manifest = contract::propagation;

PropagationSubsystem::PropagationSubsystem(PropagationSetup setup) : propagation_(std::move(setup)) {}

Json prediction_json(const AreaPrediction& prediction) {
    Json points = Json::array();
    for (const AreaPoint& p : prediction.points)
        points.push_back(Json{{"lat", p.lat}, {"lon", p.lon}, {"rel", p.rel}, {"snrxx", p.snrxx}});
    return Json{{"engine", prediction.engine}, {"points", std::move(points)}};
}

CommandList PropagationSubsystem::commands() {
    return manifest::command_table({
        .run_propagation_area = [this](const manifest::RunPropagationAreaArgs& args,
                                       const CallContext&) -> Result<Json> {
            const AreaRequest request = read_area_request(args.req.args.record("req", "struct AreaRequest"));
            WYR_TRY(const auto checked, check_area_request(request));
            (void)checked;
            try {
                WYR_TRY(const AreaPrediction prediction, propagation_.predict(request, args.engine));
                return prediction_json(prediction);
            } catch (const std::exception& failure) {
                return Error{ErrorCode::internal,
                             fmt::format("the propagation engine crashed unexpectedly ({})", failure.what())};
            }
        },
    });
}

}  // namespace wyr::propagation
