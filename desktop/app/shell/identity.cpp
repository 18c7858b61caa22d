#include "identity.hpp"

#include <thread>

namespace wyr {

nlohmann::json app_identity() {
    const unsigned threads = std::thread::hardware_concurrency();
    return {{"name", kProgramName},
            {"version", kProgramVersion},
            {"core", "qv-core"},
            {"threads", threads == 0 ? 1u : threads}};
}

}  // namespace wyr
