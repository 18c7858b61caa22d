// Reading ADIF text into records of fields.
#include "adif_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wyr::log {
namespace {

// "name=value|name=value" per record, for comparing whole readings at a glance.
std::string shown(const std::vector<AdifFields>& records) {
    std::string out;
    for (const AdifFields& record : records) {
        if (!out.empty()) out += " / ";
        for (std::size_t i = 0; i < record.size(); ++i)
            out += (i ? "|" : "") + record[i].name + "=" + record[i].value;
    }
    return out;
}

TEST(AdifReader, FieldsOfEachRecord) {
    struct Case {
        std::string text;
        std::string records;
    } cases[] = {
        {"<CALL:5>K1ABC <Band:3>20m <eor>\n<call:4>W1AW<EOR>", "call=K1ABC|band=20m / call=W1AW"},
        // A type indicator, and text between fields, are passed over.
        {"<CALL:5:S>K1ABC junk <FREQ:6:N>14.074<EOR>", "call=K1ABC|freq=14.074"},
        // Byte counts, as ADIF says: 17 bytes for 14 characters.
        {"<COMMENT:17>Grüße aus Köln <CALL:3>DL1<EOR>", "comment=Grüße aus Köln|call=DL1"},
        // Character counts, as some programs write them: the byte count would end inside "ö".
        {"<COMMENT:14>Grüße aus Köln <CALL:3>DL1<EOR>", "comment=Grüße aus Köln|call=DL1"},
        // ... or on a letter rather than "<" or white space.
        {"<NAME:4>Jörg<CALL:3>DL1<EOR>", "name=Jörg|call=DL1"},
        // Broken tags are text; the tag after them is read.
        {"<A:1:<B<:<C:x><>< <CALL:2>K1<EOR>", "call=K1"},
        // The last record without "<EOR>" counts at the end of the text.
        {"<CALL:2>K1<EOR><CALL:2>K2 ", "call=K1 / call=K2"},
        {"<EOR> <eor>", ""},
        // A length beyond the text takes what there is.
        {"<CALL:99>K1", "call=K1"},
    };
    for (const Case& c : cases) {
        const AdifRecords read = read_adif_records(c.text, 100, /*at_end=*/true);
        EXPECT_EQ(shown(read.records), c.records) << c.text;
        EXPECT_EQ(read.consumed, c.text.size()) << c.text;
    }
}

TEST(AdifReader, TheHeaderEndsAtEohAndATextStartingWithATagHasNone) {
    EXPECT_EQ(adif_body_start("made by X\n<ADIF_VER:5>3.1.4 <eoh>\n<CALL:2>K1<EOR>"), 33u);
    EXPECT_EQ(adif_body_start("<CALL:2>K1<EOR><EOH>"), 0u);
    EXPECT_EQ(adif_body_start("no header at all <CALL:2>K1<EOR>"), 0u);
}

// A batch stops at its limit or where the text read so far ends inside a record; the next
// read goes on from `consumed`.
TEST(AdifReader, ReadingResumesWhereABatchEnded) {
    const std::string text = "<CALL:2>K1<EOR><CALL:2>K2<EOR><CALL:2>K3<EOR><CALL:5>K4ABC<EOR>";
    const AdifRecords first = read_adif_records(text, 2, true);
    EXPECT_EQ(shown(first.records), "call=K1 / call=K2");
    EXPECT_EQ(first.consumed, 30u);
    for (std::size_t cut : {45u, 46u, 50u, 55u, 62u}) {
        const AdifRecords part = read_adif_records(std::string_view(text).substr(30, cut - 30), 10, false);
        EXPECT_EQ(shown(part.records), "call=K3") << cut;
        EXPECT_EQ(part.consumed, 15u) << cut;
    }
    EXPECT_EQ(shown(read_adif_records(std::string_view(text).substr(45), 10, true).records), "call=K4ABC");
}

}  // namespace
}  // namespace wyr::log
