/*
 * Runs the service commands by name with JSON arguments and checks what they answer, while one
 * local HTTPS server plays both QRZ services. QrzCommands holds the whole setup: call() picks a
 * handler out of the command list, the handler talks to the fake, and its JSON or error comes back
 * to the test. Stored secrets sit in Keys and emitted events in Recorded, so a test can fill the
 * one and read the other. The endpoint setting is an environment variable of the whole process, so
 * two QrzCommands must not be alive at once.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "qrz_fake.hpp"
#include "services_subsystem.hpp"

namespace wyr::services {
namespace {

using test::FakeQrzLogbook;
using test::FakeQrzXml;
using test::TrustedFake;

class Keys final : public CredentialStore {
public:
    // std::less<> lets get() search with the string_view itself, without building a string first.
    std::map<std::string, std::string, std::less<>> entries;
    Result<std::optional<std::string>> get(std::string_view name) override {
        const auto it = entries.find(name);
        // A name without an entry is a success holding an empty optional, not an error.
        return it == entries.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
    }
    Result<> set(std::string_view name, std::string_view secret) override {
        entries[std::string(name)] = secret;
        return success();
    }
    Result<> remove(std::string_view name) override {
        entries.erase(std::string(name));
        return success();
    }
};

class Recorded final : public EventSink {
public:
    std::vector<std::pair<std::string, Json>> events;
    void emit(const std::string& event, const Json& payload) override { events.emplace_back(event, payload); }
};

// The services' commands with both QRZ services on one fake, reached through the program's
// own endpoint setting.
struct QrzCommands {
    // Members are built in this order: the fakes need server, subsystem needs keys and profile,
    // and commands comes from subsystem. None may move above what it uses.
    TrustedFake server;
    FakeQrzLogbook logbook{server.fake};
    FakeQrzXml xml{server.fake};
    Keys keys;
    Recorded events;
    ServiceProfile profile = [] {
        ServiceProfile p = test::short_profile();
        // A full page of 250 fake records is about 26,000 bytes, well within this 1 MiB.
        p.max_body_bytes = 1 << 20;
        return p;
    }();
    ServicesSubsystem subsystem{keys, profile};
    CommandList commands = subsystem.commands();

    // The body runs after subsystem and commands are built, so the setting has to take effect when
    // a command runs, not when it is created.
    QrzCommands() {
        const std::string base = server.fake.url("");
        ::setenv("WYR_SERVICE_ENDPOINTS", ("qrz_logbook=" + base + ",qrz_xml=" + base).c_str(), 1);
    }
    ~QrzCommands() { ::unsetenv("WYR_SERVICE_ENDPOINTS"); }

    Result<Json> call(const std::string& name, Json args) {
        for (const CommandSpec& spec : commands) {
            if (spec.name == name) return spec.handler(Args(name, std::move(args)), CallContext{events, "main"});
        }
        return Error{ErrorCode::unknown_command, name};
    }
    int logins() {
        std::lock_guard lock(xml.mutex);
        return xml.logins;
    }
};

TEST(QrzCommands, TestTheKeyAndTheLoginAfreshEachTime) {
    QrzCommands q;
    q.logbook.book(3);
    EXPECT_EQ(q.call("svc_test", {{"service", "qrz"}, {"a", "GOODKEY"}, {"b", ""}}).value(), "Works: 3 contacts in your QRZ logbook");
    EXPECT_EQ(q.call("svc_test", {{"service", "qrz"}, {"a", "NOPE"}, {"b", ""}}).error().text, "invalid api key");
    const Json login = {{"service", "qrzxml"}, {"a", "G4ABC"}, {"b", "secret"}};
    EXPECT_EQ(q.call("svc_test", login).value(), "Login works. Your QRZ subscription is active.");
    EXPECT_EQ(q.call("svc_test", login).value(), "Login works. Your QRZ subscription is active.");
    // Two tests made two logins, so neither took over a session key from the one before.
    EXPECT_EQ(q.logins(), 2);
}

TEST(QrzCommands, LookUpATrimmedCallWithTheRunsSessionKey) {
    QrzCommands q;
    // The fake compares call signs exactly, so the padded call is found only if the command trims
    // it.
    const Json args = {{"username", "G4ABC"}, {"password", "secret"}, {"call", "  G4ABC "}};
    const auto first = q.call("svc_qrz_lookup", args);
    ASSERT_TRUE(first.ok()) << first.error().text;
    EXPECT_EQ(first.value().at("name"), "Ann O&apos;Brien");
    EXPECT_EQ(first.value().at("lat"), 53.8);
    ASSERT_TRUE(q.call("svc_qrz_lookup", args).ok());
    EXPECT_EQ(q.logins(), 1);
    const auto missing = q.call("svc_qrz_lookup", {{"username", "G4ABC"}, {"password", "secret"}, {"call", "ZZ9ZZZ"}});
    EXPECT_EQ(missing.error().text, "ZZ9ZZZ was not found on QRZ");
    EXPECT_EQ(missing.error().code, ErrorCode::not_found);
}

TEST(QrzCommands, CountAndDownloadTheLogbookWithProgressAndANote) {
    QrzCommands q;
    q.logbook.book(600);
    EXPECT_EQ(q.call("svc_qrz_count", {{"key", " GOODKEY "}}).value(), 600);
    const auto records = q.call("svc_qrz_fetch_all", {{"key", "GOODKEY"}});
    ASSERT_TRUE(records.ok()) << records.error().text;
    EXPECT_TRUE(records.value().get<std::string>().ends_with("<eor>\n"));
    std::vector<Json> progress;
    for (const auto& [event, payload] : q.events.events) {
        if (event == "qrz-fetch") progress.push_back(payload);
    }
    // Each payload is the running total after a page: 250, then 500, then the last 100 records.
    EXPECT_EQ(progress, (std::vector<Json>{250, 500, 600}));
    EXPECT_EQ(q.events.events.back(), (std::pair<std::string, Json>{"qrz-fetch-note", "600 contacts in 3 pages (QRZ says 600)"}));
}

TEST(QrzCommands, UploadWithTheStoredKeyAndFetchOnlyTheReceivedConfirmations) {
    QrzCommands q;
    q.logbook.book(4);
    {
        std::lock_guard lock(q.logbook.mutex);
        q.logbook.confirmed = {1003, 1009};
    }
    // The book holds 1000, 1003, 1006 and 1009, and the fake sends all four whatever is asked.
    // Leaving out the two with QSL_RCVD N is the command's work.
    const auto confirmed = q.call("svc_confirmed", {{"source", "qrz"}, {"a", "GOODKEY"}, {"b", ""}, {"since", nullptr}});
    ASSERT_TRUE(confirmed.ok()) << confirmed.error().text;
    ASSERT_EQ(confirmed.value().size(), 2u);
    EXPECT_EQ(confirmed.value()[0].at("call"), "K1003AB");

    const Json qso = {{"id", 0},          {"call", "K1ABC"},     {"grid", "FN42"},    {"band", "20m"},
                      {"mode", "FT8"},    {"freq_hz", 14074000}, {"time_ms", 1714996800000}, {"rst_sent", "-10"},
                      {"rst_rcvd", "-12"}, {"comment", ""},       {"my_call", "G4XYZ"}, {"my_grid", "IO91"}};
    EXPECT_EQ(q.call("svc_upload", {{"target", "qrz"}, {"qso", qso}}).error().text,
              "QRZ Logbook API key isn't set. Add it in Settings, Online services.");
    q.keys.entries["services.qrz_key"] = "GOODKEY";
    // The fake numbers a new record one above its last id, so 1009 is followed by 1010.
    EXPECT_EQ(q.call("svc_upload", {{"target", "qrz"}, {"qso", qso}}).value(), "1010");
    // The same contact gives the same ADIF, which the fake refuses as a duplicate. The command
    // reports that refusal as a success.
    EXPECT_EQ(q.call("svc_upload", {{"target", "qrz"}, {"qso", qso}}).value(), "already in QRZ");
    std::lock_guard lock(q.logbook.mutex);
    EXPECT_NE(q.logbook.inserted.front().find("<band:3>20M"), std::string::npos) << q.logbook.inserted.front();
}

}  // namespace
}  // namespace wyr::services
