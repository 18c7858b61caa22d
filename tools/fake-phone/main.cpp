// fake-phone FOLDER: a relay on loopback under a CA made now, its account service handing out the
// relay's token, and a phone that pairs with the program through it, for end-to-end tests.
// It writes the CA's bundle into FOLDER (the program's SSL_CERT_FILE) and prints one JSON line
// {"event":"ready","relay_url":…,"ca_file":…}. Then it reads one command a line:
//   pair OFFER          the pairing offer (the QR text): pairs, prints {"event":"paired",…}
//   arm SECS            an arming of SECS seconds
//   beats on|off        a heartbeat every second from now on, or none
//   call CALL [DECODE_ID [AUDIO_HZ]]
//   drop                the relay ends the program's connection abruptly
//   halt                the relay tells the program to halt
//   quit
// Each message from the program to the phone is printed as {"event":"message","message":…},
// each command sent as {"event":"sent","message":…}, and a fault as {"event":"error","text":…}.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_phone.hpp"
#include "relay_fake.hpp"
#include "test_certificates.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using wyr::remote::testing::FakePhone;
using wyr::remote::testing::RelayFake;

constexpr const char* kToken = "relay-token-1";

std::mutex print_mutex;

void print(const json& line) {
    const std::lock_guard lock(print_mutex);
    std::cout << line.dump() << std::endl;
}

void fault(const std::string& text) {
    print({{"event", "error"}, {"text", text}});
}

class Phone {
public:
    explicit Phone(RelayFake& relay) : relay_(relay), phone_("fake-phone-1") {}

    bool pair(const std::string& offer) {
        std::size_t before = 0;
        {
            const std::lock_guard lock(mutex_);
            before = relay_.to_phone().size();
            phone_.scan(offer);
            relay_.from_phone(phone_.pair_request(next_seq_++, "Fake phone"));
        }
        if (!relay_.wait_to_phone(before + 1)) return false;
        const std::lock_guard lock(mutex_);
        const auto reply = phone_.open_pair_reply(relay_.to_phone()[before]);
        if (!reply) return false;
        print({{"event", "paired"}, {"reply", *reply}});
        // As the relay says of a phone that has joined.
        relay_.send_kind("peer_online");
        phone_.use_session_keys();
        read_from_ = before + 1;
        paired_ = true;
        return true;
    }

    void send(json message) {
        const std::lock_guard lock(mutex_);
        if (!paired_) {
            fault("not paired");
            return;
        }
        if (message.contains("cmd_id")) message["cmd_id"] = next_cmd_++;
        relay_.from_phone(phone_.command(next_seq_++, message.dump()));
        print({{"event", "sent"}, {"message", message}});
    }

    // The program's messages that came since the last look, opened and printed.
    void read_new() {
        const std::lock_guard lock(mutex_);
        if (!paired_) return;
        const auto envelopes = relay_.to_phone();
        for (; read_from_ < envelopes.size(); ++read_from_) {
            const auto text = phone_.open(envelopes[read_from_]);
            if (!text) {
                fault("a message from the program did not open");
                continue;
            }
            const json message = json::parse(*text, nullptr, false);
            print({{"event", "message"}, {"message", message.is_discarded() ? json(*text) : message}});
        }
    }

private:
    RelayFake& relay_;
    std::mutex mutex_;
    FakePhone phone_;
    std::uint64_t next_seq_ = 1;
    std::int64_t next_cmd_ = 1;
    std::size_t read_from_ = 0;
    bool paired_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake-phone FOLDER\n");
        return 2;
    }
    wyr::testing::TestCa ca;
    const auto bundle = ca.write_bundle(argv[1]);
    RelayFake relay{ca.leaf({"127.0.0.1"})};
    relay.set_script({.token = kToken, .peer_online = true});
    // A token that needs no refresh while a test runs.
    const std::int64_t hour_ahead = static_cast<std::int64_t>(std::time(nullptr)) + 3600;
    relay.route("/v1/decoder/token", wyr::testing::Reply::json(json{{"token", kToken},
                                                                    {"tier", "free"},
                                                                    {"token_expires_at", hour_ahead},
                                                                    {"refresh_after", hour_ahead}}
                                                                   .dump()));
    Phone phone(relay);
    print({{"event", "ready"}, {"relay_url", relay.url()}, {"ca_file", bundle.string()}});

    std::atomic<bool> ending{false};
    std::atomic<bool> beating{false};
    std::thread reader([&] {
        while (!ending) {
            phone.read_new();
            std::this_thread::sleep_for(20ms);
        }
    });
    // The first heartbeat goes as soon as they are switched on, then one a second.
    std::thread heart([&] {
        std::int64_t ts = 0;
        auto last = std::chrono::steady_clock::time_point{};
        while (!ending) {
            const auto now = std::chrono::steady_clock::now();
            if (!beating) {
                last = {};
            } else if (now - last >= 1s) {
                phone.send({{"type", "heartbeat"}, {"ts", ++ts}});
                last = now;
            }
            std::this_thread::sleep_for(20ms);
        }
    });

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "pair") {
            std::string offer;
            std::getline(words >> std::ws, offer);
            if (!phone.pair(offer)) fault("the program did not answer the pairing");
        } else if (verb == "arm") {
            int secs = 0;
            words >> secs;
            phone.send({{"type", "arm_tx"}, {"cmd_id", 0}, {"timeout_secs", secs}});
        } else if (verb == "beats") {
            std::string how;
            words >> how;
            beating = how == "on";
            print({{"event", "beats"}, {"on", beating.load()}});
        } else if (verb == "call") {
            std::string call;
            std::int64_t decode_id = 0;
            int audio_hz = 0;
            words >> call >> decode_id >> audio_hz;
            phone.send({{"type", "call"},
                        {"cmd_id", 0},
                        {"target_call", call},
                        {"decode_id", decode_id},
                        {"slot", "even"},
                        {"audio_hz", audio_hz}});
        } else if (verb == "drop") {
            relay.hang_up();
            print({{"event", "dropped"}});
        } else if (verb == "halt") {
            relay.send_kind("halt");
            print({{"event", "halted"}});
        } else if (verb == "quit") {
            break;
        } else if (!verb.empty()) {
            fault("unknown command " + verb);
        }
    }
    ending = true;
    heart.join();
    reader.join();
    return 0;
}
