#pragma once
// Where the slot decoding tells other station programs what it does, in the WSJT-X UDP
// protocol: a Heartbeat and a "decoding" Status before a slot, a Decode per decode, a Status
// after the slot. The datagrams themselves come with the network links; until then the
// engine uses the output that sends nothing.
#include <memory>

#include "decode_event.hpp"
#include "decoder_opts.hpp"

namespace wyr {

class WsjtxOutput {
public:
    virtual ~WsjtxOutput() = default;
    // Before a slot is decoded with `opts`.
    virtual void slot_started(const DecoderOpts& opts) = 0;
    virtual void decode(const DecoderOpts& opts, const DecodeEvent& event) = 0;
    // After the slot's "slot-done".
    virtual void slot_finished(const DecoderOpts& opts) = 0;
    // Reception stops: the output lets its socket go.
    virtual void release() = 0;
};

std::shared_ptr<WsjtxOutput> silent_wsjtx_output();

}  // namespace wyr
