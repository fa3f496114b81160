#include "engine/CaseFold.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

namespace {

using engine::CompareNoCase;
using engine::FoldedKeyLength;
using engine::MakeFoldedKey;

int Sign(int v) {
    return (v > 0) - (v < 0);
}

int CompareKeys(std::string_view a, std::string_view b) {
    return Sign(MakeFoldedKey(a).compare(MakeFoldedKey(b)));
}

struct FoldCase {
    const char* label;
    std::string a;
    std::string b;
    int expected; // sign of CompareNoCase(a, b)
};

class CaseFoldTable : public testing::TestWithParam<FoldCase> {};

TEST_P(CaseFoldTable, CompareAndKeysAgree) {
    const FoldCase& c = GetParam();
    EXPECT_EQ(Sign(CompareNoCase(c.a, c.b)), c.expected);
    EXPECT_EQ(Sign(CompareNoCase(c.b, c.a)), -c.expected);
    EXPECT_EQ(CompareKeys(c.a, c.b), c.expected);
    EXPECT_EQ(FoldedKeyLength(c.a), MakeFoldedKey(c.a).size());
}

const FoldCase FoldCases[] = {
    {"AsciiLetters", "ReadMe.TXT", "readme.txt", 0},
    {"AsciiOrder", "abc", "ABD", -1},
    {"UnderscoreBelowLetters", "_", "a", -1},
    {"PrefixFirst", "dir", "DIR/x", -1},
    {"EmptyFirst", "", "a", -1},
    {"SharpSNotExpanded", "Straße", "STRASSE", 1},
    {"Umlauts", "ÄB", "äb", 0},
    {"KelvinSign", "\u212A", "k", 0},
    {"KelvinInWord", "\u212Aelvin", "KELVIN", 0},
    {"LongS", "\u017F", "S", 0},
    {"SigmaCapital", "Σ", "σ", 0},
    {"SigmaFinal", "ς", "σ", 0},
    {"CyrillicOrder", "Б", "а", 1},
    {"FourByteCharacter", "\U0001F600", "\uFFFF", 1},
    {"DeseretFolds", "\U00010400", "\U00010428", 0},
    {"InvalidAboveAll", "\xFF", "\U0010FFFF", 1},
    {"LoneContinuation", "a\x80", "a\xF4\x8F\xBF\xBF", 1},
    {"InvalidBytesByValue", "\x80", "\xFE", -1},
    {"OverlongSlash", "\xC0\xAF", "/", 1},
    {"OverlongThreeByte", "\xE0\x80\xAF", "\u0800", 1},
    {"Surrogate", "\xED\xA0\x80", "\uFFFD", 1},
    {"AboveUnicode", "\xF4\x90\x80\x80", "\U0010FFFF", 1},
    {"TruncatedAtEnd", "x\xE2\x82", "x\xE2\x82\xAC", 1},
    {"TruncatedThenAscii", "\xE2\x82\x61", "\xE2\x82\x41", 0}, // then 'a' and 'A'
    {"InvalidNotFolded", "\xC3", "\xE3", -1},
    // NFC and NFD spellings of one name are one key, folded or not.
    {"NfcEqualsNfd", "caf\u00e9", "cafe\u0301", 0},
    {"NfdCapitalEqualsNfcSmall", "E\u0301", "\u00e9", 0},
    {"HangulSyllableEqualsItsJamo", "\ud55c", "\u1112\u1161\u11ab", 0},
    {"CompositionExclusion", "\u0958", "\u0915\u093c", 0},
    {"YpogegrammeniFoldsAsItsDecomposition", "\u1fb3", "\u03b1\u0345", 0},
    {"EachNameOfAPath", "Caf\u00e9/Na\u00efve", "cafe\u0301/nai\u0308ve", 0},
    // A name with a byte that is no UTF-8 keeps its spelling; the other names of the path not.
    {"InvalidByteKeepsItsName",
     "\xFF"
     "e\u0301",
     "\xFF\u00e9", -1},
    {"InvalidNameBesideValidOne", "\u00e9/\xFF", "e\u0301/\xFF", 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, CaseFoldTable, testing::ValuesIn(FoldCases),
                         [](const testing::TestParamInfo<FoldCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(CaseFold, KeyOfAsciiLowercaseIsTheText) {
    EXPECT_EQ(MakeFoldedKey("/home/user/notes.txt"), "/home/user/notes.txt");
    EXPECT_EQ(MakeFoldedKey("/Home/ÄÖ"), "/home/äö");
}

TEST(CaseFold, KeyOrderEqualsCompareOnRandomBytes) {
    // Bytes drawn from a small alphabet that mixes ASCII of both cases, lead and continuation
    // bytes and the bytes that are never valid, so that valid, invalid and folding sequences
    // all meet each other.
    const std::string alphabet = "aAbBzZeE /._\x80\x8F\x9F\xA0\xBF\xC0\xC2\xC3\x84\xA4\xCE\xA3"
                                 "\xE0\xE2\x84\xAA\xED\xF0\xF4\x90\xFE\xFF\xCC\xCC\x81";
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 8);
    const auto make = [&] {
        std::string s;
        for (int n = length(random); n > 0; --n) {
            s += alphabet[pick(random)];
        }
        return s;
    };
    for (int i = 0; i < 5000; ++i) {
        const std::string a = make();
        // Half of the pairs share a prefix, so that the comparison reaches the tricky tails.
        const std::string b = (i % 2 == 0) ? a.substr(0, a.size() / 2) + make() : make();
        const std::string keyA = MakeFoldedKey(a);
        const std::string keyB = MakeFoldedKey(b);
        ASSERT_EQ(Sign(CompareNoCase(a, b)), Sign(keyA.compare(keyB)))
            << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
        ASSERT_EQ(FoldedKeyLength(a), keyA.size());
        // Entries fold their directory part and name apart; that must match the whole path.
        ASSERT_EQ(MakeFoldedKey(a + "/" + b), keyA + "/" + keyB);
    }
}

} // namespace
