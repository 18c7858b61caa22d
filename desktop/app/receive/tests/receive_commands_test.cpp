/*
 * Runs the receive commands through their handlers and compares the answers and the exact error
 * texts. The fixture builds the subsystem, takes its command list and finds a handler by name; a
 * thrown ArgumentError comes back as a failed Result, so every test sees refusals in one form. Two
 * plain tests work directly on EngineState instead and check how it limits the focus frequency and
 * the stored options.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

#include "call_support.hpp"
#include "engine_state.hpp"
#include "qv/thread_pool.hpp"
#include "receive_subsystem.hpp"
#include "receive_test_support.hpp"
#include "test_support.hpp"
#include "wav_files.hpp"

namespace wyr {
namespace {

namespace fs = std::filesystem;

class ReceiveCommands : public ::testing::Test {
protected:
    // Handlers report unreadable arguments by throwing, so the catch turns that into
    // invalid_argument and keeps the exception's text, which the tests compare word for word.
    Result<Json> call(const std::string& name, Json args) {
        for (const CommandSpec& spec : commands_) {
            if (spec.name != name) continue;
            try {
                return spec.handler(Args(name, std::move(args)), CallContext{events_, "main"});
            } catch (const ArgumentError& error) {
                return Result<Json>::failure(ErrorCode::invalid_argument, error.what());
            }
        }
        // ADD_FAILURE marks the test as failed without leaving the function, so a value still has
        // to be returned.
        ADD_FAILURE() << "no command " << name;
        return nullptr;
    }

    testing::ScopedFolders folders_;
    testing::NoEvents events_;
    // Declaration order matters: the subsystem is built on events_, and commands_ is filled from
    // the subsystem, so each must follow what it uses.
    ReceiveSubsystem receive_{events_};
    CommandList commands_ = receive_.commands();
};

TEST_F(ReceiveCommands, StartRxRefusesArgumentsThatDoNotRead) {
    const fs::path folder = folders_.root();
    struct Case {
        Json args;
        std::string error;
    };
    // The rows with a bad or missing `opts` name the same empty folder as the last row, yet report
    // the argument. Both arguments are therefore read before the folder is searched, and only the
    // last row, where everything reads, gets as far as the missing .wav files.
    const Case cases[] = {
        {{{"opts", Json::object()}},
         "invalid args `source` for command `start_rx`: command start_rx missing required key source"},
        {{{"source", {{"kind", "replay"}}}, {"opts", Json::object()}},
         "invalid args `source` for command `start_rx`: missing field `folder`"},
        {{{"source", {{"kind", "usb"}}}, {"opts", Json::object()}},
         "invalid args `source` for command `start_rx`: unknown variant `usb`, expected `live` or `replay`"},
        {{{"source", {{"device", "x"}}}, {"opts", Json::object()}},
         "invalid args `source` for command `start_rx`: missing field `kind`"},
        {{{"source", "live"}, {"opts", Json::object()}},
         "invalid args `source` for command `start_rx`: invalid type: string \"live\", expected internally "
         "tagged enum "
         "SourceSpec"},
        {{{"source", {{"kind", "replay"}, {"folder", folder.string()}, {"speed", "fast"}}},
          {"opts", Json::object()}},
         "invalid args `source` for command `start_rx`: invalid type: string \"fast\", expected f64"},
        {{{"source", {{"kind", "replay"}, {"folder", folder.string()}}}},
         "invalid args `opts` for command `start_rx`: command start_rx missing required key opts"},
        {{{"source", {{"kind", "replay"}, {"folder", folder.string()}}}, {"opts", {{"passes", -1}}}},
         "invalid args `opts` for command `start_rx`: invalid value: integer `-1`, expected usize"},
        {{{"source", {{"kind", "replay"}, {"folder", folder.string()}}}, {"opts", {{"ft4", "yes"}}}},
         "invalid args `opts` for command `start_rx`: invalid type: string \"yes\", expected a boolean"},
        {{{"source", {{"kind", "replay"}, {"folder", folder.string()}}}, {"opts", Json::object()}},
         "no .wav files in " + folder.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        const Result<Json> result = call("start_rx", c.args);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text, c.error);
    }
}

TEST_F(ReceiveCommands, SetDecoderOptsRefusesWhatDoesNotReadWithItsArgumentAndCommand) {
    // 70000 is above 65535, the largest u16, so the value must be refused rather than wrapped.
    const Result<Json> refused = call("set_decoder_opts", {{"opts", {{"udp_port", 70000}}}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(
        refused.error().text,
        "invalid args `opts` for command `set_decoder_opts`: invalid value: integer `70000`, expected u16");
    // An empty object reads, so no option is required.
    EXPECT_TRUE(call("set_decoder_opts", {{"opts", Json::object()}}).ok());
    EXPECT_TRUE(call("stop_rx", Json::object()).ok()) << "stopping while nothing runs";
}

TEST(DecoderFocus, IsKeptFrom100To4900HzAndOtherwiseCleared) {
    qv::ThreadPool pool(1);
    EngineState state(pool, silent_wsjtx_output());
    // Both ends of the range are kept, while 99.9 and 4900.1 already fall outside. Cleared means
    // 0.0, which infinity and NaN must give as well.
    const std::pair<double, double> cases[] = {{1500.0, 1500.0}, {100.0, 100.0},     {4900.0, 4900.0},
                                               {99.9, 0.0},      {4900.1, 0.0},      {-5.0, 0.0},
                                               {INFINITY, 0.0},  {std::nan(""), 0.0}};
    for (const auto& [hz, kept] : cases) {
        state.set_focus_hz(hz);
        EXPECT_EQ(state.focus_hz(), kept) << hz;
    }
}

TEST(StoredOptions, AreBroughtIntoTheirSaneRanges) {
    qv::ThreadPool pool(1);
    EngineState state(pool, silent_wsjtx_output());
    DecoderOpts opts = default_decoder_opts();
    // The decode point comes back as 14.9 instead of 20.0. The reversed band, 3000 down to 100 Hz,
    // is checked through clamp_decoder_opts, which must give the same options as the store.
    opts.decode_at_s = 20.0;
    opts.f_min = 3000.0;
    opts.f_max = 100.0;
    state.store_opts(opts);
    EXPECT_EQ(state.opts(), clamp_decoder_opts(opts, processor_count()));
    EXPECT_EQ(state.opts().decode_at_s, 14.9);
}

TEST_F(ReceiveCommands, DecodeFileAnswersTheRecordsOfTheFileAndItsReadingErrors) {
    // The file name carries the slot: 240131_120015 is read as 2024-01-31 12:00:15 UTC, which
    // gives the slot_ms 1706702415000 expected below.
    const fs::path file = folders_.root() / "240131_120015.wav";
    ASSERT_TRUE(write_slot_wav(file.string(), testing::ft8_slot({{"CQ K1ABC FN42", 1500.0, 0.0}})).ok());
    const Result<Json> decoded = call("decode_file", {{"path", file.string()}, {"opts", Json::object()}});
    ASSERT_TRUE(decoded.ok()) << decoded.error().text;
    ASSERT_EQ(decoded.value().size(), 1u);
    EXPECT_EQ(decoded.value()[0]["message"], "CQ K1ABC FN42");
    EXPECT_EQ(decoded.value()[0]["slot"], "240131_120015");
    EXPECT_EQ(decoded.value()[0]["slot_ms"], 1706702415000);

    const fs::path notes = folders_.root() / "notes.wav";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // command opens the file.
    std::ofstream(notes) << "not a recording";
    const Result<Json> refused = call("decode_file", {{"path", notes.string()}, {"opts", Json::object()}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text, notes.string() + ": not a WAV file");
    EXPECT_EQ(refused.error().code, ErrorCode::invalid_argument);

    const fs::path gone = folders_.root() / "gone.wav";
    const Result<Json> missing = call("decode_file", {{"path", gone.string()}, {"opts", Json::object()}});
    ASSERT_FALSE(missing.ok());
    // The expected text is taken from strerror, so it follows the wording of the C library in use.
    EXPECT_EQ(missing.error().text, gone.string() + ": " + std::strerror(ENOENT));
    EXPECT_EQ(missing.error().code, ErrorCode::not_found);

    const Result<Json> no_path = call("decode_file", {{"opts", Json::object()}});
    ASSERT_FALSE(no_path.ok());
    EXPECT_EQ(no_path.error().text,
              "invalid args `path` for command `decode_file`: command decode_file missing required key path");
    EXPECT_EQ(no_path.error().code, ErrorCode::invalid_argument);
}

}  // namespace
}  // namespace wyr
