#include "propagation_task.hpp"

#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "args.hpp"
#include "files.hpp"
#include "propagation_log.hpp"
#include "voacap_data.hpp"
#include "voacap_deck.hpp"
#include "voacap_error.hpp"
#include "wyr/utf8.hpp"

namespace wyr::propagation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeckArgument = "generated/current.voa";

std::string json_quoted(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The shortest decimal that reads back exactly, a whole number with ".0".
std::string exact(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string request_line(const AreaRequest& r) {
    return fmt::format("request: lat={:.4f} lon={:.4f} freq={:.3f}MHz month={} hour={} ssn={} grid={}",
                       r.my_lat, r.my_lon, r.freq_mhz, r.month, r.hour_utc, r.ssn,
                       r.grid_size ? fmt::format("Some({})", *r.grid_size) : std::string("None"));
}

std::string parsed_line(const AreaOutput& out) {
    std::string first = "None";
    if (!out.points.empty()) {
        const AreaPoint& p = out.points.front();
        first =
            fmt::format("Some(({}, {}, {}, {}))", exact(p.lat), exact(p.lon), exact(p.rel), exact(p.snrxx));
    }
    return fmt::format(
        "parsed {} points from {} data rows (skipped: too_short={} bad_lat_lon={} bad_rel_snr={} "
        "rel_out_of_range={}); first point: {}",
        out.points.size(), out.data_rows, out.too_short, out.bad_lat_lon, out.bad_rel_snr,
        out.rel_out_of_range, first);
}

Result<> make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return voacap_error(VoacapErrorKind::prepare_data,
                            fmt::format("{}: {}", folder.string(), ec.message()));
    return success();
}

fs::path running_program_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : self.parent_path();
}

}  // namespace

PropagationSetup program_propagation_setup() {
    const char* path = std::getenv("PATH");
    return {app_data_dir, running_program_dir(), path ? path : "", EngineLimits{}};
}

Propagation::Propagation(PropagationSetup setup) : setup_(std::move(setup)) {}

Result<AreaPrediction> Propagation::predict(const AreaRequest& request,
                                            const std::optional<std::string>& engine) {
    std::lock_guard lock(running_);
    return run(request, engine);
}

Result<AreaPrediction> Propagation::run(const AreaRequest& request,
                                        const std::optional<std::string>& engine) {
    const Result<fs::path> app_dir = setup_.app_data_dir();
    if (!app_dir.ok()) return voacap_error(VoacapErrorKind::locate, app_dir.error().text);
    PropagationLog log(app_dir.value());
    log.line(request_line(request));

    WYR_TRY(const EngineChoice choice, choose_engine(engine, setup_.program_dir, setup_.search_path));
    const fs::path data_root = app_dir.value() / "itshfbc";
    WYR_TRY(const auto prepared, ensure_voacap_data(setup_.program_dir / "resources" / "itshfbc", data_root));
    (void)prepared;
    WYR_TRY(const auto run_made, make_folder(data_root / "run"));
    (void)run_made;
    const fs::path generated = data_root / "areadata" / "generated";
    WYR_TRY(const auto generated_made, make_folder(generated));
    (void)generated_made;
    WYR_TRY(const std::string deck, write_voacap_deck(request));
    const fs::path output = generated / "current.vg1";
    // A run that writes nothing must not show the previous run's map.
    std::error_code ec;
    fs::remove(output, ec);
    if (ec)
        return voacap_error(VoacapErrorKind::prepare_data,
                            fmt::format("{}: {}", output.string(), ec.message()));
    const Result<> written = write_file_atomically(generated / "current.voa", deck);
    if (!written.ok()) return voacap_error(VoacapErrorKind::prepare_data, written.error().text);
    const std::string root_text = data_root.string();
    if (!is_valid_utf8(root_text))
        return voacap_error(VoacapErrorKind::locate, "VOACAP data path isn't valid UTF-8");

    log.line(fmt::format("engine: {}", choice.program.string()));
    const EngineRun ran =
        run_engine(choice.program, {root_text, "area", "calc", std::string(kDeckArgument)}, setup_.limits);
    log.line(fmt::format("sidecar finished: {}; stdout={}; stderr={}",
                         ran.status.ok() ? "ok" : ran.status.error().text, json_quoted(ran.out),
                         json_quoted(ran.err)));
    if (!ran.status.ok()) return ran.status.error();

    const std::optional<std::string> text = read_file_bytes(output);
    if (!text)
        return voacap_error(VoacapErrorKind::read_output,
                            fmt::format("{}: {}", output.string(),
                                        std::error_code(errno, std::generic_category()).message()));
    if (!is_valid_utf8(*text))
        return voacap_error(VoacapErrorKind::read_output,
                            fmt::format("{}: the file is not UTF-8 text", output.string()));
    AreaOutput parsed = read_area_output(*text);
    log.line(parsed_line(parsed));
    if (parsed.points.empty())
        return voacap_error(
            VoacapErrorKind::read_output,
            fmt::format(
                "the engine ran but produced no usable data rows out of {} \u2014 this usually means the "
                "output format didn't match what this build expects; see propagation.log next to "
                "settings.json for details",
                parsed.data_rows));
    return AreaPrediction{choice.name, std::move(parsed.points)};
}

}  // namespace wyr::propagation
