/*
 * Checks the QRZ Logbook client at two levels: single form posts such as the count, the key test
 * and an insert, and the paged download of a whole book. The download tests go through download(),
 * which sets up a fresh fake, runs one fetch with recording hooks and returns everything that was
 * observed. Tables of cases then compare the records, progress, notes and number of requests. The
 * fake's own page numbering leaves out failed attempts, so a case can name the page that is to
 * fail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qrz_download.hpp"
#include "qrz_fake.hpp"
#include "qrz_logbook_client.hpp"

namespace wyr::services {
namespace {

using namespace std::chrono_literals;
using test::FakeQrzLogbook;
using test::short_profile;
using test::TrustedFake;

// One profile serves both ordinary requests and pages here. A test that needs different limits
// changes the returned client.
QrzLogbookClient client_of(const TrustedFake& server) {
    ServiceProfile profile = short_profile();
    profile.max_body_bytes = 1 << 20;
    return QrzLogbookClient{server.fake.url("/api"), profile, profile};
}

// Counts end-of-record marks in lower case, as the fake writes them. The header's <eoh> does not
// match.
std::size_t records_in(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("<eor>"); at != std::string::npos; at = text.find("<eor>", at + 1)) ++n;
    return n;
}

TEST(QrzLogbookPost, SendsKeyActionAndRecordAsAFormAndTrimsOnlyWhereTheCommandsDo) {
    TrustedFake server;
    FakeQrzLogbook qrz(server.fake);
    qrz.book(3);
    const QrzLogbookClient client = client_of(server);

    EXPECT_EQ(qrz_count(client, "  GOODKEY \t").value(), 3u);
    const auto bad = qrz_count(client, "WRONG");
    EXPECT_EQ(bad.error().text, "invalid api key");
    EXPECT_EQ(bad.error().code, ErrorCode::auth);
    EXPECT_EQ(qrz_key_test(client, "GOODKEY").value(), "Works: 3 contacts in your QRZ logbook");
    // No record in this book is confirmed, yet all three come back: this call returns the ADIF
    // unfiltered, and picking the confirmed ones happens later.
    EXPECT_EQ(records_in(qrz_confirmations_adif(client, "GOODKEY").value()), 3u);

    ASSERT_TRUE(qrz_logbook_post(client, "GOODKEY", "INSERT", "<call:4>K1AB<eor>").ok());
    const auto requests = server.fake.requests();
    EXPECT_EQ(requests.back().method, "POST");
    // The record's angle brackets and colons are percent-encoded, so the ADIF cannot be mistaken
    // for form syntax.
    EXPECT_EQ(requests.back().body, "KEY=GOODKEY&ACTION=INSERT&ADIF=%3Ccall%3A4%3EK1AB%3Ceor%3E");
    EXPECT_EQ(requests.back().headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests.front().body, "KEY=GOODKEY&ACTION=STATUS");

    for (const char* blank : {"", "  \t"}) {
        EXPECT_EQ(qrz_count(client, blank).error().text, "QRZ Logbook API key isn't set. Add it in Settings, Online services.");
    }
    // Blank keys are turned down before anything is sent, so the number of requests stays as it
    // was.
    EXPECT_EQ(server.fake.requests().size(), requests.size());
}

TEST(QrzLogbookPost, TellsAnErrorStatusAndCutsQuotedAnswers) {
    TrustedFake server;
    server.fake.route("/api", testing::Reply::with_status(502, "gateway"));
    EXPECT_EQ(qrz_count(client_of(server), "K").error().text, "The server answered with an error (502)");

    TrustedFake chatty;
    // A success without COUNT is an error that quotes the answer. The 2000 filler characters show
    // that the quote is cut, with the whole text at most 300 long.
    chatty.fake.route("/api", testing::Reply{.content_type = "text/plain", .body = "RESULT=OK&JUNK=" + std::string(2000, 'x')});
    const std::string text = qrz_count(client_of(chatty), "K").error().text;
    EXPECT_TRUE(text.starts_with("QRZ's answer had no COUNT: RESULT=OK&JUNK=xxx")) << text;
    EXPECT_LE(text.size(), 300u);
}

// One logbook download: what was asked, told and answered.
struct Download {
    Result<std::string> reply = std::string();
    std::vector<std::uint64_t> progress;
    std::vector<std::string> notes;
    std::vector<std::string> actions;
    // Waits are only recorded, not slept, so the cases with retries finish quickly.
    std::vector<std::chrono::milliseconds> waits;
};

// The setup runs before the first request. The fake dies with this call, so its actions are copied
// out under its lock, which the server's thread also takes.
Download download(const std::function<void(FakeQrzLogbook&)>& setup, std::string key = "GOODKEY") {
    TrustedFake server;
    FakeQrzLogbook qrz(server.fake);
    setup(qrz);
    Download d;
    QrzDownloadHooks hooks;
    hooks.progress = [&](std::uint64_t n) { d.progress.push_back(n); };
    hooks.note = [&](const std::string& note) { d.notes.push_back(note); };
    hooks.wait = [&](std::chrono::milliseconds ms) { d.waits.push_back(ms); };
    d.reply = qrz_fetch_all(client_of(server), key, hooks);
    std::lock_guard lock(qrz.mutex);
    d.actions = qrz.actions;
    return d;
}

TEST(QrzDownload, PagesThroughTheBookUntilItsEndOrTheCount) {
    struct Case {
        const char* name;
        std::function<void(FakeQrzLogbook&)> setup;
        std::size_t records;
        std::vector<std::uint64_t> progress;
        std::string note;
        // Counts every paged request, repeated attempts included, so it can be higher than the
        // pages named in the note.
        std::size_t pages_asked;
    };
    // With a count of 600 the download stops after 250, 250 and 100 records, without asking for a
    // page beyond the last. An empty book still costs one paged request, whose "no log entries
    // found" is taken as the end and not as a failure.
    const std::vector<Case> cases = {
        {"600 records, counted", [](FakeQrzLogbook& q) { q.book(600); }, 600, {250, 500, 600}, "600 contacts in 3 pages (QRZ says 600)", 3},
        {"600 records, no count",
         [](FakeQrzLogbook& q) {
             q.book(600);
             // Without a count the short third page does not prove the end. A fourth request has
             // to come back empty, which reports 600 a second time and counts as a page.
             q.status_counts = false;
         },
         600, {250, 500, 600, 600}, "600 contacts in 4 pages", 4},
        {"an empty book", [](FakeQrzLogbook& q) { q.book(0); }, 0, {0}, "0 contacts in 1 pages (QRZ says 0)", 1},
        {"records without log ids",
         [](FakeQrzLogbook& q) {
             q.book(300);
             // The next page is asked for by the last log id seen. Without ids there is nothing to
             // continue from, so the download stops at 250 of 300.
             q.records_without_ids = true;
         },
         250, {250}, "250 contacts in 1 pages (QRZ says 300)", 1},
        {"a page that repeats what was seen",
         [](FakeQrzLogbook& q) {
             q.book(250);
             q.status_counts = false;
             // The first page held ids 1000 to 1747, so both records are repeats. They are not
             // added again, and a page that brings nothing new ends the download instead of
             // looping.
             q.page_answers[1] = "RESULT=OK&ADIF=" + test::qrz_record(1000) + test::qrz_record(1003);
         },
         250, {250, 250}, "250 contacts in 2 pages", 2},
        {"a page that fails twice",
         [](FakeQrzLogbook& q) {
             q.book(600);
             // Two failed attempts and a good third one for this page, plus the two other pages,
             // make five requests.
             q.failing_pages[1] = 2;
         },
         600, {250, 500, 600}, "600 contacts in 3 pages (QRZ says 600)", 5},
        {"the third page fails three times",
         [](FakeQrzLogbook& q) {
             q.book(600);
             // Three failures use up the attempts for a page. The 500 records already collected
             // are kept, after two good requests and three failed ones.
             q.failing_pages[2] = 3;
         },
         500, {250, 500}, "QRZ stopped answering after 500 contacts: The server answered with an error (503)", 5},
        {"a refused second page",
         [](FakeQrzLogbook& q) {
             q.book(600);
             // A refusal is not tried again, unlike a 503: the download ends after this second
             // request.
             q.page_answers[1] = "RESULT=AUTH&REASON=key expired";
         },
         250, {250}, "QRZ refused the next page after 250 contacts: key expired", 2},
        // "no access" while STATUS counted more is a refusal, not the book's end.
        {"no more records before the count is reached",
         [](FakeQrzLogbook& q) {
             q.book(600);
             q.page_answers[1] = "RESULT=FAIL&REASON=no access to this logbook";
         },
         250, {250}, "QRZ refused the next page after 250 contacts: no access to this logbook", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Download d = download(c.setup);
        // Downloads that break off halfway are successes too. Only the note tells that records are
        // missing.
        ASSERT_TRUE(d.reply.ok()) << d.reply.error().text;
        EXPECT_EQ(records_in(d.reply.value()), c.records);
        EXPECT_EQ(d.progress, c.progress);
        EXPECT_EQ(d.notes, std::vector<std::string>{c.note});
        EXPECT_EQ(std::count(d.actions.begin(), d.actions.end(), "FETCH+"), static_cast<long>(c.pages_asked));
        EXPECT_EQ(d.actions.front(), "STATUS");
        EXPECT_FALSE(d.reply.value().starts_with("<adif_ver")) << "the header is no record";
    }
}

TEST(QrzDownload, FallsBackToAPlainFetchOnlyForTheFirstPage) {
    const Download d = download([](FakeQrzLogbook& q) {
        q.book(40);
        // Three failures use up the first page's attempts, and with nothing collected yet the
        // whole book is asked for in one plain FETCH.
        q.failing_pages[0] = 3;
    });
    ASSERT_TRUE(d.reply.ok());
    EXPECT_EQ(d.reply.value().find("<eoh>"), std::string::npos);
    // The last of 40 records has the id 1000 + 39 * 3 = 1117, so the plain answer arrived to its
    // end.
    EXPECT_NE(d.reply.value().find("<app_qrzlog_logid:4>1117<eor>"), std::string::npos);
    EXPECT_EQ(d.actions, (std::vector<std::string>{"STATUS", "FETCH+", "FETCH+", "FETCH+", "FETCH"}));
    // Three attempts have two pauses between them. There is none before the plain fetch.
    EXPECT_EQ(d.waits, (std::vector<std::chrono::milliseconds>{3000ms, 3000ms}));
    EXPECT_TRUE(d.progress.empty());
    EXPECT_TRUE(d.notes.empty());
}

TEST(QrzDownload, FailsWithTheRefusalWhenNothingWasCollected) {
    struct Case {
        const char* name;
        std::function<void(FakeQrzLogbook&)> setup;
        std::string key;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a bad key", [](FakeQrzLogbook& q) { q.book(10); }, "BADKEY", "invalid api key"},
        {"a blank key", [](FakeQrzLogbook&) {}, "  ", "QRZ Logbook API key isn't set. Add it in Settings, Online services."},
        {"no access on the first page",
         [](FakeQrzLogbook& q) {
             q.book(600);
             // The same refusal on a later page would keep what was collected. Here there is
             // nothing to keep, so it becomes the error.
             q.page_answers[0] = "RESULT=FAIL&REASON=no access to this logbook";
         },
         "GOODKEY", "no access to this logbook"},
        {"the first page and the plain fetch fail",
         [](FakeQrzLogbook& q) {
             q.book(10);
             q.failing_pages[0] = 3;
             // With the fallback failing as well, the caller gets the text of the error status.
             q.plain_fails = true;
         },
         "GOODKEY", "The server answered with an error (503)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Download d = download(c.setup, c.key);
        ASSERT_FALSE(d.reply.ok());
        EXPECT_EQ(d.reply.error().text, c.error);
        EXPECT_TRUE(d.notes.empty());
    }
}

TEST(QrzDownload, TrimsTheKey) {
    TrustedFake server;
    FakeQrzLogbook qrz(server.fake);
    qrz.book(2);
    // Empty hooks are allowed: the download runs without anyone listening.
    ASSERT_TRUE(qrz_fetch_all(client_of(server), " GOODKEY ", {}).ok());
    std::lock_guard lock(qrz.mutex);
    // One key belongs to the STATUS request and one to the single page. Both were sent trimmed.
    EXPECT_EQ(qrz.keys, (std::vector<std::string>{"GOODKEY", "GOODKEY"}));
}

TEST(QrzDownload, APageHasItsOwnTimeLimit) {
    TrustedFake server;
    server.fake.route("/api", [](const testing::RecordedRequest& r) {
        // The count of 1 ends the download after one record. This route would send the same page
        // to every further request.
        testing::Reply reply{.content_type = "text/plain", .body = "RESULT=OK&COUNT=1"};
        if (r.body.find("OPTION=") != std::string::npos) {
            reply.body = "RESULT=OK&ADIF=" + test::qrz_record(7);
            reply.delay_before_headers = 300ms;
        }
        return reply;
    });
    QrzLogbookClient client = client_of(server);
    // The page takes 300 ms, longer than the 150 ms for ordinary requests but well under the 3 s
    // for pages. It arrives only if pages use their own profile.
    client.profile.total_timeout = 150ms;
    client.page_profile.total_timeout = 3s;
    const auto got = qrz_fetch_all(client, "K", {});
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(records_in(got.value()), 1u);
}

}  // namespace
}  // namespace wyr::services
