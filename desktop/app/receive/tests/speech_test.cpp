/*
 * Checks speech output through the espeak-ng program: reading its voice table, turning a rate into
 * words per minute, and synthesising samples. The parsing and rate tests need no program. The
 * synthesis test skips itself when no voice is listed, while the last test hides the program
 * through PATH and expects a plain error.
 */
#include "speech.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace wyr {
namespace {

// PATH set to a folder without espeak-ng for the life of the object.
class NoSpeechProgram {
public:
    // The old value is copied into a string first, because the pointer getenv returns may not
    // survive the setenv below.
    NoSpeechProgram() : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", "/nonexistent", 1);
    }
    ~NoSpeechProgram() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// An empty voice list is taken to mean that the program is not installed.
bool have_espeak() {
    return !list_tts_voices().empty();
}

TEST(SpeechVoices, AreTheVoiceNameColumnWithBlanksForUnderscores) {
    // The Chinese name is wider than its column and pushes the file name to the right, so names
    // cannot be cut at fixed positions. The heading and the blank line give no voice.
    const std::string listing =
        "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
        " 5  af              --/M      Afrikaans          gmw/af               \n"
        " 2  en-us           --/M      English_(America)  gmw/en-US            (en 3)\n"
        " 5  cmn             --/M      Chinese_(Mandarin,_latin_as_English) sit/cmn              (zh-cmn "
        "5)(zh 5)\n"
        "\n";
    EXPECT_EQ(voice_names(listing), (std::vector<std::string>{"Afrikaans", "English (America)",
                                                              "Chinese (Mandarin, latin as English)"}));
    EXPECT_TRUE(voice_names("").empty());
}

TEST(SpeechRate, MapsMinusTenToTenOntoHalfToTwiceTheNormalSpeed) {
    struct Case {
        std::optional<std::int32_t> rate;
        int wpm;
    };
    // The values fit 175 * 2^(rate / 10), rounded: rate 5 gives 247.49, so 247, and -10 gives
    // 87.5, so 88. Rates beyond 10 either way count as 10, and no rate counts as 0.
    const Case cases[] = {{std::nullopt, 175}, {0, 175},  {10, 350}, {-10, 88},
                          {25, 350},           {-20, 88}, {5, 247}};
    for (const Case& c : cases) EXPECT_EQ(words_per_minute(c.rate), c.wpm) << c.rate.value_or(999);
}

TEST(Speech, SpeaksATextIntoSamplesWithAnyVoiceName) {
    if (!have_espeak()) GTEST_SKIP() << "needs espeak-ng (scripts/install.sh)";
    const std::vector<std::string> voices = list_tts_voices();
    EXPECT_NE(std::find(voices.begin(), voices.end(), "English (America)"), voices.end());
    // A known voice, one that is not installed, and a name made to look like an option: each
    // speaks (the last two with the default voice).
    for (const char* voice : {"English (America)", "O'Brien's voice", "--help"}) {
        const auto spoken = synthesise_speech("K 1 A B C is calling you", std::string(voice), 0);
        ASSERT_TRUE(spoken.ok()) << voice << ": " << spoken.error().text;
        const AlertSound& sound = spoken.value();
        EXPECT_EQ(sound.sample_rate, 22050u) << voice;
        const double seconds = static_cast<double>(sound.samples.size()) / sound.sample_rate;
        EXPECT_GT(seconds, 1.0) << voice;
        EXPECT_LT(seconds, 5.0) << voice;
        // Compared by magnitude, so that a peak below zero counts as well.
        const float peak =
            std::abs(*std::max_element(sound.samples.begin(), sound.samples.end(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); }));
        EXPECT_GT(peak, 0.1f) << voice;
    }
    // Faster speech is shorter; text that looks like a command is only read out.
    const auto slow = synthesise_speech("CQ DX from Japan", std::nullopt, -10);
    const auto fast = synthesise_speech("CQ DX from Japan", std::nullopt, 10);
    ASSERT_TRUE(slow.ok() && fast.ok());
    // In whole numbers: the fast version must be shorter than two thirds of the slow one.
    EXPECT_LT(fast.value().samples.size() * 3, slow.value().samples.size() * 2);
    EXPECT_TRUE(synthesise_speech("$(touch /tmp/wyr_pwned); `id` -v --help", std::nullopt, 0).ok());
    EXPECT_FALSE(std::filesystem::exists("/tmp/wyr_pwned"));
}

TEST(Speech, WithoutEspeakThereAreNoVoicesAndSpeakingFailsClearly) {
    NoSpeechProgram missing;
    EXPECT_TRUE(list_tts_voices().empty());
    const auto spoken = synthesise_speech("CQ", std::nullopt, 0);
    ASSERT_FALSE(spoken.ok());
    EXPECT_EQ(spoken.error().text, "could not start espeak-ng: No such file or directory");
}

}  // namespace
}  // namespace wyr
