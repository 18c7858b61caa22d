// window-smoke --support PNG_PREFIX
// The support desk in the program's own window against a local ticket service (TicketDeskFake),
// walked as an operator would: the sign-in page of a computer without an account link, with the
// window's screenshot taken for the ticket form; save mode's package and its saved card; signing
// in, which puts the decoder secret in the keyring; the ticket list; a ticket with the maker's
// note; a reply and added logs; the new-ticket form with its "What we'll send" preview; sending,
// where the service fails the screenshot once, so the failures card shows; and Retry, which fills
// the same ticket. Each step checks what the page shows and what reached the service, and saves
// the window's snapshot as PNG_PREFIX-STEP.png; the screenshots that went out are saved beside
// them. Exit status 0 when every step passed; 1 otherwise, with the step and the reason on
// standard error. Run it in a throw-away home inside scripts/with-keyring.sh, as test.sh does:
// it writes the program's files and a keyring entry.
#include "support_walk.hpp"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "credentials.hpp"
#include "files.hpp"
#include "smoke_window.hpp"
#include "ticket_desk_fake.hpp"
#include "wyr/base64.hpp"
#include "wyr_app_file.hpp"

namespace smoke {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Ceilings, not waits: a step goes on as soon as the page shows its result. The first capture of
// the window takes a few seconds on a small machine.
constexpr gint64 kStepLimitUs = 30'000'000;
// The pause between two questions to the page, and between two tries of a check that must wait. It
// starts after an answer has arrived, so questions do not overlap.
constexpr guint kPollMs = 150;
// Time for the page to draw after the step's element was scrolled into view; without it the
// snapshot could show the old position.
constexpr guint kDrawMs = 300;
// Step limits are looked at only when the page has answered, so this outer limit catches a page
// that never loads or never answers. The nine steps at 30 s each could take 270 s, so it can also
// end a walk whose steps are merely slow.
constexpr guint kGiveUpMs = 240000;

// The saved step's check spells out this title's first two words as a link encodes them, so a new
// title must change that text too.
constexpr const char* kTitle = "Waterfall freezes on 40m";
constexpr const char* kText = "The waterfall stops after an hour of receiving.";
// Typed with two spaces on each side in the reply step, while the service must hold exactly this
// text.
constexpr const char* kReply = "An IC-7300 over rigctld.";

// Helpers for the steps' scripts, put into the page once it has loaded. A step's actions wait for
// what they press or fill, since React draws after each change; their failure is kept in
// `problem` for the step's check to report.
constexpr const char* kHelpers = R"js(
window.smoke = {
  problem: "",
  find(selector, text) {
    const deadline = Date.now() + 20000;
    return new Promise((resolve, reject) => {
      const look = () => {
        const found = [...document.querySelectorAll(selector)].find(
          (e) => (text === undefined || e.textContent.trim() === text) && !e.disabled);
        if (found) resolve(found);
        else if (Date.now() > deadline)
          reject(new Error(`nothing enabled matches ${selector}${text === undefined ? "" : ` "${text}"`}`));
        else setTimeout(look, 50);
      };
      setTimeout(look, 0);
    });
  },
  async press(selector, text) { (await this.find(selector, text)).click(); },
  // Sets a field as typing would, so that React sees the change.
  async fill(selector, value) {
    const field = await this.find(selector);
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  },
  run(actions) { actions().catch((e) => (this.problem = String(e?.message ?? e))); },
  // The ticket form's picture: "" while it is being taken, "ok" once it shows a drawn page.
  picture(form) {
    const place = form.querySelector(".support-shot");
    if (!place) return "fail:the form has no screenshot";
    const img = place.querySelector("img");
    if (!img) return /Could not take a screenshot/.test(place.textContent) ? "fail:" + place.textContent : "";
    if (!img.complete || img.naturalWidth === 0) return "";
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const seen = new Set();
    for (let i = 0; i < pixels.length && seen.size < 8; i += 4 * 97) seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
    return seen.size < 8 ? `fail:the screenshot shows only ${seen.size} colours` : "ok";
  },
};
)js";

// What the walk checks outside the page once the page showed its result: nothing while it must
// wait (the page is then asked again), an empty text when it passed, else what is wrong.
using Check = std::function<std::optional<std::string>(const std::string& payload)>;

// One step: actions run once, then the page is asked `ready` (a function body returning "" while
// waiting, "ok:" and a payload for the check, or "fail:" and the reason) until it answers or the
// step's limit passes; then `check`, and with a `shot` name the element `shown` is scrolled into
// view and the window saved.
struct Step {
    std::string name;
    // Completes messages such as "the page did not show ... within 30 s", so it is worded as a
    // thing and not as a sentence.
    std::string expect;
    // Not waited for: smoke.run starts the presses and fills and returns at once, and a failure
    // that comes later turns up in the page's problem text.
    std::string actions;
    // The closing brackets of its wrapper follow on the same line, so a line comment inside it
    // must end in a line break or it would swallow the code after it.
    std::string ready;
    // Empty means no snapshot, and shown is then unused, as in the reply step.
    std::string shot;
    std::string shown;
    // Null when the page's own answer is enough. It may run several times in one step, once for
    // each "ok:" answer until it stops asking to wait, so it must stand being repeated.
    Check check;
};

// The state that the GTK and WebKit callbacks share. They get it as a bare pointer, so it must
// stay at one address until the main loop has ended. Each callback leads to the next: begin_step
// runs the actions, poll asks the page, checked judges the answer, and next_step moves on, after a
// snapshot where the step has one.
struct Walk {
    std::string prefix;
    WebKitWebView* view = nullptr;
    TicketDeskFake* desk = nullptr;
    fs::path scratch;
    std::vector<Step> steps;
    // Index of the running step. It equals the number of steps once the last has passed, and
    // begin_step ends the walk there before indexing with it.
    std::size_t step = 0;
    // In microseconds of g_get_monotonic_time, so a change of the wall clock cannot shorten or
    // stretch a step.
    gint64 deadline = 0;
    // What followed "ok:" in the page's latest answer, such as the new ticket's number.
    std::string payload;
    // Failure until end_walk says otherwise, so a walk that stops before its main loop runs also
    // exits with 1.
    int status = 1;
    bool loaded = false;
};

// Turns a text into a quoted JavaScript literal by way of JSON, which escapes quotes, backslashes
// and line breaks: say "hi" becomes "say \"hi\"". Texts and selectors that hold quotes can so be
// joined into a script without ending its strings early.
std::string js(std::string_view text) {
    return json(std::string(text)).dump();
}

// With the prefix /tmp/run and the name signin this gives /tmp/run-signin.png. The checks use it
// too, for the screenshots they keep, so their names must differ from the steps' shot names.
std::string png_path(const Walk& walk, std::string_view name) {
    return walk.prefix + "-" + std::string(name) + ".png";
}

// Nothing when the file cannot be opened, which differs from an empty text for an empty file. The
// saved step relies on this, since opened.txt does not exist until the first link or folder is
// opened.
std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Flushes before it answers, because a full disk may show only when the buffer is written out. A
// file that could not be opened gives false as well.
bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out.flush());
}

// The width in a PNG's header, a big-endian number after the signature and the chunk's head.
std::uint32_t png_width(std::string_view png) {
    // Reads bytes 16 to 19, so the caller must have made sure that the text is long enough. The
    // bytes 00 00 05 00 give 5 * 256 = 1280. The cast to unsigned keeps a byte above 127 from
    // turning negative and setting the upper bits.
    std::uint32_t width = 0;
    for (std::size_t i = 16; i < 20; ++i) width = width << 8 | static_cast<unsigned char>(png[i]);
    return width;
}

// The first file of that kind, or null when the ticket has none. The pointer leads into the ticket
// passed in, so that ticket must outlive it.
const json* file_of(const json& ticket, std::string_view kind) {
    for (const json& file : ticket.at("files"))
        if (file.value("kind", "") == kind) return &file;
    return nullptr;
}

// Keeps the order in which the ticket lists its files. The checks compare the whole list, so they
// also notice a file that is missing, doubled or out of order.
std::vector<std::string> file_names(const json& ticket) {
    std::vector<std::string> names;
    for (const json& file : ticket.at("files")) names.push_back(file.value("name", ""));
    return names;
}

// xdg-open in a folder of the walk's own, first on PATH, so that links and folders the program
// opens are written down instead of reaching the desktop.
fs::path make_scratch() {
    // mkdtemp writes the folder's final name over the six X characters, so it needs a text of its
    // own that it may change.
    std::string pattern = (fs::temp_directory_path() / "wyr-window-support.XXXXXX").string();
    const fs::path scratch = ::mkdtemp(pattern.data());
    const fs::path opener = scratch / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" << (scratch / "opened.txt").string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    // The old PATH is kept behind the scratch folder, since child processes still need their usual
    // programs.
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (scratch.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    return scratch;
}

// Builds the steps in the order they run. Each starts from the page the one before it left, so
// they cannot be reordered or dropped alone: saving comes before signing in, the failures step
// needs the filled form, and Retry needs the failures card. The checks keep references to the walk
// and its desk, so both must outlive the steps.
std::vector<Step> support_steps(Walk& walk) {
    const TicketDeskFake& desk = *walk.desk;
    // Starts at the sign-in page, so the saved step fills the ticket form found there and not
    // another form with the same test id.
    const std::string signin_form = "[data-testid=support-signin] [data-testid=ticket-form]";
    return {
        {"signin", "the sign-in page with the window's screenshot in its ticket form",
         R"js(smoke.run(() => smoke.press(".rail-foot .rail-item", "Help"));)js",
         R"js(const page = document.querySelector("[data-testid=support-signin]");
            if (!page || !page.textContent.includes("Sign in or create a free account")) return "";
            const picture = smoke.picture(page.querySelector("[data-testid=ticket-form]"));
            return picture === "ok" ? "ok:" : picture;)js",
         "signin", "[data-testid=support-signin] h2", nullptr},
        {"saved", "the saved card of save mode",
         "smoke.run(async () => {"
         "  await smoke.fill(" + js(signin_form + " input.support-input") + ", " + js(kTitle) + ");"
         "  await smoke.fill(" + js(signin_form + " textarea") + ", " + js(kText) + ");"
         "  await smoke.press(" + js(signin_form + " button.primary") + ", \"Create ticket and email\");"
         "});",
         R"js(const form = document.querySelector("[data-testid=support-signin] [data-testid=ticket-form]");
            const failed = form.querySelector(".support-error");
            if (failed) return "fail:the form shows " + failed.textContent;
            const saved = form.querySelector("[data-testid=support-saved]");
            if (!saved) return "";
            if (!saved.textContent.startsWith("Saved. The folder with your text, log and screenshot is open, and an email to "))
              return "fail:the saved card reads " + saved.textContent;
            // The folder, then what the e-mail link's opening said, if it failed.
            const mail = [...document.querySelectorAll(".toast > span")].map((t) => t.textContent)
              .find((t) => t.startsWith("Could not open your email program: ")) ?? "";
            return "ok:" + saved.querySelector(".support-dim").textContent + "\n" + mail;)js",
         "saved", "[data-testid=support-saved]",
         [&walk](const std::string& payload) -> std::optional<std::string> {
             // The payload is the folder, a line break and the e-mail failure, which is empty when
             // nothing failed. The ready script always adds the break, so the second text starts
             // one character after the folder's end.
             const std::string folder = payload.substr(0, payload.find('\n'));
             const std::string mail_failure = payload.substr(folder.size() + 1);
             const auto documents = wyr::shared_documents_dir();
             // The slash at the end matters: without it a neighbouring folder whose name merely
             // begins like the documents folder would pass.
             if (!documents.ok() || !folder.starts_with(documents.value().string() + "/"))
                 return "the package " + folder + " is not in the documents folder";
             for (const char* name : {"request.txt", "decoder-log.txt", "screenshot.png", "crash-log.txt", "diagnostics.txt"})
                 if (!fs::is_regular_file(fs::path(folder) / name)) return "the package has no " + std::string(name);
             const auto request = read_text(fs::path(folder) / "request.txt");
             if (!request || request->find(std::string("Title: ") + kTitle) == std::string::npos)
                 return "the package's request.txt does not hold the title";
             // The folder and the e-mail open once the card shows, so they may come a moment later.
             const std::string opened = read_text(walk.scratch / "opened.txt").value_or("");
             // The link carries the subject percent-encoded, so a space is looked for as %20 and a
             // colon as %3A.
             const bool mailed =
                 opened.find("?subject=WYR%20Decoder%201.3.10%20support%3A%20Waterfall%20freezes") != std::string::npos;
             // Comes before the wait below: an e-mail that failed to open will not be written
             // down, and the step would otherwise run to its limit and lose the reason.
             if (!mail_failure.empty()) return "the e-mail did not open: " + mail_failure;
             // Asks to wait, so the page is polled again and this whole check runs once more with
             // a fresh payload.
             if (opened.find(folder) == std::string::npos || !mailed) return std::nullopt;
             std::error_code copied;
             // Overwriting lets a second run with the same prefix succeed. The error goes into
             // copied instead of being thrown, so it ends as the step's reason.
             fs::copy_file(fs::path(folder) / "screenshot.png", png_path(walk, "saved-screenshot"),
                           fs::copy_options::overwrite_existing, copied);
             return copied ? "cannot keep the package's screenshot: " + copied.message() : "";
         }},
        {"list", "the ticket list after signing in",
         "smoke.run(async () => {"
         "  const panel = \"[data-testid=support-signin] .account-panel\";"
         "  await smoke.fill(panel + \" input[type=email]\", " + js(TicketDeskFake::kEmail) + ");"
         "  await smoke.fill(panel + \" input[type=password]\", " + js(TicketDeskFake::kPassword) + ");"
         "  await smoke.press(panel + \" button[type=submit]\", \"Sign in\");"
         "});",
         "const rows = [...document.querySelectorAll(\"[data-testid=support-list] .support-ticket-row\")];"
         "const row = rows.find((r) => r.textContent.includes(" + js(TicketDeskFake::kSeededSubject) + "));"
         "if (!row) return document.querySelector(\".account-notice\") ? \"fail:\" + "
         "  document.querySelector(\".account-notice\").textContent : \"\";"
         "const badge = row.querySelector(\".support-badge\")?.textContent;"
         "return badge === \"Reviewed\" ? \"ok:\" : \"fail:the ticket's badge reads \" + badge;",
         "list", "[data-testid=support-list] h2",
         [&desk](const std::string&) -> std::optional<std::string> {
             // A store opened here reads the entry back through the keyring, so the step does not
             // rely on what the page or the running program says about it.
             wyr::SecretServiceStore keyring{std::string(wyr::kAppIdentifier)};
             const auto stored = keyring.get(wyr::phone::kDecoderSecretEntry);
             if (!stored.ok() || stored.value() != desk.decoder_secret())
                 return std::string("the keyring does not hold the decoder secret the sign-in gave");
             const auto data = wyr::app_data_dir();
             // The seeded file had an empty decoder secret, so finding the secret here would mean
             // that signing in wrote it to disk. A missing data folder or file fails as well,
             // since nothing could then be shown.
             const auto saved = data.ok() ? read_text(data.value() / "wyr_app.json") : std::nullopt;
             if (!saved || saved->find(desk.decoder_secret()) != std::string::npos)
                 return std::string("wyr_app.json is missing or holds the decoder secret in the clear");
             return "";
         }},
        {"ticket", "the seeded ticket with the maker's note",
         R"js(smoke.run(() => smoke.press("[data-testid=support-list] .support-ticket-row"));)js",
         R"js(const ticket = document.querySelector("[data-testid=support-ticket]");
            if (!ticket || !ticket.textContent.includes("Attached: decoder-log.txt (log)")) return "";
            const note = ticket.querySelector(".support-note[data-maker=true]");
            if (!note) return "fail:the maker's note is not marked as the maker's";
            return /^WYR support · .+Which rig/.test(note.textContent) ? "ok:" : "fail:the maker's note reads " + note.textContent;)js",
         "ticket", "[data-testid=support-ticket] h2", nullptr},
        {"reply", "the reply among the notes",
         "smoke.run(async () => {"
         "  await smoke.fill(\"[data-testid=support-ticket] textarea\", " + js(std::string("  ") + kReply + "  ") + ");"
         "  await smoke.press(\"[data-testid=support-ticket] button.primary\", \"Reply\");"
         "});",
         "const notes = [...document.querySelectorAll(\"[data-testid=support-ticket] .support-note[data-maker=false]\")];"
         "const mine = notes.find((n) => n.textContent.endsWith(" + js(kReply) + "));"
         "if (!mine) return \"\";"
         "if (!mine.textContent.startsWith(\"You · \")) return \"fail:the reply is headed \" + mine.textContent;"
         "return document.querySelector(\"[data-testid=support-ticket] textarea\").value === \"\" ? \"ok:\" : "
         "  \"fail:the reply box was not emptied\";",
         "", "",
         [&desk](const std::string&) -> std::optional<std::string> {
             // Copies the ticket out of the list, because the reference to its last note below
             // must stay valid after this line. The seeded ticket is at the back of the list; the
             // later steps find the new one at the front.
             const json ticket = desk.tickets().back();
             const json& note = ticket.at("notes").back();
             if (note.value("author", "") != "user" || note.value("body", "") != kReply)
                 return "the service got the reply as " + note.dump();
             return "";
         }},
        {"logs", "the added logs among the ticket's files",
         R"js(smoke.run(() => smoke.press("[data-testid=support-ticket] button", "Add logs to this ticket"));)js",
         R"js(const toasts = [...document.querySelectorAll(".toast > span")].map((t) => t.textContent);
            if (toasts.some((t) => t.startsWith("The logs did not upload"))) return "fail:" + toasts.join("; ");
            const attached = document.querySelector("[data-testid=support-ticket]").textContent;
            return toasts.includes("Logs added to the ticket.") && /Attached: decoder-log\.txt \(log\), decoder-log\.txt \(log\)/.test(attached)
              ? "ok:" : "";)js",
         "reply", "[data-testid=support-ticket] .support-note[data-maker=false]",
         [&desk](const std::string&) -> std::optional<std::string> {
             const json ticket = desk.tickets().back();
             // One log came with the seeded ticket and one was just added, so the added one is the
             // second, at index 1. This count must be checked before that index is used.
             if (ticket.at("files").size() != 2) return "the ticket holds " + ticket.at("files").dump(-1);
             const auto log = wyr::decode_base64(ticket.at("files")[1].value("data_b64", ""));
             if (!log.ok() || !log.value().starts_with("=== WYR Decoder 1.3.10 debug log"))
                 return std::string("the added log is not the debug log");
             // The log is made after signing in, when the program knows the secret, so this is
             // where a secret written to the log would show.
             if (log.value().find(desk.decoder_secret()) != std::string::npos)
                 return std::string("the added log holds the decoder secret");
             return "";
         }},
        {"form", "the new-ticket form with its screenshot and the debug log's first lines",
         "smoke.run(async () => {"
         "  await smoke.press(\"[data-testid=support-ticket] button.chip\", \"Back\");"
         "  await smoke.press(\"[data-testid=support-list] button.primary\", \"Create a ticket\");"
         "  await smoke.fill(\"[data-testid=ticket-form] input.support-input\", " + js(kTitle) + ");"
         "  await smoke.fill(\"[data-testid=ticket-form] textarea\", " + js(kText) + ");"
         "  (await smoke.find(\"[data-testid=ticket-form] summary\", \"What we'll send\")).click();"
         "});",
         R"js(const form = document.querySelector("[data-testid=ticket-form]");
            if (!form) return "";
            const picture = smoke.picture(form);
            if (picture !== "ok") return picture;
            const preview = form.querySelector(".support-preview")?.textContent ?? "";
            if (preview === "(the log could not be prepared)") return "fail:" + preview;
            if (!preview.startsWith("=== WYR Decoder 1.3.10 debug log")) return "";
            const send = [...form.querySelectorAll("button.primary")].find((b) => b.textContent === "Send ticket");
            return send && !send.disabled ? "ok:" : "";)js",
         "form", "[data-testid=ticket-form] .support-sent", nullptr},
        {"failures", "the failures card naming the screenshot",
         R"js(smoke.run(() => smoke.press("[data-testid=ticket-form] button.primary", "Send ticket"));)js",
         "const form = document.querySelector(\"[data-testid=ticket-form]\");"
         "const failed = form?.querySelector(\".support-error\");"
         "if (failed) return \"fail:the form shows \" + failed.textContent;"
         "const card = form?.querySelector(\".support-amber p\")?.textContent;"
         "if (!card) return \"\";"
         "const sent = /^Ticket #(\\d+) was sent, but (.*) did not upload\\.$/.exec(card);"
         "return sent && sent[2] === " + js(std::string("screenshot (") + TicketDeskFake::kFailedUpload + ")") +
         "  ? \"ok:\" + sent[1] : \"fail:the card reads \" + card;",
         "failures", "[data-testid=ticket-form] .support-amber",
         [&desk](const std::string& id) -> std::optional<std::string> {
             // The list is kept in a variable because ticket refers to its first entry for the
             // rest of the check.
             const auto tickets = desk.tickets();
             const json& ticket = tickets.front();
             // The card "Ticket #2 was sent, but ..." makes the page answer "ok:2", so id is "2"
             // and must match the newest ticket. Two tickets are the seeded one and this one; save
             // mode must have added none.
             if (tickets.size() != 2 || std::to_string(ticket.value("id", 0)) != id ||
                 ticket.value("subject", "") != kTitle)
                 return "the service holds " + std::to_string(tickets.size()) + " tickets, the newest #" +
                        std::to_string(ticket.value("id", 0));
             // Three files without screenshot.png: the upload that failed must not have been
             // stored, and the others must have arrived in spite of it.
             if (file_names(ticket) != std::vector<std::string>{"decoder-log.txt", "crash-log.txt", "diagnostics.txt"})
                 return "the new ticket holds " + ticket.at("files").dump(-1);
             return "";
         }},
        {"retried", "the new ticket with its screenshot after Retry",
         R"js(smoke.run(() => smoke.press("[data-testid=ticket-form] .support-amber button", "Retry"));)js",
         R"js(const ticket = document.querySelector("[data-testid=support-ticket]");
            if (!ticket || !ticket.textContent.includes("(screenshot)")) return "";
            return ticket.querySelector("h2").textContent.startsWith("#2 ") ? "ok:" : "fail:the ticket shown is " +
              ticket.querySelector("h2").textContent;)js",
         "retried", "[data-testid=support-ticket] h2",
         [&walk, &desk](const std::string&) -> std::optional<std::string> {
             // A third ticket would mean that Retry sent the whole form again instead of filling
             // the ticket that exists.
             const auto tickets = desk.tickets();
             if (tickets.size() != 2) return "Retry left " + std::to_string(tickets.size()) + " tickets, not 2";
             // Only the failed upload went again: a ticket holds few files.
             const std::vector<std::string> names = file_names(tickets.front());
             // The screenshot comes last because it arrived after the others. Had Retry sent
             // everything again, the names would appear twice.
             if (names != std::vector<std::string>{"decoder-log.txt", "crash-log.txt", "diagnostics.txt", "screenshot.png"})
                 return "after Retry the ticket holds " + std::to_string(names.size()) + " files, not the four sent once";
             const json* shot = file_of(tickets.front(), "screenshot");
             // A ticket without a screenshot is treated as empty data, which the size test below
             // turns into a failure, so shot needs no check of its own.
             const auto png = shot ? wyr::decode_base64(shot->value("data_b64", "")) : wyr::decode_base64("");
             // The 24 bytes cover the signature (8), the first chunk's length and type (8), and
             // the width and height (8), so png_width can read its bytes 16 to 19.
             if (!png.ok() || png.value().size() < 24 || !png.value().starts_with("\x89PNG\r\n"))
                 return std::string("the ticket's screenshot is not a PNG");
             // The window's whole width, within the picture limit's 1600 px.
             const std::uint32_t width = png_width(png.value());
             if (width < 1000 || width > 1600)
                 return "the ticket's screenshot is " + std::to_string(width) + " px wide, not the window's width";
             if (!write_bytes(png_path(walk, "sent-screenshot"), png.value()))
                 return std::string("cannot keep the ticket's screenshot");
             // Asked in the last step so that the count covers the requests of the whole walk.
             if (desk.refused() != 0)
                 return std::to_string(desk.refused()) + " requests came without the decoder's headers";
             return "";
         }},
    };
}

// Ends the walk by leaving gtk_main, after which support_main cleans up and exits with the status
// kept here. It must be called while the main loop runs, as it is from the callbacks.
void end_walk(Walk& walk, int status, const std::string& message) {
    walk.status = status;
    std::fprintf(status == 0 ? stdout : stderr, "window-smoke: %s\n", message.c_str());
    gtk_main_quit();
}

// Names the running step, so it may be used only while step is a valid index; failures before the
// first step go to end_walk directly.
void fail(Walk& walk, const std::string& why) {
    end_walk(walk, 1, "support step " + walk.steps[walk.step].name + ": " + why);
}

void begin_step(Walk& walk);
void poll(Walk& walk);

// Finishes an evaluation and gives an empty text on success, else the reason. The value of the
// script is copied to text only when it is a string; otherwise text stays as it was, which
// on_ready takes as still waiting.
std::string script_error(GObject* view, GAsyncResult* result, std::string* text = nullptr) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::string why = std::string("the page's script failed: ") + (error ? error->message : "unknown error");
        // The message was copied into why above, so the error can be freed before returning.
        if (error) g_error_free(error);
        return why;
    }
    if (text != nullptr && jsc_value_is_string(value)) {
        gchar* got = jsc_value_to_string(value);
        *text = got;
        g_free(got);
    }
    g_object_unref(value);
    return "";
}

// Passes the walk as the callback's data, so each done function casts it back to Walk. A null done
// means that nobody waits for the script or hears of its failure. The -1 lets WebKit find the
// script's length by its closing zero.
void evaluate(Walk& walk, const std::string& script, GAsyncReadyCallback done) {
    webkit_web_view_evaluate_javascript(walk.view, script.c_str(), -1, nullptr, nullptr, nullptr, done, &walk);
}

// Calls next once from the main loop after ms milliseconds. Waiting through a timer instead of
// sleeping keeps GTK, and with it the page and its drawing, running between two steps or polls.
void after(Walk& walk, guint ms, void (*next)(Walk&)) {
    struct Later {
        Walk* walk;
        void (*next)(Walk&);
    };
    g_timeout_add_once(
        ms,
        [](gpointer data) {
            // GLib takes a plain function and one pointer, so the walk and next travel in a heap
            // object. It is copied and freed before next is called, and next may set a new timer
            // at once.
            const Later later = *static_cast<Later*>(data);
            delete static_cast<Later*>(data);
            later.next(*later.walk);
        },
        new Later{&walk, next});
}

void next_step(Walk& walk) {
    ++walk.step;
    begin_step(walk);
}

// Saves the picture before judging it, so a window that drew nothing still leaves its image behind
// to look at. Only a written picture with at least two colours leads to the next step.
void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    Walk& walk = *static_cast<Walk*>(data);
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (surface == nullptr) {
        fail(walk, std::string("no snapshot: ") + (error ? error->message : "unknown error"));
        if (error) g_error_free(error);
        return;
    }
    const std::string path = png_path(walk, walk.steps[walk.step].shot);
    const cairo_status_t written = cairo_surface_write_to_png(surface, path.c_str());
    // The pixels must be read before the surface is destroyed on the next line.
    const int drawn = colours(surface);
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) return fail(walk, "cannot write " + path + ": " + cairo_status_to_string(written));
    if (drawn < 2) return fail(walk, "the window drew nothing (" + path + " is one colour)");
    std::printf("window-smoke: support %s: saved %s\n", walk.steps[walk.step].name.c_str(), path.c_str());
    next_step(walk);
}

// Takes only the visible part of the page, which is why checked scrolls the step's element into
// view first.
void take_snapshot(Walk& walk) {
    webkit_web_view_get_snapshot(walk.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 on_snapshot, &walk);
}

// Runs once the page has answered "ok:". The check's answer decides: nothing means ask the page
// again while time is left, a text means fail, and an empty text or no check means go on to the
// snapshot or straight to the next step.
void checked(Walk& walk) {
    const Step& step = walk.steps[walk.step];
    if (step.check) {
        const auto verdict = step.check(walk.payload);
        if (!verdict && g_get_monotonic_time() > walk.deadline)
            return fail(walk, "what reached the service or the desktop did not follow " + step.expect + " within 30 s");
        if (!verdict) return after(walk, kPollMs, poll);
        if (!verdict->empty()) return fail(walk, *verdict);
    }
    if (step.shot.empty()) return next_step(walk);
    // The ?. lets a missing element pass without an error, and the result is not looked at; the
    // snapshot is then taken where the page stands.
    evaluate(walk, "document.querySelector(" + js(step.shown) + ")?.scrollIntoView({block: 'start'});", nullptr);
    after(walk, kDrawMs, take_snapshot);
}

// Sorts the page's answer by its start: "ok:2" leaves the payload "2" after its three leading
// characters are cut, "fail:x" ends the walk with "x", and anything else means not yet.
void on_ready(GObject* view, GAsyncResult* result, gpointer data) {
    Walk& walk = *static_cast<Walk*>(data);
    std::string answer;
    if (const std::string why = script_error(view, result, &answer); !why.empty()) return fail(walk, why);
    if (answer.starts_with("ok:")) {
        walk.payload = answer.substr(3);
        return checked(walk);
    }
    if (answer.starts_with("fail:")) return fail(walk, answer.substr(5));
    // Looked at only after the answer, so a result that shows up just past the limit still counts.
    if (g_get_monotonic_time() > walk.deadline)
        return fail(walk, "the page did not show " + walk.steps[walk.step].expect + " within 30 s");
    after(walk, kPollMs, poll);
}

// Wraps the step's function body in a function called at once, since return is not allowed at the
// top level of a script. The problem text is looked at first, so an action that failed is reported
// with its own reason instead of as a step that ran out of time.
void poll(Walk& walk) {
    evaluate(walk,
             "(() => { if (window.smoke.problem) return 'fail:' + window.smoke.problem; " +
                 walk.steps[walk.step].ready + " })()",
             on_ready);
}

// Catches only errors thrown while the actions start, such as a syntax error. Polling begins while
// the presses and fills may still be under way.
void on_actions_run(GObject* view, GAsyncResult* result, gpointer data) {
    Walk& walk = *static_cast<Walk*>(data);
    if (const std::string why = script_error(view, result); !why.empty()) return fail(walk, why);
    poll(walk);
}

// Sets the deadline before the actions start, so their time counts towards the step. Clearing the
// payload keeps the last step's answer out of this one.
void begin_step(Walk& walk) {
    if (walk.step == walk.steps.size()) return end_walk(walk, 0, "every support step passed");
    walk.deadline = g_get_monotonic_time() + kStepLimitUs;
    walk.payload.clear();
    evaluate(walk, walk.steps[walk.step].actions, on_actions_run);
}

// No step has begun yet, so a failure here is reported without a step's name.
void on_helpers(GObject* view, GAsyncResult* result, gpointer data) {
    Walk& walk = *static_cast<Walk*>(data);
    if (const std::string why = script_error(view, result); !why.empty()) return end_walk(walk, 1, why);
    begin_step(walk);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    Walk& walk = *static_cast<Walk*>(data);
    // Earlier load events come before the page is ready for scripts. The loaded flag keeps a
    // second finished load from starting another chain of callbacks over the same walk.
    if (event != WEBKIT_LOAD_FINISHED || walk.loaded) return;
    walk.loaded = true;
    // A script's value is its last expression; the closing '' makes that a plain string instead of
    // the helper object with its functions.
    evaluate(walk, std::string(kHelpers) + "'';", on_helpers);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    end_walk(*static_cast<Walk*>(data), 1, std::string("the page did not load from ") + uri + ": " + error->message);
    // TRUE tells WebKit that the failure has been handled, so it does not go on to its own error
    // page.
    return TRUE;
}

// A computer without an account link whose phone-link file points at the fake.
std::string seed_link_file(const std::string& relay_url) {
    // Gives an empty text on success, else the reason. It must run before the program's pieces
    // start, so that they find the fake's address in place.
    const auto data = wyr::app_data_dir();
    if (!data.ok()) return "no data folder: " + data.error().text;
    const fs::path file = data.value() / "wyr_app.json";
    // Refuses to overwrite, because a file already here may hold the account link of a real
    // installation.
    if (fs::exists(file)) return file.string() + " exists already: run this in a throw-away home";
    // The empty ids and secrets stand for a computer that is not linked, so the walk begins at the
    // sign-in page; only relay_url carries a value.
    const json saved = {{"device_id", ""},     {"keypair_secret", ""},      {"decoder_secret", ""},
                        {"paired", json::array()}, {"relay_url", relay_url}, {"account_email", ""}};
    return write_bytes(file.string(), saved.dump()) ? "" : "cannot write " + file.string();
}

}  // namespace

// Gives 2 for wrong arguments and 1 without a display. Past those tests it does not return: it
// leaves by _exit with the walk's status.
int support_main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: window-smoke --support PNG_PREFIX\n", stderr);
        return 2;
    }
    if (!wyr::open_display(argc, argv)) {
        std::fputs("window-smoke: no display (run it under xvfb-run)\n", stderr);
        return 1;
    }
    // Static, so that the lambdas below can use it without capturing, as the one given to GLib
    // must, and so that it lives as long as the callbacks that point to it.
    static Walk walk;
    walk.prefix = argv[2];
    // Before the program's pieces start: the fake's CA and the xdg-open stand-in reach their
    // HTTPS clients and child processes through the environment.
    walk.desk = new TicketDeskFake;
    walk.scratch = make_scratch();
    if (const std::string why = seed_link_file(walk.desk->relay_url()); !why.empty()) {
        // Nothing was started in this case, so the walk goes straight to the clean-up with its
        // status still 1.
        std::fprintf(stderr, "window-smoke: %s\n", why.c_str());
    } else {
        walk.steps = support_steps(walk);
        // Port 0 takes any free port, so a running program does not get in the way. The program
        // quitting by itself ends the process at once with 1, while a closed window is reported
        // like other failures and still cleans up.
        const Pieces pieces = start_pieces(
            0, [] { _exit(1); }, [] { end_walk(walk, 1, "the window was closed"); });
        // The page began to load inside start_pieces, but the end of its loading is delivered by
        // gtk_main below, so connecting the signals here is in time.
        walk.view = pieces.windows->main_view();
        g_signal_connect(walk.view, "load-changed", G_CALLBACK(on_load_changed), &walk);
        g_signal_connect(walk.view, "load-failed", G_CALLBACK(on_load_failed), &walk);
        g_timeout_add_once(
            kGiveUpMs, [](gpointer) { end_walk(walk, 1, "the support walk did not end within 240 s"); }, nullptr);
        gtk_main();
    }
    // The main loop has returned, so the steps, whose checks refer to the desk, do not run any
    // more.
    delete walk.desk;
    std::error_code ignored;
    fs::remove_all(walk.scratch, ignored);
    // _exit does not flush the standard streams, so messages still in a buffer would be lost
    // without this. It also skips the destructors, as the pieces and the bridge's thread are still
    // in place.
    std::fflush(nullptr);
    _exit(walk.status);
}

}  // namespace smoke
