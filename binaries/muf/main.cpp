// wyr-muf: an area prediction engine that answers the call the program makes of VOACAP's
// voacapl: `wyr-muf <data root> area calc <deck below data root/areadata>`. It reads the deck,
// writes the output beside it with the extension ".vg1" and exits 0, or prints why not to the
// error output and exits 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "area_deck.hpp"

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "wyr-muf: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[2]) != "area" || std::string(argv[3]) != "calc")
        return fail("usage: wyr-muf <data root> area calc <deck>");
    const std::filesystem::path deck_path = std::filesystem::path(argv[1]) / "areadata" / argv[4];
    std::ifstream in(deck_path, std::ios::binary);
    if (!in) return fail("cannot read " + deck_path.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const wyr::muf::DeckReading reading = wyr::muf::read_area_deck(text);
    if (!reading.deck) return fail(deck_path.string() + ": " + reading.problem);
    std::filesystem::path out_path = deck_path;
    out_path.replace_extension(".vg1");
    const std::filesystem::path partial = out_path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << wyr::muf::area_output(*reading.deck);
        if (!out.flush()) return fail("cannot write " + partial.string());
    }
    std::error_code ec;
    std::filesystem::rename(partial, out_path, ec);
    if (ec) return fail("cannot write " + out_path.string() + ": " + ec.message());
    std::printf("wyr-muf: %d points written to %s\n", reading.deck->grid_size * reading.deck->grid_size,
                out_path.string().c_str());
    return 0;
}
