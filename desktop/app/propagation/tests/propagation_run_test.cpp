// Predictions with fake engines (small shell scripts) and with our own engine, through the
// task and through the command.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "application.hpp"
#include "call_support.hpp"
#include "propagation_subsystem.hpp"
#include "test_support.hpp"

namespace wyr::propagation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A row of the area output the engine writes: latitude 6-16, west-positive longitude 16-26,
// reliability 98-104, SNR 128-134, 170 bytes.
constexpr const char* kGoodOutput =
    "printf 'h1\\nh2\\nh3\\n' > \"$1/areadata/generated/current.vg1\"\n"
    "printf '%6s%10s%10s%72s%6s%24s%6s%36s\\n' 1 51.5 75 '' 0.8 '' 12.5 '' >> "
    "\"$1/areadata/generated/current.vg1\"\n";

// Each test builds its own, so no deck, output or log of one case can reach another. folders must
// stay the first member, because program_dir is worked out from it while the members are being
// built.
struct Prediction {
    testing::ScopedFolders folders;
    fs::path program_dir = folders.root() / "program";
    // The idle limit, then the total limit. Both are short so that the time-out cases end within
    // seconds, and they differ so that the number in the error text tells which one struck.
    EngineLimits limits{1500ms, 3000ms};

    // An empty "coeffs" folder is enough as delivered data, since ensure_voacap_data asks only
    // whether that folder exists. The fake engines read nothing from it.
    Prediction() {
        fs::create_directories(program_dir / "resources" / "itshfbc" / "coeffs");
        fs::create_directories(folders.data_home());
    }

    // A fake engine: a shell script with `body`.
    fs::path engine(const std::string& name, const std::string& body) {
        // The stream is a temporary and closes at the end of this statement. That has to come
        // before the script is started, because Linux refuses to execute a file that is still open
        // for writing.
        const fs::path file = folders.root() / name;
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    // Copies the limits as they are now, so a test that wants other limits must set them before
    // calling this. The data folder is captured by value and does not depend on this object
    // afterwards.
    PropagationSetup setup() {
        const fs::path data = folders.data_home();
        return {[data]() -> Result<fs::path> { return data; }, program_dir, "", limits};
    }
    // The same folder the scripts reach as "$1/areadata/generated", their first argument being the
    // "itshfbc" folder.
    fs::path generated() const { return folders.data_home() / "itshfbc" / "areadata" / "generated"; }
    // A log that does not exist reads as empty text, so a search in it fails the expectation
    // instead of throwing.
    std::string log_text() const {
        std::ifstream in(folders.data_home() / "propagation.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// In order: latitude, longitude (west is negative), call, MHz, month, UTC hour, sunspot number,
// and no grid size, which makes the deck use kDefaultGridSize.
AreaRequest london_area() {
    return {51.5, -0.12, "N0CALL", 14.074, 6, 12, 120, std::nullopt};
}

// Follows the limit in seconds, rounded up: the fixture's 1500 ms idle limit reads as 2, its 3000
// ms total limit as 3.
const std::string kTimeoutTail =
    " seconds and was stopped. This usually means it hit an unexpected input prompt rather than computing "
    "\u2014 "
    "try again, or with a smaller grid size.";

// Runs one script for each way an engine can end and compares the error with the start of the
// expected sentence. Only the start, because some texts go on with details that depend on the
// system or the path.
TEST(PropagationRun, FakeEnginesGiveTheirOutcome) {
    struct Case {
        const char* what;
        std::string body;
        std::string expected;  // the error text; empty: success
    };
    // "sleep 30" prints nothing, so the idle limit ends it after 1.5 s. The chatty loop prints
    // every 0.2 s, which keeps restarting the idle time, so only the total limit of 3 s can end
    // it.
    const Case cases[] = {
        {"good output", kGoodOutput, ""},
        {"exit 1 with text", "echo 'bad deck line 12' >&2\nexit 1\n",
         "the VOACAP engine failed: exited with code Some(1): bad deck line 12\n"},
        {"exit 2 without text", "exit 2\n", "the VOACAP engine failed: exited with code Some(2)"},
        {"killed by a signal", "kill -TERM $$\n", "the VOACAP engine failed: exited with code None"},
        {"silent past the idle limit", "sleep 30\n", "the VOACAP engine didn't respond for 2" + kTimeoutTail},
        {"chatty past the total limit", "while true; do echo computing; sleep 0.2; done\n",
         "the VOACAP engine didn't respond for 3" + kTimeoutTail},
        {"exit 0 without output", "exit 0\n", "could not read the VOACAP prediction output: "},
        {"exit 0 with only the header", "printf 'a\\nb\\nc\\n' > \"$1/areadata/generated/current.vg1\"\n",
         "could not read the VOACAP prediction output: the engine ran but produced no usable data rows out "
         "of 0 "
         "\u2014 this usually means the output format didn't match what this build expects; see "
         "propagation.log "
         "next to settings.json for details"},
    };
    for (const Case& c : cases) {
        Prediction p;
        Propagation propagation(p.setup());
        // Without the limits the sleeping script would take 30 s and the chatty one would never
        // end. 8 s leaves a slow machine ample room above the longest limit of 3 s.
        const auto started = std::chrono::steady_clock::now();
        const Result<AreaPrediction> got = propagation.predict(london_area(), p.engine("fake", c.body).string());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s) << c.what;
        if (c.expected.empty()) {
            ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().text;
            ASSERT_EQ(got.value().points.size(), 1u);
            // The engine is named by the file name of its path, without the folder.
            EXPECT_EQ(got.value().engine, "fake");
            EXPECT_DOUBLE_EQ(got.value().points[0].lat, 51.5);
            // The engine wrote 75 in its west-positive column; the answer counts east as positive,
            // so the sign turns.
            EXPECT_DOUBLE_EQ(got.value().points[0].lon, -75);
            EXPECT_DOUBLE_EQ(got.value().points[0].rel, 0.8);
            EXPECT_DOUBLE_EQ(got.value().points[0].snrxx, 12.5);
        } else {
            ASSERT_FALSE(got.ok()) << c.what;
            EXPECT_EQ(got.error().text.substr(0, c.expected.size()), c.expected) << c.what;
        }
        // Every started engine's outcome is logged, whatever it was.
        EXPECT_NE(p.log_text().find("sidecar finished: "), std::string::npos) << c.what;
    }
}

// Running, not merely a zombie waiting for whoever inherited it to reap it.
bool alive(pid_t pid) {
    // A process that is gone has no stat file; opening it then fails, the read below fails too,
    // and the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state letter follows the command name in parentheses. The name may itself contain a ')',
    // so the last one is searched for: in "12 (sh) S 1" it is at index 6 and the state at index 8.
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

// Gives 0 when the file is missing or holds no number, which the callers' check for a value above
// 0 turns into a failure.
pid_t read_pid(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// The engine and whatever it started are gone once the prediction has timed out.
TEST(PropagationRun, NoEngineProcessOutlivesATimeOut) {
    Prediction p;
    const fs::path pids = p.folders.root();
    // The shell records its own process and that of a background child, then waits for the child.
    // Neither prints anything, so both are still running when the idle limit strikes, and stopping
    // the shell alone would leave the child behind.
    const std::string body = "echo $$ > " + (pids / "engine.pid").string() + "\nsleep 60 &\necho $! > " +
                             (pids / "child.pid").string() + "\nwait\n";
    // Room for a loaded machine to start the script before the idle limit.
    p.limits = EngineLimits{2000ms, 4000ms};
    Propagation propagation(p.setup());
    const Result<AreaPrediction> got = propagation.predict(london_area(), p.engine("hang", body).string());
    ASSERT_FALSE(got.ok());
    const pid_t engine = read_pid(pids / "engine.pid");
    const pid_t child = read_pid(pids / "child.pid");
    ASSERT_GT(engine, 0);
    ASSERT_GT(child, 0);
    // A killed process takes a moment to be gone.
    for (int i = 0; i < 100 && (alive(engine) || alive(child)); ++i) std::this_thread::sleep_for(20ms);
    // The loop above has given both up to 100 rounds of 20 ms, about 2 s, and ends sooner once
    // they are gone.
    EXPECT_FALSE(alive(engine));
    EXPECT_FALSE(alive(child));
}

// Both runs share one data folder. The second engine exits with 0 but writes nothing, so output
// left from the first would otherwise be parsed and shown as the new answer.
TEST(PropagationRun, ARunThatWritesNothingNeverShowsThePreviousMap) {
    Prediction p;
    Propagation propagation(p.setup());
    ASSERT_TRUE(propagation.predict(london_area(), p.engine("good", kGoodOutput).string()).ok());
    // Makes sure there was a previous map to be mistaken for the new one; without it the second
    // half would prove nothing.
    ASSERT_TRUE(fs::exists(p.generated() / "current.vg1"));
    const Result<AreaPrediction> second =
        propagation.predict(london_area(), p.engine("silent", "exit 0\n").string());
    ASSERT_FALSE(second.ok());
    // Finding the text at position 0, with the search limited to that position, means "starts
    // with".
    EXPECT_EQ(second.error().text.rfind("could not read the VOACAP prediction output: ", 0), 0u);
}

TEST(PropagationRun, TheEngineGetsItsFourArgumentsAndTheDeck) {
    Prediction p;
    const fs::path seen = p.folders.root() / "args.txt";
    // The shell's printf repeats its format for every argument, so each one appears followed by
    // '|' and a missing, extra or reordered argument changes the line. The good output follows so
    // that the prediction succeeds.
    const std::string body = "printf '%s|' \"$@\" > " + seen.string() + "\n" + kGoodOutput;
    Propagation propagation(p.setup());
    ASSERT_TRUE(propagation.predict(london_area(), p.engine("args", body).string()).ok());
    std::ifstream in(seen);
    std::string args;
    std::getline(in, args);
    EXPECT_EQ(args, (p.folders.data_home() / "itshfbc").string() + "|area|calc|generated/current.voa|");
    std::ifstream deck(p.generated() / "current.voa", std::ios::binary);
    std::string first;
    // getline removes only the line feed. The carriage return that stays in the text shows that
    // the deck's lines end with both.
    std::getline(deck, first);
    EXPECT_EQ(first, "Model    :VOACAP\r");
    const std::string log = p.log_text();
    EXPECT_NE(log.find("request: lat=51.5000 lon=-0.1200 freq=14.074MHz month=6 hour=12 ssn=120 grid=None"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("parsed 1 points from 1 data rows (skipped: too_short=0 bad_lat_lon=0 bad_rel_snr=0 "
                       "rel_out_of_range=0); first point: Some((51.5, -75.0, 0.8, 12.5))"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("N0CALL"), std::string::npos) << "the call is not logged";
}

// Two windows asking at once get one prediction after the other, never a shared deck.
TEST(PropagationRun, TwoPredictionsNeverShareTheDeck) {
    Prediction p;
    const fs::path marker = p.folders.root() / "running";
    // The script fails if the marker of another run exists, and holds its own for 0.3 s so that
    // overlapping runs would meet it. An overlap thus comes back as a failed prediction.
    const std::string body = "[ -e " + marker.string() + " ] && { echo overlap >&2; exit 1; }\ntouch " +
                             marker.string() + "\nsleep 0.3\nrm " + marker.string() + "\n" + kGoodOutput;
    const std::string engine = p.engine("slow", body).string();
    // Both threads use this one object, so it is what has to keep the runs apart.
    Propagation propagation(p.setup());
    // Both start as errors, so a result that is never assigned counts as a failure.
    Result<AreaPrediction> first = Error{}, second = Error{};
    std::thread other([&] { first = propagation.predict(london_area(), engine); });
    second = propagation.predict(london_area(), engine);
    // first is written by the other thread and may be read only after this join.
    other.join();
    EXPECT_TRUE(first.ok()) << first.error().text;
    EXPECT_TRUE(second.ok()) << second.error().text;
}

// With no engine path the program's own folder is searched, and here it has no engine. A path that
// is given is not searched for: a bare name is refused with a text of its own.
TEST(PropagationRun, EngineLookupFailsWithTheLocateText) {
    Prediction p;
    Propagation propagation(p.setup());
    const Result<AreaPrediction> missing = propagation.predict(london_area(), std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(
        missing.error().text.rfind("could not locate the bundled VOACAP engine or its data: neither voacapl "
                                   "nor wyr-muf is in ",
                                   0),
        0u)
        << missing.error().text;
    const Result<AreaPrediction> relative = propagation.predict(london_area(), std::string("voacapl"));
    ASSERT_FALSE(relative.ok());
    EXPECT_NE(relative.error().text.find("is not an executable file given by its full path"),
              std::string::npos);
}

// The program's own commands, with our engine beside it in binaries/.
struct PropagationApp {
    explicit PropagationApp(Prediction& p) : app(events, subsystems(p), manifest()) {}

    // Puts the real engine where the lookup expects it. Call it once for each Prediction: creating
    // the link throws if it is already there.
    static std::vector<std::unique_ptr<Subsystem>> subsystems(Prediction& p) {
        fs::create_directories(p.program_dir / "binaries");
        fs::create_symlink(WYR_OWN_ENGINE, p.program_dir / "binaries" / "wyr-muf");
        std::vector<std::unique_ptr<Subsystem>> all;
        PropagationSetup setup = p.setup();
        // The fixture's short limits are meant for scripts; the real engine gets the default ones
        // to compute its grid.
        setup.limits = EngineLimits{};
        all.push_back(std::make_unique<PropagationSubsystem>(std::move(setup)));
        return all;
    }
    // Only the propagation subsystem is handed to the application, so only the commands it owns
    // are listed.
    static std::vector<ManifestCommand> manifest() {
        std::vector<ManifestCommand> commands;
        std::copy_if(command_manifest().begin(), command_manifest().end(), std::back_inserter(commands),
                     [](const ManifestCommand& c) { return c.owner == "propagation"; });
        return commands;
    }
    // Turns the command's callback into a plain return value by waiting for it up to 30 s. No
    // answer in that time becomes an internal error, so a test fails instead of hanging.
    Result<Json> call(Json args) {
        wyr::testing::Handover<Result<Json>> answer;
        app.invoke(
            "run_propagation_area", std::move(args),
            [&answer](Result<Json> outcome) { answer.set(std::move(outcome)); }, "main");
        return answer.wait_for(30s).value_or(Result<Json>::failure(ErrorCode::internal, "no answer"));
    }

    // Must stay declared before app, which receives it when built: members are built in this order
    // and destroyed in reverse, so the events outlive the application.
    wyr::testing::NoEvents events;
    Application app;
};

// The same request as london_area, under the command's JSON names. grid_size is left out; a test
// adds it if it needs one.
Json london_json() {
    return Json{{"my_lat", 51.5}, {"my_lon", -0.12}, {"my_call", "N0CALL"}, {"freq_mhz", 14.074},
                {"month", 6},     {"hour_utc", 12},  {"ssn", 120}};
}

TEST(PropagationCommand, OurEngineAnswersAWorldGridAndNamesItself) {
    Prediction p;
    PropagationApp app(p);
    Json req = london_json();
    // 20 points along each side make the 400 expected below, and keep the run of the real engine
    // short.
    req["grid_size"] = 20;
    const Result<Json> answer = app.call(Json{{"req", req}});
    ASSERT_TRUE(answer.ok()) << answer.error().text;
    EXPECT_EQ(answer.value().at("engine"), "wyr-muf");
    const Json& points = answer.value().at("points");
    ASSERT_EQ(points.size(), 400u);
    EXPECT_EQ(points[0].size(), 4u);
    for (const Json& point : points) {
        ASSERT_GE(point.at("rel").get<double>(), 0);
        ASSERT_LE(point.at("rel").get<double>(), 1);
        ASSERT_LE(std::abs(point.at("lat").get<double>()), 90);
        ASSERT_LE(std::abs(point.at("lon").get<double>()), 180);
    }
    // At noon in June on 20 m some of the world is open and some closed.
    const auto open =
        std::count_if(points.begin(), points.end(), [](const Json& q) { return q.at("rel") > 0.5; });
    // Loose bounds on purpose: they rule out a map that is nearly all open or nearly all closed
    // among the 400 points without fixing the engine's exact figures.
    EXPECT_GT(open, 20);
    EXPECT_LT(open, 380);
    EXPECT_TRUE(fs::is_directory(p.folders.data_home() / "itshfbc" / "coeffs"));
}

// Covers values that do not fit the field's type (6.5, -1), which get the general "invalid args"
// text, and values that fit but are not allowed, which get a sentence of their own. A line break
// in the call would otherwise start a new line in the deck.
TEST(PropagationCommand, BadRequestsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        const char* key;
        Json value;
        std::string expected;
    };
    const Case cases[] = {
        {"a fractional month", "month", 6.5, "invalid args `req` for command `run_propagation_area`"},
        {"a negative hour", "hour_utc", -1, "invalid args `req` for command `run_propagation_area`"},
        {"a month of 13", "month", 13, "The month must be 1 to 12, not 13."},
        {"a call with a line break", "my_call", "G4ABC\nFreqs", "The station's call may hold only letters"},
    };
    for (const Case& c : cases) {
        // New folders for each case, so that a log or data folder found below can only come from
        // this request.
        Prediction p;
        PropagationApp app(p);
        Json req = london_json();
        req[c.key] = c.value;
        const Result<Json> answer = app.call(Json{{"req", req}});
        ASSERT_FALSE(answer.ok()) << c.what;
        EXPECT_EQ(answer.error().text.substr(0, c.expected.size()), c.expected)
            << c.what << ": " << answer.error().text;
        EXPECT_EQ(answer.error().code, ErrorCode::invalid_argument) << c.what;
        EXPECT_FALSE(fs::exists(p.folders.data_home() / "propagation.log")) << c.what;
        EXPECT_FALSE(fs::exists(p.folders.data_home() / "itshfbc")) << c.what;
    }
}

}  // namespace
}  // namespace wyr::propagation
