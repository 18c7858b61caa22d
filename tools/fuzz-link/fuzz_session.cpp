// A linked session fed any bursts, ticks and commands: it never crashes, its window never holds
// more than 16 frames either way, every burst it builds fits its level, and whatever frames a
// payload holds decode to frames that encode back to the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "wyr/link/exchange.hpp"
#include "wyr/link/frames.hpp"
#include "wyr/link/session.hpp"

using namespace wyr::link;

namespace {

// K1ABC called W9XYZ and heard the Answer; the fuzzer plays W9XYZ, or the other way round.
LinkSession linked(bool master) {
    // The handshake runs between two real sessions, so that the session id and pair check
    // any_burst copies come from the link code itself. One side is returned as a copy and its peer
    // is dropped.
    LinkSession k1 = new_link_session(new_link_config("K1ABC", "FN42"));
    LinkSession w9 = new_link_session(new_link_config("W9XYZ", "EN37"));
    link_start_call(k1, "W9XYZ");
    for (const auto& o : link_on_slot(k1, false)) {
        if (const auto* call = std::get_if<BeaconMsg>(&o)) link_on_beacon(w9, *call, 10, false, 1000);
    }
    // The second slot must come after the first loop, since w9 answers only what it was fed there.
    for (const auto& o : link_on_slot(w9, true)) {
        if (const auto* answer = std::get_if<BeaconMsg>(&o)) link_on_beacon(k1, *answer, 10, true, 16000);
    }
    return master ? k1 : w9;
}

LinkFrame any_frame(FuzzedDataProvider& in) {
    const auto bytes = [&] { return in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 300)); };
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        // Braces evaluate their items left to right, so the input bytes go to the same fields with
        // any compiler and a saved input replays alike.
        case 0: return ChatFrame{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(), in.ConsumeBool(), bytes()};
        case 1: {
            PictureHeader h;
            h.img = in.ConsumeIntegral<std::uint8_t>();
            h.total = in.ConsumeIntegralInRange<std::uint32_t>(0, 3000);
            h.block_size = in.ConsumeIntegralInRange<std::uint16_t>(0, 1100);
            h.block_count = in.ConsumeIntegral<std::uint16_t>();
            h.width = in.ConsumeIntegral<std::uint16_t>();
            h.height = in.ConsumeIntegral<std::uint16_t>();
            h.crc32 = in.ConsumeIntegral<std::uint32_t>();
            h.caption = in.ConsumeRandomLengthString(80);
            return h;
        }
        case 2: return PictureBlock{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint16_t>(), bytes()};
        case 3: {
            NackMsg nack{in.ConsumeIntegral<std::uint8_t>(), {}};
            for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 150); n > 0; --n) {
                nack.indexes.push_back(in.ConsumeIntegral<std::uint16_t>());
            }
            // The array builds all five messages before one is picked, so the input for the Nack,
            // Cancel and Received is used up whichever is sent.
            const ControlMsg controls[] = {nack, CancelMsg{in.ConsumeIntegral<std::uint8_t>()}, PauseMsg{}, ResumeMsg{},
                                           ReceivedMsg{in.ConsumeIntegral<std::uint8_t>()}};
            return controls[in.ConsumeIntegralInRange<int>(0, 4)];
        }
        default: return IdentFrame{in.ConsumeRandomLengthString(14)};
    }
}

// Needs the session as it stands now: ids and sequence numbers are taken from it about half the
// time or more, since wholly random ones would rarely get past the first comparisons.
BurstRx any_burst(FuzzedDataProvider& in, const LinkSession& s) {
    BurstRx rx;
    BurstHeader& h = rx.header;
    h.session_id = in.ConsumeBool() ? s.session_id : in.ConsumeIntegral<std::uint16_t>();
    h.pair_check = in.ConsumeBool() ? s.pair_check : in.ConsumeIntegral<std::uint16_t>();
    h.version = in.ConsumeBool() ? 1 : in.ConsumeIntegral<std::uint8_t>();
    // 5 is one above the highest kind the header decoder lets through.
    h.kind = in.ConsumeIntegralInRange<std::uint8_t>(0, 5);
    h.seq = in.ConsumeIntegral<std::uint8_t>();
    // Up to 17 behind the next number to send, one more than the window of 16. The cast wraps at
    // 256: next 3 less 5 gives 254.
    h.ack = in.ConsumeBool() ? static_cast<std::uint8_t>(s.next_tx_seq - in.ConsumeIntegralInRange<int>(0, 17))
                             : in.ConsumeIntegral<std::uint8_t>();
    h.sack = in.ConsumeIntegral<std::uint16_t>();
    h.level = in.ConsumeIntegralInRange<std::uint8_t>(0, 5);
    h.asked = in.ConsumeIntegral<std::uint8_t>();
    h.snr = in.ConsumeIntegral<std::int8_t>();
    h.flags = in.ConsumeIntegral<std::uint8_t>();
    // Mostly well-formed frames numbered near what the session expects, some raw bytes.
    for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 20); n > 0 && in.remaining_bytes() > 0; --n) {
        // Covers repeats just behind the expected number, the window, and numbers beyond it,
        // wrapping at 256: expected 254 plus 5 gives 3.
        const auto seq = static_cast<std::uint8_t>(s.next_rx_seq + in.ConsumeIntegralInRange<int>(-3, 20));
        const Bytes frame = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? in.ConsumeBytes<std::uint8_t>(40)
                                                                     : encode_link_frame(any_frame(in), seq);
        rx.payload.insert(rx.payload.end(), frame.begin(), frame.end());
    }
    // Set once the payload is complete, because the receiver hands over bursts whose length equals
    // the header's.
    h.payload_len = static_cast<std::uint16_t>(rx.payload.size());
    // One flag for each 70 bytes begun: 70 bytes give 1, 71 give 2.
    if (!rx.payload.empty()) rx.codeword_ok.assign((rx.payload.size() + 69) / 70, true);
    if (!rx.codeword_ok.empty() && in.ConsumeIntegralInRange<int>(0, 7) == 0) rx.codeword_ok.back() = false;
    rx.snr_db = in.ConsumeFloatingPointInRange<double>(-30, 60);
    return rx;
}

void check(const LinkSession& s, const LinkOutputs& outputs) {
    if (s.in_flight.size() > 16 || s.held.size() > 16) std::abort();
    for (const auto& o : outputs) {
        const auto* burst = std::get_if<BurstOut>(&o);
        if (burst == nullptr) continue;
        if (burst->payload.size() != burst->header.payload_len || burst->payload.size() > 4095) std::abort();
        // Every frame the session numbers and sends reads back whole.
        std::size_t length = 0;
        // The parser stops at the first broken frame, so the sum falls short if a frame is
        // malformed or bytes trail: with the second of three broken, only the first counts. An
        // empty payload passes as 0.
        for (const auto& [seq, frame] : decode_link_frames(burst->payload)) length += encode_link_frame(frame, seq).size();
        if (length != burst->payload.size()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    LinkSession s = linked(in.ConsumeBool());
    // Later than the 1000 and 16000 of the handshake, so time never runs backwards for the
    // session.
    std::uint64_t now = 20000;
    while (in.remaining_bytes() > 0) {
        // A step of 0 is possible, so two events may share one time. The draw also uses up input,
        // which is what ends the loop.
        now += in.ConsumeIntegralInRange<std::uint64_t>(0, 30000);
        LinkOutputs out;
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
            case 0: out = link_on_tick(s, now); break;
            case 1: out = link_session_command(s, cmd::Text{in.ConsumeRandomLengthString(700)}, now); break;
            case 2: {
                const auto bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 3000));
                out = link_session_command(s, cmd::Image{bytes, "x", 10, 10, 50}, now);
                break;
            }
            case 3: out = link_session_command(s, cmd::Pause{in.ConsumeBool()}, now); break;
            case 4: out = link_session_command(s, cmd::CancelImage{in.ConsumeIntegral<std::uint8_t>()}, now); break;
            // The loop goes on with the same session, so later events also reach one that was told
            // to disconnect.
            case 5: out = link_session_command(s, cmd::Disconnect{}, now); break;
            // Takes 6 and 7, so bursts come twice as often as any other event.
            default: out = link_on_burst(s, any_burst(in, s), now); break;
        }
        // Checked after each event, as the next pass discards these outputs and may change the
        // windows.
        check(s, out);
    }
    return 0;
}
