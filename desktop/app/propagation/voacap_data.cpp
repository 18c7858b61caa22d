/*
 * Gives the engine a data folder it can write to by copying the delivered one, once. The copy
 * grows in a staging folder beside the target, any earlier folder is moved aside, and the staging
 * folder is renamed into its place; being siblings, they need only renames, no second copy.
 * Failures of the copy itself are plain io errors until ensure_voacap_data wraps them in the
 * prepare-data sentence.
 */
#include "voacap_data.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "voacap_error.hpp"

namespace wyr::propagation {
namespace {

namespace fs = std::filesystem;

Error file_error(const std::error_code& ec, const fs::path& path) {
    return voacap_error(VoacapErrorKind::prepare_data, fmt::format("{}: {}", path.string(), ec.message()));
}

Result<> copy_tree(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return Error{ErrorCode::io, fmt::format("{}: {}", target.string(), ec.message())};
    fs::directory_iterator entries(source, ec);
    if (ec) return Error{ErrorCode::io, fmt::format("{}: {}", source.string(), ec.message())};
    // A failed increment turns the iterator into the end iterator, so the loop simply stops; the
    // check after the loop tells that apart from a finished folder.
    for (const fs::directory_iterator end; entries != end; entries.increment(ec)) {
        const fs::path to = target / entries->path().filename();
        // is_directory follows links, so the second test is what keeps a link to a parent folder
        // from recursing without end.
        if (entries->is_directory(ec) && !entries->is_symlink(ec)) {
            WYR_TRY(const auto copied, copy_tree(entries->path(), to));
            (void)copied;
        } else {
            fs::copy_file(entries->path(), to, fs::copy_options::overwrite_existing, ec);
        }
        if (ec) return Error{ErrorCode::io, fmt::format("{}: {}", entries->path().string(), ec.message())};
    }
    if (ec) return Error{ErrorCode::io, fmt::format("{}: {}", source.string(), ec.message())};
    return success();
}

}  // namespace

Result<> prepare_voacap_data(const fs::path& source, const fs::path& target) {
    return copy_tree(source, target);
}

Result<> ensure_voacap_data(const fs::path& source, const fs::path& data_root) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(data_root / "coeffs", ec))) return success();
    // For "itshfbc" and process 4711 this is ".itshfbc.copying-4711". The process number keeps two
    // running programs out of each other's copy.
    const fs::path staging =
        data_root.parent_path() / fmt::format(".{}.copying-{}", data_root.filename().string(), ::getpid());
    fs::remove_all(staging, ec);
    const Result<> copied = prepare_voacap_data(source, staging);
    if (!copied.ok()) {
        fs::remove_all(staging, ec);
        return voacap_error(VoacapErrorKind::prepare_data, copied.error().text);
    }
    // An earlier folder without "coeffs" holds nothing worth keeping: earlier decks and output.
    const fs::path old =
        data_root.parent_path() / fmt::format(".{}.old-{}", data_root.filename().string(), ::getpid());
    // A rename cannot replace a folder that has entries, so the earlier one has to move away
    // first.
    if (fs::exists(fs::symlink_status(data_root, ec))) {
        fs::rename(data_root, old, ec);
        if (ec) {
            const Error failed = file_error(ec, data_root);
            fs::remove_all(staging, ec);
            return failed;
        }
    }
    fs::rename(staging, data_root, ec);
    if (ec) return file_error(ec, data_root);
    fs::remove_all(old, ec);
    return success();
}

}  // namespace wyr::propagation
