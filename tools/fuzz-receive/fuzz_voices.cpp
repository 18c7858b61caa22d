// Checks on any listing that espeak-ng prints for its voices that reading the names never
// crashes and gives names without line breaks or underscores (read as blanks).

#include <cstdlib>
#include <string>

#include "speech.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const std::string& name : wyr::voice_names(std::string(reinterpret_cast<const char*>(data), size)))
        if (name.empty() || name.find_first_of("\n_") != std::string::npos) std::abort();
    return 0;
}
