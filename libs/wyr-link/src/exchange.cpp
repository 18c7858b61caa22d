/*
 * Runs the numbered-frame exchange of a connected link, one burst in answer to another. A received
 * burst first releases acknowledged frames, then sets the sending level, delivers new frames in
 * order and adjusts the level asked of the peer; only then is the reply built. The reply resends
 * what is still in flight before it takes new frames from the queues. All state lives in
 * LinkSession, and effects leave as LinkOutputs for the driver to carry out.
 */
#include "wyr/link/exchange.hpp"

#include <algorithm>
#include <cmath>

#include "fmt/format.h"
#include "wyr/link/frames.hpp"
#include "wyr/link/levels.hpp"
#include "wyr/link/transfer.hpp"

namespace wyr::link {

namespace {

// Counts forward modulo 256, so sequence numbers may wrap: from 250 to 3 is 9. Going backwards
// gives a large value, 247 from 3 to 250, which is why results below 128 are read as "at or
// after".
std::uint8_t distance(std::uint8_t from, std::uint8_t to) { return static_cast<std::uint8_t>(to - from); }

std::string dropped_text(const LinkFrame& frame) {
    // The case numbers follow the order of alternatives in LinkFrame, so reordering the variant
    // would mix up these texts.
    switch (frame.index()) {
        case 0: return "a chat message part";
        case 1: return "a picture header";
        case 2: {
            const auto& block = std::get<PictureBlock>(frame);
            return fmt::format("picture {} block {}", block.img, block.index);
        }
        case 3: return "a control message";
        default: return "an identification";
    }
}

// A chat part or Nack larger than an empty burst at this level would block its queue for good:
// the chat part is split at a character boundary, the Nack loses its tail (a later Nack asks
// again). Receivers join parts and read Nacks of any length.
void fit_to_empty_burst(std::deque<LinkFrame>& queue, std::size_t cap) {
    LinkFrame& front = queue.front();
    constexpr std::size_t kFixed = kFrameOverhead + 3;  // chat: id, part, last; Nack: code, img, one index short
    // Beyond this check there is room for at least one text byte or one Nack index.
    if (cap <= kFixed) return;
    if (auto* chat = std::get_if<ChatFrame>(&front)) {
        const std::string_view text(reinterpret_cast<const char*>(chat->bytes.data()), chat->bytes.size());
        const auto pieces = cut_utf8_parts(text, cap - kFixed);
        if (pieces.size() < 2) return;
        const std::uint8_t id = chat->text_id;
        const std::uint8_t first_part = chat->part;
        const bool last = chat->last;
        // Later parts of the same message move up by the pieces added.
        const auto added = static_cast<std::uint8_t>(pieces.size() - 1);
        // If part 0 of a three-part message is cut into three, added is 2 and the queued parts 1
        // and 2 become 3 and 4. The loop stops at the message's last part, so a later message that
        // reuses the id keeps its numbers.
        for (std::size_t i = 1; i < queue.size(); ++i) {
            auto* later = std::get_if<ChatFrame>(&queue[i]);
            if (later == nullptr || later->text_id != id) continue;
            later->part = static_cast<std::uint8_t>(later->part + added);
            if (later->last) break;
        }
        queue.pop_front();
        // Pushed to the front in reverse, so the pieces end up in reading order. Only the final
        // piece can inherit the last flag.
        for (std::size_t i = pieces.size(); i-- > 0;) {
            queue.emplace_front(ChatFrame{id, static_cast<std::uint8_t>(first_part + i), last && i + 1 == pieces.size(),
                                          Bytes(pieces[i].begin(), pieces[i].end())});
        }
    } else if (auto* control = std::get_if<ControlMsg>(&front)) {
        if (auto* nack = std::get_if<NackMsg>(control)) {
            // An index takes two bytes after the code and img bytes: with 9 bytes beyond the frame
            // overhead, (9 - 2) / 2 = 3 indexes stay.
            const std::size_t room = (cap - kFrameOverhead - 2) / 2;
            if (nack->indexes.size() > room) nack->indexes.resize(room);
        }
    }
}

std::deque<LinkFrame>* next_queue(LinkSession& s) {
    if (!s.priority_queue.empty()) return &s.priority_queue;
    // A pause by the peer holds back bulk frames only; priority frames still go out.
    if (s.peer_paused || s.bulk_queue.empty()) return nullptr;
    return &s.bulk_queue;
}

// Gives the level the channel would bear, for example 2 at 12 dB. link_on_burst treats it as a
// target and approaches it step by step.
std::uint8_t asked_from_snr(double x) {
    if (x < 2) return 0;
    if (x < 11) return 1;
    if (x < 13) return 2;
    if (x < 17) return 3;
    if (x < 19) return 4;
    return 5;
}

}  // namespace

// Bulk frames held back by a pause do not count, in line with next_queue; otherwise a Master would
// keep sending bursts that cannot carry them.
bool link_has_data(const LinkSession& s) {
    return !s.priority_queue.empty() || !s.in_flight.empty() || (!s.bulk_queue.empty() && !s.peer_paused);
}

std::size_t link_burst_capacity(const LinkSession& s) {
    return burst_capacity(kLinkLevels[std::min<std::size_t>(s.tx_level, 5)], s.config.max_burst_s);
}

LinkOutputs link_make_burst(LinkSession& s, std::uint8_t kind, Bytes payload, std::uint8_t flags,
                            std::uint64_t now_ms) {
    // The driver later replaces this with the end of the transmission, once it knows the burst's
    // length.
    s.last_tx_ms = now_ms;
    BurstHeader h;
    h.session_id = s.session_id;
    h.pair_check = s.pair_check;
    // Bit k - 1 reports frame next_rx_seq + k. With next_rx_seq 10 and frames 11 and 13 held, ack
    // is 9 and sack is binary 101. Frame 10 needs no bit, as it is the one missing. The field has
    // 16 bits, so kWindowFrames must not exceed 16.
    for (unsigned k = 1; k <= kWindowFrames; ++k) {
        const auto seq = static_cast<std::uint8_t>(s.next_rx_seq + k);
        if (std::any_of(s.held.begin(), s.held.end(), [&](const HeldFrame& f) { return f.seq == seq; })) {
            h.sack = static_cast<std::uint16_t>(h.sack | (1u << (k - 1)));
        }
    }
    h.payload_len = static_cast<std::uint16_t>(payload.size());
    h.version = 1;
    h.seq = s.next_tx_seq;
    h.ack = static_cast<std::uint8_t>(s.next_rx_seq - 1);
    h.level = payload.empty() ? 0 : s.tx_level;
    h.asked = s.asked_level;
    h.snr = link_snr_byte(s.rx_snr);
    h.flags = flags;
    h.kind = kind;
    return {BurstOut{h, std::move(payload)}};
}

// Set end_reason before calling this if the user should see a cause: link_on_burst reports it when
// the peer confirms, and falls back to "link closed".
LinkOutputs link_begin_disconnect(LinkSession& s, std::uint64_t now_ms) {
    s.state = LinkSessionState::Disconnecting;
    s.disconnect_tries = 1;
    // The identification rides along but is not numbered into the window.
    return link_make_burst(s, kBurstDisconnect, encode_link_frame(IdentFrame{s.config.callsign}, s.next_tx_seq),
                           kFlagsFrames, now_ms);
}

// Fills one burst up to the capacity of the current sending level. It changes the queues, the
// window and the try counts, so call it only for a burst that will be sent.
LinkOutputs link_build_burst(LinkSession& s, std::uint64_t now_ms) {
    LinkOutputs out;
    // An interval of 0 turns periodic identification off. The min keeps the unsigned subtraction
    // from wrapping when last_ident_ms lies after now_ms.
    if ((s.config.id_interval_ms != 0 && now_ms - std::min(now_ms, s.last_ident_ms) >= s.config.id_interval_ms) ||
        s.ident_due) {
        s.ident_due = false;
        s.priority_queue.emplace_front(IdentFrame{s.config.callsign});
        s.last_ident_ms = now_ms == 0 ? 1 : now_ms;
    }
    const std::size_t cap = link_burst_capacity(s);
    Bytes payload;
    std::size_t frames = 0;

    for (InFlightFrame& entry : s.in_flight) {
        const Bytes bytes = encode_link_frame(entry.frame, entry.seq);
        // Stops at the first frame that does not fit, so resends keep their order, and only frames
        // placed in the payload use up a try.
        if (payload.size() + bytes.size() > cap) break;
        ++entry.tries;
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        ++frames;
    }

    bool gave_up = false;
    std::erase_if(s.in_flight, [&](const InFlightFrame& entry) {
        // A frame starts with tries at 1 when first sent. With max_tries 3 it goes out three
        // times; the next attempt raises the count to 4 and drops it, and the payload gathered so
        // far is discarded for the disconnect burst.
        if (entry.tries <= s.config.max_tries) return false;
        emit(out, event::Dropped{dropped_text(entry.frame)});
        gave_up = true;
        return true;
    });
    // The receiver would wait for the lost number forever, its window stuck before every later
    // frame, so the link is ended orderly rather than left to deliver nothing.
    if (gave_up) {
        s.end_reason = "a frame could not be delivered";
        append_outputs(out, link_begin_disconnect(s, now_ms));
        return out;
    }

    // The window is measured from the oldest unacknowledged frame, so frames released behind it by
    // sack do not widen it. With a window of 8 and frame 5 outstanding, 12 is the last number that
    // may be used. This matches the range the receiver accepts.
    while (s.in_flight.empty() || distance(s.in_flight.front().seq, s.next_tx_seq) < kWindowFrames) {
        std::deque<LinkFrame>* queue = next_queue(s);
        if (queue == nullptr) break;
        Bytes bytes = encode_link_frame(queue->front(), s.next_tx_seq);
        // Such a frame would not fit even in a burst of its own, so it is shortened if its kind
        // allows and encoded again. One that stays too big remains at the head of its queue until
        // the level gives more room.
        if (bytes.size() > cap) {
            fit_to_empty_burst(*queue, cap);
            bytes = encode_link_frame(queue->front(), s.next_tx_seq);
        }
        if (payload.size() + bytes.size() > cap) break;
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        s.in_flight.push_back({std::move(queue->front()), s.next_tx_seq, 1});
        queue->pop_front();
        ++s.next_tx_seq;
        ++frames;
    }

    const bool empty = frames == 0;
    // The header is made after the loop, so its seq is the number following the last new frame,
    // and its ack and sack show the current receive state.
    append_outputs(out, link_make_burst(s, empty ? kBurstEmpty : kBurstFrames, std::move(payload),
                                        empty ? kFlagsEmpty : kFlagsFrames, now_ms));
    s.awaiting_reply = true;
    return out;
}

LinkOutputs link_on_burst(LinkSession& s, const BurstRx& burst, std::uint64_t now_ms) {
    LinkOutputs out;
    const bool linked = s.state == LinkSessionState::Connected || s.state == LinkSessionState::Disconnecting;
    const BurstHeader& h = burst.header;
    // A burst for another session, pair or version is ignored before anything changes, so it does
    // not count as hearing the peer.
    if (!linked || h.session_id != s.session_id || h.pair_check != s.pair_check || h.version != 1) return out;

    s.last_heard_ms = now_ms;
    s.timeouts = 0;
    s.bursts_started = true;
    s.pending_beacon.reset();
    s.awaiting_reply = false;
    s.rx_snr = burst.snr_db;
    s.peer_snr = h.snr;
    emit(out, event::Quality{s.rx_snr, s.peer_snr});

    if (h.kind == kBurstDisconnect) {
        const bool ours = s.state == LinkSessionState::Disconnecting;
        // Only the side that did not start the disconnect answers, which keeps the two from
        // confirming each other endlessly. The answer and the message are both built from session
        // fields, so they come before the reset.
        if (!ours) {
            append_outputs(out, link_make_burst(s, kBurstDisconnect, {}, kFlagsEmpty, now_ms));
        }
        std::string message = ours ? s.end_reason.value_or("link closed") : "remote station ended the link";
        reset_link_session(s);
        s.state = LinkSessionState::Idle;
        emit(out, event::Disconnected{std::move(message)});
        return out;
    }
    if (s.state == LinkSessionState::Disconnecting) {
        // The peer has not heard our disconnect burst yet: a reply is where it listens.
        append_outputs(out, link_make_burst(s, kBurstDisconnect, {}, kFlagsEmpty, now_ms));
        return out;
    }

    // Frames up to ack are released, then those named in sack, whose bit 0 stands for ack + 2.
    // With ack 9 and sack binary 101, frames 11 and 13 go while 10 and 12 stay for resending.
    std::erase_if(s.in_flight, [&](const InFlightFrame& entry) {
        if (distance(entry.seq, h.ack) < 128) return true;
        const std::uint8_t k = distance(static_cast<std::uint8_t>(h.ack + 2), entry.seq);
        return k < kWindowFrames && (h.sack & (1u << k)) != 0;
    });

    const auto lock = s.config.lock_level ? std::optional<std::uint8_t>(std::min<std::uint8_t>(*s.config.lock_level, 5))
                                          : std::nullopt;
    // A locked level overrides the peer's wish; otherwise the lowest of that wish, the own maximum
    // and 5 applies. It is set before the reply is built, so the reply already uses it.
    const std::uint8_t own = lock ? *lock : std::min<std::uint8_t>({h.asked, s.config.max_level, 5});
    if (own != s.tx_level) {
        s.tx_level = own;
        emit(out, event::Level{s.tx_level, s.asked_level});
    }

    const bool all_good = !burst.codeword_ok.empty() &&
                          std::all_of(burst.codeword_ok.begin(), burst.codeword_ok.end(), [](bool ok) { return ok; });
    const bool neutral = h.payload_len == 0;
    const bool good = all_good && !neutral;
    s.last_had_frames = false;

    // One failed codeword discards the whole payload, though the acknowledgement in the header has
    // already been used.
    if (good) {
        const auto frames = decode_link_frames(burst.payload);
        s.last_had_frames = !frames.empty();
        for (const auto& received : frames) {
            const auto seq = received.first;
            const auto& frame = received.second;
            // Frames already delivered fail this test as well: with next_rx_seq 10, frame 9 is at
            // distance 255. A second copy of a frame still held is caught by known.
            const bool ahead = distance(s.next_rx_seq, seq) < kWindowFrames;
            const bool known = std::any_of(s.held.begin(), s.held.end(), [&](const HeldFrame& f) { return f.seq == seq; });
            if (!ahead || known) continue;
            s.held.push_back({seq, frame});
            // Delivers every frame that is now in sequence. If 11 is held and 10 arrives, both are
            // delivered and next_rx_seq becomes 12; the frame is removed and counted before
            // link_on_frame sees the session.
            for (;;) {
                const auto it = std::find_if(s.held.begin(), s.held.end(),
                                             [&](const HeldFrame& f) { return f.seq == s.next_rx_seq; });
                if (it == s.held.end()) break;
                const LinkFrame next = std::move(it->frame);
                s.held.erase(it);
                ++s.next_rx_seq;
                link_on_frame(s, next, out);
            }
        }
    }

    const std::uint8_t before = s.asked_level;
    const std::uint8_t target =
        std::min<std::uint8_t>(lock ? *lock : std::min(s.config.max_level, asked_from_snr(burst.snr_db)), 5);
    if (good) {
        ++s.good_bursts;
        // A rise takes two good bursts and a fall one, each by a single level. At level 1 with a
        // target of 4, the second good burst asks for 2 and the count starts again.
        if (target > s.asked_level && s.good_bursts >= 2) {
            ++s.asked_level;
            s.good_bursts = 0;
        } else if (target < s.asked_level) {
            --s.asked_level;
        }
    } else if (neutral) {
        // An empty burst still shows the channel through its training and header. Counting it
        // towards a rise keeps a link out of level 0 when all that waits is a frame too big for
        // level 0 (a picture block in flight), which would otherwise only ever send empty bursts.
        if (target > s.asked_level && ++s.good_bursts >= 2) {
            ++s.asked_level;
            s.good_bursts = 0;
        } else if (target < s.asked_level) {
            --s.asked_level;
        }
    } else {
        s.good_bursts = 0;
        // A damaged burst lowers the request whatever the target says, by two levels below -3 dB.
        // The comparison stops at 0, so the unsigned value cannot wrap.
        const unsigned step = burst.snr_db < -3 ? 2 : 1;
        s.asked_level = static_cast<std::uint8_t>(s.asked_level > step ? s.asked_level - step : 0);
    }
    if (lock) s.asked_level = *lock;
    if (s.asked_level != before) emit(out, event::Level{s.tx_level, s.asked_level});

    // Comes before the reply is built, so that frames it may queue can travel in it.
    link_check_picture(s, out);

    // A Slave answers each burst that gets this far. A Master answers only when it has data or
    // must acknowledge frames, repeated ones included, so an idle link falls quiet instead of
    // trading empty bursts.
    if (s.role == LinkRole::Slave || link_has_data(s) || s.last_had_frames) {
        append_outputs(out, link_build_burst(s, now_ms));
    }
    return out;
}

}  // namespace wyr::link
