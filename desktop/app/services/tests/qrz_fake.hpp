#pragma once
// The QRZ services on the local HTTPS fake: a Logbook API that pages a book of records by log
// id, and an XML service that hands out session keys and knows a few calls. Each counts what it
// was asked, and a test changes its answers through the members.
#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "service_fake.hpp"
#include "wyr/wire/qrz_logbook.hpp"

namespace wyr::services::test {

inline std::string qrz_record(std::uint64_t id, const std::string& call = "", bool confirmed = false) {
    const std::string c = call.empty() ? "K" + std::to_string(id) + "AB" : call;
    const std::string logid = std::to_string(id);
    return "<call:" + std::to_string(c.size()) + ">" + c + "<band:3>20m<qso_date:8>20240506<time_on:4>1200" +
           (confirmed ? "<qsl_rcvd:1>Y" : "<qsl_rcvd:1>N") + "<app_qrzlog_logid:" + std::to_string(logid.size()) + ">" +
           logid + "<eor>\n";
}

class FakeQrzLogbook {
public:
    explicit FakeQrzLogbook(testing::HttpsFake& fake) {
        fake.route("/api", [this](const testing::RecordedRequest& r) { return answer(r); });
    }

    // Guards every member below: the fake's thread answers while the test sets them up.
    std::mutex mutex;
    std::string key = "GOODKEY";
    std::vector<std::uint64_t> ids;
    bool status_counts = true;
    // Paged requests (0 for the first) answered 503, and each one's remaining failures.
    std::map<int, int> failing_pages;
    // Paged requests answered with this body instead.
    std::map<int, std::string> page_answers;
    bool records_without_ids = false;
    bool plain_fails = false;
    std::vector<std::string> actions;  // ACTION of each request, "FETCH+" for a paged one
    std::vector<std::string> keys;
    // Ids whose records say QSL_RCVD Y.
    std::set<std::uint64_t> confirmed;
    // The ADIF of every INSERT; one equal to an earlier one is refused as a duplicate.
    std::vector<std::string> inserted;

    void book(std::uint64_t count, std::uint64_t first_id = 1000) {
        std::lock_guard lock(mutex);
        ids.clear();
        for (std::uint64_t i = 0; i < count; ++i) ids.push_back(first_id + i * 3);
    }

private:
    std::string record(std::uint64_t id) const {
        return records_without_ids ? "<call:4>W1AW<band:3>40m<eor>\n" : qrz_record(id, "", confirmed.contains(id));
    }

    testing::Reply answer(const testing::RecordedRequest& request) {
        std::lock_guard lock(mutex);
        const wire::QrzReply form = wire::parse_qrz_kv(request.body);
        const std::string action = form.contains("ACTION") ? form.at("ACTION") : "";
        const bool paged = form.contains("OPTION");
        const int page_index = static_cast<int>(std::count(actions.begin(), actions.end(), "FETCH+"));
        actions.push_back(paged ? "FETCH+" : action);
        keys.push_back(form.contains("KEY") ? form.at("KEY") : "");
        if (paged) {
            auto failing = failing_pages.find(page_index - failures_so_far_);
            if (failing != failing_pages.end() && failing->second > 0) {
                --failing->second;
                ++failures_so_far_;
                return testing::Reply::with_status(503, "busy");
            }
            if (auto it = page_answers.find(page_index - failures_so_far_); it != page_answers.end())
                return text(it->second);
        }
        if (!paged && action == "FETCH" && plain_fails) return testing::Reply::with_status(503, "busy");
        if (keys.back() != key) return text("RESULT=AUTH&REASON=invalid api key");
        if (action == "STATUS")
            return text(status_counts ? "RESULT=OK&COUNT=" + std::to_string(ids.size()) + "&CONFIRMED=0" : "RESULT=OK");
        if (action == "INSERT") {
            const std::string adif = form.contains("ADIF") ? form.at("ADIF") : "";
            const bool again = std::find(inserted.begin(), inserted.end(), adif) != inserted.end();
            inserted.push_back(adif);
            if (again) return text("RESULT=FAIL&REASON=Unable to add QSO to database: duplicate&COUNT=0");
            ids.push_back(ids.empty() ? 1 : ids.back() + 1);
            return text("RESULT=OK&LOGID=" + std::to_string(ids.back()) + "&COUNT=1");
        }
        if (action != "FETCH") return text("RESULT=FAIL&REASON=unknown action");
        std::string adif;
        std::size_t count = 0;
        if (paged) {
            const std::string option = form.at("OPTION");
            const std::uint64_t after = std::stoull(option.substr(option.rfind(':') + 1));
            for (const std::uint64_t id : ids) {
                if (id > after && count < 250) {
                    adif += record(id);
                    ++count;
                }
            }
            if (records_without_ids) {
                adif.clear();
                count = std::min<std::size_t>(ids.size(), 250);
                for (std::size_t i = 0; i < count; ++i) adif += record(0);
            }
        } else {
            for (const std::uint64_t id : ids) adif += record(id);
            count = ids.size();
        }
        if (count == 0) return text("RESULT=FAIL&REASON=no log entries found&COUNT=0");
        return text("RESULT=OK&COUNT=" + std::to_string(count) + "&ADIF=<adif_ver:5>3.1.0<eoh>\n" + adif);
    }

    static testing::Reply text(std::string body) {
        return testing::Reply{.content_type = "text/plain", .body = std::move(body)};
    }

    int failures_so_far_ = 0;
};

}  // namespace wyr::services::test

namespace wyr::services::test {

// The QRZ XML service: "G4ABC" with password "secret" logs in; every login hands out a new key,
// and only the newest is good until a test expires it.
class FakeQrzXml {
public:
    explicit FakeQrzXml(testing::HttpsFake& fake) {
        fake.route("/xml/current/", [this](const testing::RecordedRequest& r) { return answer(r); });
    }

    // Guards every member below.
    std::mutex mutex;
    int logins = 0;
    int lookups = 0;
    std::string good_key;
    // Lookup answers with this Error instead, as many times as given.
    std::string lookup_error;
    int lookup_error_times = 0;
    std::map<std::string, std::string> records = {
        {"W1AW", "<call>W1AW</call><fname>Hiram</fname><name>Maxim</name><country>United States</country>"},
        {"G4ABC",
         "<call>G4ABC</call><fname>Ann</fname><name>O&apos;Brien</name><addr2>Leeds</addr2><country>England</country>"
         "<grid>IO93fs</grid><lat>53.8</lat><lon>-1.55</lon><image>https://cdn.example/g4abc.jpg</image>"},
    };

private:
    static std::map<std::string, std::string> query(const std::string& target) {
        std::map<std::string, std::string> pairs;
        std::string q = query_of(target);
        for (std::size_t at = 0; at <= q.size();) {
            const std::size_t amp = std::min(q.find('&', at), q.size());
            const std::string pair = q.substr(at, amp - at);
            const std::size_t eq = pair.find('=');
            if (eq != std::string::npos) pairs[pair.substr(0, eq)] = wire::form_url_decode(pair.substr(eq + 1));
            at = amp + 1;
        }
        return pairs;
    }

    static testing::Reply xml(const std::string& inner) {
        return testing::Reply{.content_type = "text/xml",
                              .body = "<?xml version=\"1.0\" ?>\n<QRZDatabase version=\"1.34\">" + inner + "</QRZDatabase>"};
    }

    testing::Reply answer(const testing::RecordedRequest& request) {
        std::lock_guard lock(mutex);
        const auto q = query(request.target);
        if (q.contains("username")) {
            ++logins;
            if (q.at("username") != "G4ABC" || q.at("password") != "secret" || q.at("agent").empty())
                return xml("<Session><Error>Username/password incorrect</Error></Session>");
            good_key = "key" + std::to_string(logins);
            return xml("<Session><Key>" + good_key + "</Key><Count>1</Count></Session>");
        }
        ++lookups;
        if (lookup_error_times > 0) {
            --lookup_error_times;
            return xml("<Session><Error>" + lookup_error + "</Error></Session>");
        }
        if (!q.contains("s") || q.at("s") != good_key) return xml("<Session><Error>Session Timeout</Error></Session>");
        const auto found = records.find(q.at("callsign"));
        if (found == records.end())
            return xml("<Session><Error>Not found: " + q.at("callsign") + "</Error><Key>" + good_key + "</Key></Session>");
        return xml("<Callsign>" + found->second + "</Callsign><Session><Key>" + good_key + "</Key></Session>");
    }
};

}  // namespace wyr::services::test
