/*
 * Moves chat text and pictures between the application and the link's frame queues. Outgoing texts
 * and control messages go to the priority queue and pictures to the bulk queue, while
 * link_on_frame sorts received frames into chat, picture and control handling. A sent picture
 * stays in the outgoing table until the peer confirms or cancels it, so lost blocks can be queued
 * again. link_check_picture must be called repeatedly, since it alone finishes a received picture
 * or asks for what is missing.
 */
#include "wyr/link/transfer.hpp"

#include <algorithm>
#include <type_traits>

#include "wyr/link/frames.hpp"
#include "wyr/utf8.hpp"

namespace wyr::link {

namespace {

// Compared before a part is added, so the buffer can pass it by one part: at 3999 bytes another
// part still goes in, at 4000 it is dropped.
constexpr std::size_t kChatBufferLimit = 3999;

bool is_block_of(const LinkFrame& frame, std::uint8_t img) {
    const auto* block = std::get_if<PictureBlock>(&frame);
    return block != nullptr && block->img == img;
}

// Matches picture blocks only; other frames in the bulk queue stay where they are.
void drop_queued_blocks(LinkSession& s, std::uint8_t img) {
    std::erase_if(s.bulk_queue, [&](const LinkFrame& f) { return is_block_of(f, img); });
}

void on_chat(LinkSession& s, const ChatFrame& chat, LinkOutputs& out) {
    // Part 0 starts a new text and discards any unfinished one, so an interrupted text does not
    // run into the next.
    if (chat.part == 0) {
        s.chat_buffer.clear();
        s.chat_buffer.insert(s.chat_buffer.end(), chat.bytes.begin(), chat.bytes.end());
    } else if (s.chat_buffer.size() <= kChatBufferLimit) {
        s.chat_buffer.insert(s.chat_buffer.end(), chat.bytes.begin(), chat.bytes.end());
    }
    if (!chat.last) return;
    // Converted only after all parts are joined, so the result does not depend on where the text
    // was cut.
    const std::string text = to_valid_utf8(
        std::string_view(reinterpret_cast<const char*>(s.chat_buffer.data()), s.chat_buffer.size()));
    s.chat_buffer.clear();
    emit(out, event::Text{s.peer, text});
}

void on_header(LinkSession& s, const PictureHeader& header, LinkOutputs& out) {
    auto started = start_incoming_picture(header, s.config.picture_max_bytes, kMaxPictureSide);
    if (auto* reason = std::get_if<std::string>(&started)) {
        // A refused header also ends a picture that was being received. The Cancel makes the
        // sender drop its queued blocks instead of spending air time on them.
        s.incoming.reset();
        emit(out, event::ImageRefused{*reason});
        s.priority_queue.emplace_back(ControlMsg{CancelMsg{header.img}});
        return;
    }
    s.incoming = std::move(std::get<IncomingPicture>(started));
    s.picture_stall = 0;
    emit(out, event::ImageStarted{header.img, header.width, header.height, header.total, header.block_count,
                                  header.caption});
}

void on_block(LinkSession& s, const PictureBlock& block, LinkOutputs& out) {
    // Blocks can arrive with no picture open, for example after a refused header, and are then
    // ignored.
    if (!s.incoming || s.incoming->header.img != block.img) return;
    store_picture_block(*s.incoming, block.index, block.bytes);
    // Any block for this picture counts as progress, even a duplicate, and puts off the next
    // request for missing blocks.
    s.picture_stall = 0;
    emit(out, event::ImageProgress{block.img, s.incoming->received, s.incoming->header.block_count});
}

void on_control(LinkSession& s, const ControlMsg& msg, LinkOutputs& out) {
    if (const auto* nack = std::get_if<NackMsg>(&msg)) {
        const auto it = s.outgoing.find(nack->img);
        if (it == s.outgoing.end()) return;
        // Limits how much one message can queue. Indexes past the end of the picture are skipped
        // one by one below.
        const std::size_t n = std::min(nack->indexes.size(), kNackIndexes);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint16_t index = nack->indexes[i];
            if (index < it->second.blocks.size()) {
                s.bulk_queue.emplace_back(PictureBlock{nack->img, index, it->second.blocks[index]});
            }
        }
    } else if (const auto* cancel = std::get_if<CancelMsg>(&msg)) {
        // Queued blocks go first, then the stored copy, so a later Nack for this picture finds
        // nothing to repeat.
        drop_queued_blocks(s, cancel->img);
        s.outgoing.erase(cancel->img);
        if (s.incoming && s.incoming->header.img == cancel->img) {
            s.incoming.reset();
            emit(out, event::ImageFailed{cancel->img, "cancelled"});
        }
    } else if (std::holds_alternative<PauseMsg>(msg)) {
        s.peer_paused = true;
    } else if (std::holds_alternative<ResumeMsg>(msg)) {
        s.peer_paused = false;
    } else if (const auto* received = std::get_if<ReceivedMsg>(&msg)) {
        // The erase count tells whether the picture was still waiting, so a repeated confirmation
        // does not report it as sent twice.
        if (s.outgoing.erase(received->img) > 0) emit(out, event::ImageSent{received->img});
    }
}

}  // namespace

// All parts of a text share one id, are numbered from 0, and the final one is marked last: three
// parts are numbered 0, 1, 2 and only part 2 carries the mark. on_chat relies on both to start and
// finish its buffer.
std::uint8_t link_queue_text(LinkSession& s, std::string_view text) {
    const std::uint8_t id = ++s.last_text_id;
    const auto parts = cut_utf8_parts(text, kChatPartBytes);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        s.priority_queue.emplace_back(ChatFrame{id, static_cast<std::uint8_t>(i), i + 1 == parts.size(),
                                                Bytes(parts[i].begin(), parts[i].end())});
    }
    return id;
}

bool link_send_picture(LinkSession& s, std::span<const std::uint8_t> bytes, std::uint16_t width,
                       std::uint16_t height, std::uint8_t quality, std::string caption) {
    // Checked before the id is taken, so a refused picture does not use up a number.
    if (bytes.empty() || bytes.size() > s.config.picture_max_bytes) return false;
    const std::uint8_t img = ++s.last_picture_id;
    OutgoingPicture picture =
        make_outgoing_picture(img, bytes, width, height, 0, quality, s.config.picture_block_bytes, std::move(caption));
    // The header must be queued ahead of the blocks, because the receiver ignores blocks until a
    // header has opened the picture.
    s.bulk_queue.emplace_back(picture.header);
    for (std::size_t i = 0; i < picture.blocks.size(); ++i) {
        s.bulk_queue.emplace_back(PictureBlock{img, static_cast<std::uint16_t>(i), picture.blocks[i]});
    }
    // Moved only after the loop, which still reads the blocks. The kept copy answers later Nacks.
    s.outgoing[img] = std::move(picture);
    return true;
}

void link_cancel_picture(LinkSession& s, std::uint8_t img) {
    drop_queued_blocks(s, img);
    s.outgoing.erase(img);
    s.priority_queue.emplace_back(ControlMsg{CancelMsg{img}});
}

void link_on_frame(LinkSession& s, const LinkFrame& frame, LinkOutputs& out) {
    std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, ChatFrame>) {
                on_chat(s, f, out);
            } else if constexpr (std::is_same_v<F, PictureHeader>) {
                on_header(s, f, out);
            } else if constexpr (std::is_same_v<F, PictureBlock>) {
                on_block(s, f, out);
            } else if constexpr (std::is_same_v<F, ControlMsg>) {
                on_control(s, f, out);
            } else {
                emit(out, event::Id{f.call});
            }
        },
        frame);
}

// Finishes the picture once every slot is filled, or counts a check without progress. The CRC
// covers the joined bytes; on a mismatch the picture is reported as failed, no confirmation is
// queued and the collected blocks are dropped.
void link_check_picture(LinkSession& s, LinkOutputs& out) {
    if (!s.incoming) return;
    IncomingPicture& picture = *s.incoming;
    if (picture.received == picture.header.block_count) {
        Bytes bytes = join_picture_blocks(picture);
        const std::uint8_t img = picture.header.img;
        if (crc32(bytes) == picture.header.crc32) {
            emit(out, event::ImageDone{img, std::move(bytes)});
            s.priority_queue.emplace_back(ControlMsg{ReceivedMsg{img}});
        } else {
            emit(out, event::ImageFailed{img, "picture check failed (CRC)"});
        }
        s.incoming.reset();
        return;
    }
    ++s.picture_stall;
    // on_block sets the counter to 0, so this takes two checks in a row without a block, and
    // last_had_frames must be false as well. Clearing it afterwards means the next request needs
    // two more such checks.
    if (s.picture_stall >= 2 && !s.last_had_frames) {
        s.priority_queue.emplace_back(ControlMsg{NackMsg{picture.header.img, missing_picture_blocks(picture)}});
        s.picture_stall = 0;
    }
}

}  // namespace wyr::link
