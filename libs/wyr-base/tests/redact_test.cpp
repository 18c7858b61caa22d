/*
 * Tests redaction from the outside. A table of single texts runs without known secrets, so only
 * the line rules and the clean-up of bytes and line breaks act on it. Further tests pass secrets
 * in directly or go through the process-wide registry. What they register stays there for the rest
 * of the process, but the table is not affected, since redact_text uses only the list it is given.
 */
#include "wyr/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wyr {
namespace {

// The name also becomes part of the test's name, so two rows must still differ once their
// punctuation and spaces have turned into underscores.
struct RedactCase {
    const char* name;
    std::string input;
    std::string expected;
};

std::string redact(std::string_view text) {
    return redact_text(text, {});
}

// Rows whose two texts are equal mark where a rule stops. In "passwords=abc" an 's' stands where
// the separator is due, and the base64 row is longer than 32 characters but its slash is no key
// character. In the last row the final carriage return stays because no line feed follows it.
const std::vector<RedactCase> kCases = {
    // Keyword values.
    {"value only", "password: hunter2 and more", "password: [removed] and more"},
    {"single quotes kept", "passwd='abc' x", "passwd='[removed]' x"},
    {"underscore is a word start", "user_password=abc", "user_password=[removed]"},
    {"letter before keyword", "xpassword=abc", "xpassword=abc"},
    {"plural has no separator", "passwords=abc", "passwords=abc"},
    {"case of the keyword kept", "API_KEY = k1;rest", "API_KEY = [removed];rest"},
    {"longest keyword first", "decoder_secret=s1", "decoder_secret=[removed]"},
    {"quoted key", "{\"secret\": 42}", "{\"secret\": [removed]}"},
    {"two values and a comma", "ssid=Home,wifi=pass123", "ssid=[removed],wifi=[removed]"},
    {"claim code with hyphen", "claim-code: AB12", "claim-code: [removed]"},
    {"unicode white space ends a value", "password=abc\u00a0next", "password=[removed]\u00a0next"},
    {"empty value", "password=", "password="},
    {"only spaces and quotes", "password=  '' ", "password=  '' "},
    {"keyword without separator", "the token is fine", "the token is fine"},
    // Bearer tokens.
    {"authorization bearer", "Authorization: Bearer abc.def", "Authorization: Bearer [removed]"},
    {"bearer anywhere", "sent BEARER xyz ok", "sent BEARER [removed] ok"},
    {"bearer inside a word", "xbearer xyz", "xbearer xyz"},
    // Already redacted text stays.
    {"removed in any case", "token=[REMOVED]", "token=[REMOVED]"},
    {"bearer removed after keyword", "authorization: Bearer [removed]", "authorization: Bearer [removed]"},
    {"bearer removed", "bearer [removed] x", "bearer [removed] x"},
    // Quoted values are removed up to their closing quote.
    {"quoted value with blanks", "password=\"my secret pass\" next", "password=\"[removed]\" next"},
    {"quoted value with the other quote", "token: \"it's\"", "token: \"[removed]\""},
    {"escaped quote inside", R"({"token":"a\"b c"})", R"({"token":"[removed]"})"},
    {"json inside a json string", R"({\"api_key\":\"k 1\"})", R"({\"api_key\":\"[removed]\"})"},
    {"escaped quote ends a bearer token", R"(bearer abc\" x)", R"(bearer [removed]\" x)"},
    {"escaped quotes end words", R"(data=\"0123456789abcdef0123456789abcdef\")", R"(data=\"[removed]\")"},
    {"unclosed quote runs to the end", "password='abc def", "password='[removed]"},
    {"empty quoted value leaves the rest", R"({"password":"","user":"bob"})",
     R"({"password":"","user":"bob"})"},
    {"quoted bearer", "authorization=\"Bearer a b\"", "authorization=\"Bearer [removed]\""},
    // Word shapes.
    {"e-mail in angle brackets", "to <john.doe@example.com>!", "to <[removed]>!"},
    {"at sign first", "@user", "@user"},
    {"domain starts with a dot", "a@.com", "a@.com"},
    {"domain without a dot", "a@localhost", "a@localhost"},
    {"32 hex digits", "k 0123456789abcdef0123456789abcdef", "k [removed]"},
    {"31 hex digits", "k 0123456789abcdef0123456789abcde", "k 0123456789abcdef0123456789abcde"},
    {"base64 with a slash", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY/WVphYmNk",
     "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY/WVphYmNk"},
    {"signed token", "jwt eyJhbGc.eyJzdWI.sig", "jwt [removed]"},
    {"one dot is no signed token", "eyJabc.def", "eyJabc.def"},
    // Lines.
    {"crlf and final line feed", "a\r\nb\r\n", "a\nb"},
    {"empty text", "", ""},
    {"malformed bytes replaced", "a\xff b\xc3", "a\xef\xbf\xbd b\xef\xbf\xbd"},
    {"inner empty lines kept", "a\n\nb", "a\n\nb"},
    {"trailing empty lines dropped", "a\n\n\r\n", "a"},
    {"every carriage return before a line feed", "a\r\r\nb\r", "a\nb\r"},
};

class RedactTable : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactTable, GivesExpectedTextAndIsStable) {
    const RedactCase& c = GetParam();
    const std::string once = redact(c.input);
    EXPECT_EQ(once, c.expected);
    // The marker must be recognised on a second pass. Its own ']' ends an unquoted value, so
    // redacting "token=[removed]" afresh would leave "token=[removed]]".
    EXPECT_EQ(redact(once), once);
}

// GoogleTest accepts only letters, digits and underscores in these names: "e-mail in angle
// brackets" becomes "e_mail_in_angle_brackets".
INSTANTIATE_TEST_SUITE_P(Rules, RedactTable, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (char ch : std::string(info.param.name)) {
        // The cast matters because std::isalnum is undefined for negative char values.
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

TEST(KnownSecrets, ReplacedWhereverTheyOccurFromFourBytes) {
    const std::vector<std::string> secrets = {"abc", "wxyz"};
    // Three bytes are too short to be replaced, while four are enough, even in the middle of a
    // word.
    EXPECT_EQ(redact_text("abc inwxyzside", secrets), "abc in[removed]side");
}

TEST(KnownSecrets, ReplacedBeforeTheLineRules) {
    // A secret spanning a line break would otherwise survive split in halves.
    const std::vector<std::string> secrets = {"pa\nss"};
    // The line break goes with the secret, so two input lines come out as one.
    EXPECT_EQ(redact_text("x pa\nss y", secrets), "x [removed] y");
}

// The registry is shared with whatever else runs in this process, so the checks compare positions
// and counts of these entries, never the size of the list.
TEST(KnownSecrets, RegistryKeepsLongestFirstAndIgnoresShortAndRepeated) {
    register_known_secret("q7Zk");
    register_known_secret("q7Zk-longer");
    register_known_secret("q7Zk");
    register_known_secret("abc");
    // The snapshot owns the vector that list refers to, so it must live as long as list is used. A
    // later registration would not show up in it.
    const auto snapshot = known_secrets();
    const auto& list = *snapshot;
    // An absent entry gives the list's size, so the comparison below also fails if the longer
    // secret is missing.
    const auto at = [&](std::string_view s) { return std::find(list.begin(), list.end(), s) - list.begin(); };
    EXPECT_LT(at("q7Zk-longer"), at("q7Zk"));
    EXPECT_EQ(std::count(list.begin(), list.end(), "q7Zk"), 1);
    EXPECT_EQ(std::find(list.begin(), list.end(), "abc"), list.end());
    // Order decides the result: with the shorter secret first this would read "id
    // [removed]-longer."
    EXPECT_EQ(redact_text("id q7Zk-longer.", list), "id [removed].");
}

}  // namespace
}  // namespace wyr
