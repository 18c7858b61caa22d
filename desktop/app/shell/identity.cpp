#include "identity.hpp"

#include "decoder_opts.hpp"

namespace wyr {

nlohmann::json app_identity() {
    // The processors the decoder uses when told to use them all, so that the page's "auto (n)"
    // is the decoder's own count.
    return {{"name", kProgramName},
            {"version", kProgramVersion},
            {"core", "qv-core"},
            {"threads", processor_count()}};
}

}  // namespace wyr
