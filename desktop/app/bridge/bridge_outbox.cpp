/*
 * Builds outgoing frames and queues them for one connection. The front frame is the one being
 * written, so a push onto an empty queue asks the caller to start writing, and each pop() brings
 * up the next. A frame with a key takes the place of a waiting one, and only waiting bytes count
 * against the limit.
 */
#include "bridge_outbox.hpp"

#include "bridge_frames.hpp"

namespace wyr {

namespace {
constexpr std::string_view kMirrorEvent = "qv-mirror";

// The main window's mirror patches, one key per sending page.
std::string mirror_patch_key(const nlohmann::json& message) {
    if (!message.is_object()) return {};
    auto t = message.find("t");
    auto from = message.find("from");
    auto patch = message.find("patch");
    if (t == message.end() || *t != "state" || from == message.end() || !from->is_string() ||
        patch == message.end() || !patch->is_object())
        return {};
    // A sender "a" gives "qv-mirror state a", so patches from different senders are never merged.
    return std::string(kMirrorEvent) + " state " + from->get<std::string>();
}
}  // namespace

OutgoingFrame outgoing_event(const std::string& event, const nlohmann::json& payload) {
    OutgoingFrame frame{std::make_shared<const std::string>(event_frame(event, payload)), {}, {}, nullptr};
    if (event == "level" || event == "wf-rows") {
        frame.coalesce_key = event;
    } else if (event == kMirrorEvent) {
        frame.coalesce_key = mirror_patch_key(payload);
        if (!frame.coalesce_key.empty()) {
            frame.event = event;
            frame.mergeable = std::make_shared<const nlohmann::json>(payload);
        }
    }
    return frame;
}

OutgoingFrame outgoing_frame(std::string text) {
    return {std::make_shared<const std::string>(std::move(text)), {}, {}, nullptr};
}

Outbox::Push Outbox::push(OutgoingFrame frame) {
    if (closed_) return Push::closed;
    if (frames_.empty()) {
        frames_.push_back(std::move(frame));
        return Push::write;
    }
    if (OutgoingFrame* waiting =
            frame.coalesce_key.empty() ? nullptr : waiting_with_key(frame.coalesce_key)) {
        replace(*waiting, std::move(frame));
    } else {
        // With a limit of 100, waiting frames of 60 and 40 bytes still fit; one more byte closes
        // the outbox.
        waiting_bytes_ += frame.bytes->size();
        frames_.push_back(std::move(frame));
    }
    if (waiting_bytes_ <= byte_limit_) return Push::queued;
    close();
    return Push::overflow;
}

FrameBytes Outbox::current() const {
    return frames_.empty() ? nullptr : frames_.front().bytes;
}

void Outbox::close() {
    closed_ = true;
    frames_.clear();
    waiting_bytes_ = 0;
}

bool Outbox::pop() {
    // Already empty when close() ran during the write.
    if (frames_.empty()) return false;
    frames_.pop_front();
    if (frames_.empty()) return false;
    // The new front is now being written, so it leaves the waiting count.
    waiting_bytes_ -= frames_.front().bytes->size();
    return true;
}

OutgoingFrame* Outbox::waiting_with_key(std::string_view key) {
    // Skips the front, whose bytes are already going out; push() has ruled out an empty queue.
    for (auto it = frames_.begin() + 1; it != frames_.end(); ++it)
        if (it->coalesce_key == key) return &*it;
    return nullptr;
}

void Outbox::replace(OutgoingFrame& waiting, OutgoingFrame frame) {
    waiting_bytes_ -= waiting.bytes->size();
    if (waiting.mergeable && frame.mergeable) {
        // The newer patch's fields win; the older one's other fields still arrive.
        nlohmann::json merged = *waiting.mergeable;
        // Done on a copy, as other connections share the payload. {a:1, b:2} updated with {b:3}
        // gives {a:1, b:3}.
        merged["patch"].update(frame.mergeable->at("patch"));
        frame.bytes = std::make_shared<const std::string>(event_frame(frame.event, merged));
        frame.mergeable = std::make_shared<const nlohmann::json>(std::move(merged));
    }
    waiting_bytes_ += frame.bytes->size();
    // The merged frame keeps the older one's place in the queue.
    waiting = std::move(frame);
}

}  // namespace wyr
