// The e-mail address and key-field extraction on small texts, checked byte
// for byte: records with their context, the form test and the filters,
// repeated keys, extra fields and markers, the address cleaner, the token
// window, the duplicate ring, the limits and the totals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "convert/key_fields.h"
#include "convert_fixture.h"
#include "core/cmdline.h"

namespace {

using converttest::ConvertStage;

class KeyFieldsTest : public ConvertStage {
protected:
    struct Extracted {
        int result = 0;
        std::string text;
        std::int64_t records = 0;
        std::int64_t excluded = -1;
    };
    // Extracts the way the file-pair routine does: the duplicate ring reset
    // for the file, then one call for the whole text.
    Extracted Extract(std::string_view text, int emailMode, std::size_t bufferSize = 65536) {
        if (settings.csvUniqueBufsize >= 1) DuplicateRing.Reset(settings.csvUniqueBufsize);
        ConvertBuffer output(bufferSize);
        Extracted e;
        e.result = ExtractKeyFields(settings, text, output, e.records, e.excluded, emailMode);
        e.text = output.Text();
        return e;
    }
    void Formats(const char* formats) {
        settings.fmtFormat.text = formats;
        SplitFilterList(settings.fmtFormat, &settings.fmtMaxWords);
    }
};

struct Case {
    const char* text;
    const char* output;
};

TEST_F(KeyFieldsTest, AddressesWithTheWordsBeforeThem) {
    const Case cases[] = {
        {"Write to john@example.com\n", "0\tjohn@example.com\tto\tWrite\n"},
        {"Write to john@example.com please\n", "0\tjohn@example.com\tto\tWrite\n"},
        {"john@example.com wrote\n", "0\tjohn@example.com\n"},
        {"to ann@ex.com", "0\tann@ex.com\tto\n"},
        // The context never reaches back past the address before.
        {"Mail ann@ex.com and then bob@ex.org now\n", "0\tann@ex.com\tMail\n1\tbob@ex.org\tthen\tand\n"},
        {"Reply to: <Ann@Example.CO>\r\n", "0\tAnn@Example.COM\tto\tReply\n"},
    };
    for (const Case& t : cases) {
        const Extracted e = Extract(t.text, 1);
        EXPECT_EQ(e.result, 0) << t.text;
        EXPECT_EQ(e.text, t.output) << t.text;
        EXPECT_EQ(e.excluded, -1) << t.text;
    }
}

TEST_F(KeyFieldsTest, FailedFormTestsAreCountedAsExcluded) {
    const Extracted e = Extract("joe@host\nx@y=c@.d\nann@ex\n", 1);
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(e.records, 0);
    EXPECT_EQ(e.excluded, 2);
    ASSERT_EQ(ReportKeyFieldTotals(settings, e.records, e.excluded, 1), 0);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"INFORMATION: TOTAL NUMBER OF EMAIL ADDRESSES WRITTEN: 0",
                                                  "INFORMATION: TOTAL NUMBER OF EMAIL ADDRESSES EXCLUDED: 3"}));
    EXPECT_EQ(Line(1), "INFORMATION: TOTAL NUMBER OF EMAIL ADDRESSES EXCLUDED: 3");
    EXPECT_EQ(Line(2), "");
    EXPECT_EQ(Line(3), "");
}

TEST_F(KeyFieldsTest, TotalsOfKeyMode) {
    ReportKeyFieldTotals(settings, 4, -1, 0);
    EXPECT_EQ(Logged(), (std::vector<std::string>{"INFORMATION: TOTAL NUMBER OF KEY FIELDS WRITTEN: 4",
                                                  "INFORMATION: TOTAL NUMBER OF KEY FIELDS EXCLUDED: 0"}));
}

TEST_F(KeyFieldsTest, FiltersOfAddresses) {
    struct FilterCase {
        std::function<void(RunSettings&)> set;
        const char* text;
        const char* output;
        std::int64_t excluded;
    };
    const std::vector<FilterCase> cases = {
        {[](RunSettings& s) { s.emlInclude.text = "EXAMPLE"; }, "ann@other.com\nbob@example.com\n",
         "0\tbob@example.com\n", -1},
        {[](RunSettings& s) { s.emlExclude.text = "x;spam"; }, "spam@ex.com\nann@ok.org\n", "0\tann@ok.org\n", -1},
        {[](RunSettings& s) { s.emlMaxDigits = 0; }, "a1@ex.com\n", "", -1},
        {[](RunSettings&) {}, "a1@ex.com\n", "0\ta1@ex.com\n", -1},
        {[](RunSettings& s) { s.emlMaxDigits = 1; }, "a1@ex2.com\na1@ex.com\n", "0\ta1@ex.com\n", -1},
        {[](RunSettings& s) { s.emlMaxLen = 9; }, "ann@ex.com\n", "", 0},  // too long fails the form test
        {[](RunSettings& s) { s.emlMaxLen = 10; }, "ann@ex.com\n", "0\tann@ex.com\n", -1},
        {[](RunSettings& s) { s.csvUniqueBufsize = 10; }, "ann@ex.com\nAnn@ex.com\n", "0\tann@ex.com\n", -1},
    };
    for (const FilterCase& t : cases) {
        ClearSettings(settings);
        t.set(settings);
        const Extracted e = Extract(t.text, 1);
        EXPECT_EQ(e.text, t.output) << t.text;
        EXPECT_EQ(e.excluded, t.excluded) << t.text;
    }
}

TEST_F(KeyFieldsTest, KeyFormats) {
    struct FormatCase {
        const char* formats;
        const char* text;
        const char* output;
        std::int64_t excluded;
    };
    const FormatCase cases[] = {
        {"@@##", "AB12\n", "0\tAB12\n", -1},
        {"@@##", "XAB12\n", "0\tAB12\n", -1},  // the tail that matches
        {"@@##", "ab12\n", "0\tab12\n", -1},   // case kept, the test ignores it
        {"@@##", "AB1\n", "", 0},
        {"@@##", "AB12x\n", "", 0},
        {"#-#;@@##", "AB12 7-9\n", "0\tAB12\n1\t7-9\tAB12\n", -1},
        {"", "a xy\n", "0\ta\n1\txy\n", -1},  // no formats: every word
        {"", "a x\n", "0\ta\n", -1},          // a word after a delimiter run: its first character does not count
    };
    for (const FormatCase& t : cases) {
        ClearSettings(settings);
        Formats(t.formats);
        const Extracted e = Extract(t.text, 0);
        EXPECT_EQ(e.text, t.output) << t.formats << " " << t.text;
        EXPECT_EQ(e.excluded, t.excluded) << t.formats << " " << t.text;
    }
}

TEST_F(KeyFieldsTest, KeyGrowsOverBlanks) {
    Formats("@@ ##");
    ASSERT_EQ(settings.fmtMaxWords, 2);
    const Extracted e = Extract("call AB 12\n", 0);
    EXPECT_EQ(e.text, "0\tAB 12\n");
    EXPECT_EQ(e.excluded, 1);  // "call" and "call AB" match no format
}

TEST_F(KeyFieldsTest, RepeatedKeyContinuesThePreviousLine) {
    const Case cases[] = {
        {"foo AB12\nbar AB12\n", "0\tAB12\tfoo\tbar\tfoo\n"},
        {"foo AB12\nfoo AB12\n", "0\tAB12\tfoo\n"},  // the same nearest word adds nothing
    };
    for (const Case& t : cases) {
        ClearSettings(settings);
        Formats("@@##");
        const Extracted e = Extract(t.text, 0);
        EXPECT_EQ(e.text, t.output) << t.text;
        EXPECT_EQ(e.records, 1) << t.text;
    }
    // With the duplicate ring the repeated key is dropped.
    settings.csvUniqueBufsize = 1;
    EXPECT_EQ(Extract("foo AB12\nbar AB12\n", 0).text, "0\tAB12\tfoo\n");
}

TEST_F(KeyFieldsTest, ExtraFieldsToTheRight) {
    const Case cases[] = {
        {"hi ann@ex.com a b c\n", "0\tann@ex.com\ta\tb\t*FSR_END*\thi\n"},
        {"hi ann@ex.com a\n", "0\tann@ex.com\ta\thi\n"},
        {"hi ann@ex.com\nx y z\n", "0\tann@ex.com\tx\ty\t*FSR_END*\thi\n"},
        {"hi ann@ex.com a b", "0\tann@ex.com\thi\n"},  // the last line without a line feed gives none
    };
    for (const Case& t : cases) {
        ClearSettings(settings);
        settings.csvFieldShiftRight = 2;
        EXPECT_EQ(Extract(t.text, 1).text, t.output) << t.text;
    }
}

TEST_F(KeyFieldsTest, Markers) {
    struct MarkerCase {
        std::function<void(RunSettings&)> set;
        int emailMode;
        const char* text;
        const char* output;
    };
    const std::vector<MarkerCase> cases = {
        {[](RunSettings&) {}, 0, "AB12 AB12\n", "0\tAB12\t*DUP_THIS*\t*FSR_END*\n"},
        {[](RunSettings& s) { s.fmtExclude.text = "zz"; }, 0, "AB12 zzz\n", "0\tAB12\t*EXCL*\t*FSR_END*\n"},
        {[](RunSettings& s) { s.fmtExclude.text = "zz"; }, 0, "zzzz AB12\n", "0\tAB12\t*EXCL*\n"},
        {[](RunSettings& s) { s.csvUniqueBufsize = 10; }, 1, "ann@ex.com x\nbob@ex.com ann@ex.com\n",
         "0\tann@ex.com\tx\t*FSR_END*\n1\tbob@ex.com\t*DUP*\t*FSR_END*\n"},
        {[](RunSettings& s) { s.csvUniqueBufsize = 10; }, 0, "AB12\nzz CD34\n",
         "0\tAB12\tzz\t*FSR_END*\n1\tCD34\tzz\t*DUP*\n"},
    };
    for (const MarkerCase& t : cases) {
        ClearSettings(settings);
        Formats("@@##");
        settings.csvFieldShiftRight = 1;
        t.set(settings);
        EXPECT_EQ(Extract(t.text, t.emailMode).text, t.output) << t.text;
    }
}

// A field or a word is written as its cleaned text, not as the first
// characters of the raw text.
TEST_F(KeyFieldsTest, CleanedTextIsWritten) {
    settings.csvFieldShiftRight = 1;
    EXPECT_EQ(Extract("hi ann@ex.com ((((bob@ex.com\n", 1).text,
              "0\tann@ex.com\tbob@ex.com\t*FSR_END*\thi\n1\tbob@ex.com\n");
    ClearSettings(settings);
    EXPECT_EQ(Extract("((((hello ann@ex.com\n", 1).text, "0\tann@ex.com\thello\n");
}

TEST_F(KeyFieldsTest, CleanEmailAddress) {
    const Case cases[] = {
        {"<John@Example.CO>", "John@Example.COM"},
        {"\"ann@ex.ne\"", "ann@ex.net"},
        {"ann@ex.c", "ann@ex.com"},
        {"ANN@EX.OR", "ANN@EX.ORG"},
        {"ann@ex.Co", "ann@ex.Co"},  // mixed case is left alone
        {"mailto:ann@ex.com", "ann@ex.com"},
        {"email=ann@ex.com", "ann@ex.com"},
        {"a#b@ex.com", "b@ex.com"},
        {"ann@ex.comcast", "ann@ex.com"},
        {"ann@ex.EDUCATION", "ann@ex.EDU"},
        {"ann@ex.brazil", "ann@ex.br"},
        {"-ann@ex.com.", "ann@ex.com"},
        {"ann@ex.com.nbsp", "ann@ex.com"},
        {"annex.nbsp", "annex.nbsp"},  // no other "." to split at
        {"ann.co", ""},                 // rebuilt without an "@"
        {"ann@ex.com/path", "ann@ex.com"},
        {"a n n@e x.com", "ann@ex.com"},
        {"ann@ex.com\x7f" "tail", "ann@ex.com"},
    };
    for (const Case& t : cases) {
        std::string text = t.text;
        ASSERT_EQ(CleanEmailAddress(text, TEXT_BUFFER_SIZE), 0);
        EXPECT_EQ(text, t.output) << t.text;
    }
    std::string longText(9000, 'a');
    EXPECT_EQ(CleanEmailAddress(longText, TEXT_BUFFER_SIZE), RESULT_OK);
    EXPECT_EQ(longText.size(), 8095u);
    StopFlag = 1;
    std::string stopped = "ann@ex.com";
    EXPECT_EQ(CleanEmailAddress(stopped, TEXT_BUFFER_SIZE), -7);
}

TEST_F(KeyFieldsTest, WindowKeepsTheLatestTokens) {
    Formats("@@##");
    settings.csvMaxColData = 300;
    settings.csvMaxColDataTotal = 900;
    const auto text = [](int fillers, const char* nearWord) {
        std::string t = "oldword";
        for (int i = 0; i < fillers; ++i) t += " w";  // one-letter words are never written
        return t + nearWord + " AB12\n";
    };
    // The key's token is the 9999th: every token is still held.
    EXPECT_EQ(Extract(text(9997, ""), 0).text, "0\tAB12\toldword\n");
    // One more: ending the key's token drops the oldest.
    EXPECT_EQ(Extract(text(9998, ""), 0).text, "0\tAB12\n");
    // Long after the ring has wrapped.
    EXPECT_EQ(Extract(text(45000, " near"), 0).text, "0\tAB12\tnear\n");
}

TEST_F(KeyFieldsTest, CutLeftForgetsEarlierTokens) {
    Formats("@@##");
    EXPECT_EQ(Extract("xx AB12 yy CD34\n", 0).text, "0\tAB12\txx\n1\tCD34\tyy\tAB12\txx\n");
    settings.csvFieldCutLeft = 1;
    EXPECT_EQ(Extract("xx AB12 yy CD34\n", 0).text, "0\tAB12\txx\n1\tCD34\tyy\n");
}

TEST_F(KeyFieldsTest, DuplicateRingKeepsTheLastKeys) {
    DuplicateRing.Reset(3);
    for (const char* key : {"x", "x", "y", "z"}) DuplicateRing.Store(key, 3);
    EXPECT_TRUE(DuplicateRing.Contains("x"));  // one of the two is still held
    EXPECT_TRUE(DuplicateRing.Contains("z"));
    DuplicateRing.Store("w", 3);
    EXPECT_FALSE(DuplicateRing.Contains("x"));
    EXPECT_EQ(DuplicateRing.FillCount(), 3);
    EXPECT_EQ(DuplicateRing.NextIndex(), 2);
    DuplicateRing.Reset(3);
    EXPECT_FALSE(DuplicateRing.Contains("w"));

    // In a conversion: a key written three keys back is new again.
    Formats("@@##");
    settings.csvUniqueBufsize = 2;
    settings.csvFieldCutLeft = 1;
    EXPECT_EQ(Extract("AA11\nBB22\nCC33\nAA11\nCC33\n", 0).text, "0\tAA11\n1\tBB22\n2\tCC33\n3\tAA11\n");
}

TEST_F(KeyFieldsTest, FieldLimitsKeepOneFurtherField) {
    for (int limit : {0, 2, 3}) {
        ClearSettings(settings);
        settings.csvMaxColData = limit;
        settings.csvMaxColDataTotal = 3 * limit;
        EXPECT_EQ(Extract("aa bb cc ann@ex.com\n", 1).text, "0\tann@ex.com\tcc\n") << limit;
    }
    settings.csvMaxColData = 4;
    EXPECT_EQ(Extract("aa bb cc ann@ex.com\n", 1).text, "0\tann@ex.com\tcc\tbb\n");
}

TEST_F(KeyFieldsTest, OutputLimits) {
    // Half of the buffer is reached before the third line.
    Extracted e = Extract("ann@ex.com\nbob@ex.com\ncid@ex.com\n", 1, 40);
    EXPECT_EQ(e.result, -3);
    EXPECT_EQ(e.records, 2);
    // A record that does not fit is not written.
    e = Extract("hi ann@ex.com\nSomeLongWordHere bob@longdomain.example.com\n", 1, 40);
    EXPECT_EQ(e.result, -3);
    EXPECT_EQ(e.text, "0\tann@ex.com\thi\n");
    EXPECT_EQ(e.records, 1);
    // Nor is a continued line: the line it would have continued stays whole.
    Formats("@@##");
    e = Extract("aa AB12\nbbbbbbbbbbbbbbbbbbbb AB12\n", 0, 30);
    EXPECT_EQ(e.result, -3);
    EXPECT_EQ(e.text, "0\tAB12\taa\n");
}

TEST_F(KeyFieldsTest, StopFlagEndsTheExtraction) {
    StopFlag = 1;
    const Extracted e = Extract("ann@ex.com\n", 1);
    EXPECT_EQ(e.result, -7);
    EXPECT_EQ(e.text, "");
}

}  // namespace
