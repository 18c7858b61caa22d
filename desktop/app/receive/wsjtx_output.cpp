#include "wsjtx_output.hpp"

namespace wyr {
namespace {

class SilentWsjtxOutput final : public WsjtxOutput {
public:
    void slot_started(const DecoderOpts&) override {}
    void decode(const DecoderOpts&, const DecodeEvent&) override {}
    void slot_finished(const DecoderOpts&) override {}
    void release() override {}
};

}  // namespace

std::shared_ptr<WsjtxOutput> silent_wsjtx_output() {
    return std::make_shared<SilentWsjtxOutput>();
}

}  // namespace wyr
