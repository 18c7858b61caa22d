#pragma once
// One connection's frames on their way out: bounded in bytes, with the events that only refresh
// a display kept at their latest value instead of piling up behind a window that reads slowly.
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wyr {

using FrameBytes = std::shared_ptr<const std::string>;

// A serialised frame, shared by every connection it goes to.
struct OutgoingFrame {
    FrameBytes bytes;
    // Waiting frames with the same non-empty key stand for one another: the newer replaces the older.
    std::string coalesce_key;
    // The event's name and payload when a waiting frame of the same key is merged with it rather
    // than replaced (a mirror patch carries only the fields that changed, so none may be lost).
    std::string event;
    std::shared_ptr<const nlohmann::json> mergeable;
};

// An event frame with the key under which it coalesces, if it is one of those that only
// refresh a display: "level", "wf-rows" and the main window's "state" patches of the mirror.
OutgoingFrame outgoing_event(const std::string& event, const nlohmann::json& payload);

// An answer or any other frame that must arrive as it is.
OutgoingFrame outgoing_frame(std::string text);

// Not thread-safe: its connection guards it.
class Outbox {
public:
    // byte_limit bounds the bytes waiting behind the frame being written.
    explicit Outbox(std::size_t byte_limit) : byte_limit_(byte_limit) {}

    enum class Push {
        write,     // the writer was idle: write current()
        queued,    // a write is under way; the frame follows it
        overflow,  // over the bound: the outbox has closed (below), this once
        closed,    // the outbox is closed; the frame is dropped
    };
    Push push(OutgoingFrame frame);

    // The frame being written (after a push answered write, or pop true); nullptr when closed.
    FrameBytes current() const;
    // The current frame is written; true when the next one is now current.
    bool pop();
    // Drops every frame and takes no more: the connection is gone.
    void close();

    std::size_t waiting_bytes() const { return waiting_bytes_; }

private:
    // A waiting frame (not the one being written) that the new one stands for, or nullptr.
    OutgoingFrame* waiting_with_key(std::string_view key);
    void replace(OutgoingFrame& waiting, OutgoingFrame frame);

    const std::size_t byte_limit_;
    std::deque<OutgoingFrame> frames_;  // the front one is being written
    std::size_t waiting_bytes_ = 0;     // of all frames but the front one
    bool closed_ = false;
};

}  // namespace wyr
