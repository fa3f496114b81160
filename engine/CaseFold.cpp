#include "engine/CaseFold.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>

namespace engine {
namespace {

// First code above Unicode; an invalid byte b decodes as InvalidBase + b.
constexpr char32_t InvalidBase = 0x110000;

constexpr bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// ASCII folds to lower case, which settles the order against the signs between the two alphabets:
// '_' (0x5F) sorts before 'Z', folded to 0x7A.
constexpr std::array<unsigned char, 128> MakeAsciiFold() {
    std::array<unsigned char, 128> table{};
    for (int c = 0; c < 128; ++c) {
        table[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return table;
}
constexpr std::array<unsigned char, 128> AsciiFold = MakeAsciiFold();

// The second byte of a multi-byte sequence has a narrower range after E0, ED, F0 and F4:
// that is what rules out overlongs, surrogates and codes above U+10FFFF.
bool SecondByteValid(unsigned char lead, unsigned char second) {
    switch (lead) {
    case 0xE0:
        return second >= 0xA0 && second <= 0xBF;
    case 0xED:
        return second >= 0x80 && second <= 0x9F;
    case 0xF0:
        return second >= 0x90 && second <= 0xBF;
    case 0xF4:
        return second >= 0x80 && second <= 0x8F;
    default:
        return IsContinuation(second);
    }
}

// Decodes the code at text[pos] and advances pos past it.
char32_t DecodeNext(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t code = 0;
    // C0 and C1 could only begin overlong forms, and 80 to BF are continuation bytes, so none of
    // them gets a length. For C3 89 the lead gives 3, and (3 << 6) | 9 is 0xC9.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    }
    // The length is tested before the second byte is read, so a sequence cut short never reads
    // past the end of the text.
    if (length == 0 || text.size() - pos < length ||
        !SecondByteValid(lead, static_cast<unsigned char>(text[pos + 1]))) {
        ++pos;
        return InvalidBase + lead;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(next)) {
            // Only the lead is consumed; the bytes after it are decoded afresh. E2 82 41 gives
            // 0x1100E2, then 0x110082, then 'A'.
            ++pos;
            return InvalidBase + lead;
        }
        code = (code << 6) | (next & 0x3F);
    }
    pos += length;
    return code;
}

char32_t Fold(char32_t code) {
    if (code < 0x80) {
        return AsciiFold[code];
    }
    // Codes of invalid bytes are no characters; left as they are, different bytes stay different.
    if (code >= InvalidBase) {
        return code;
    }
    return QChar::toCaseFolded(code);
}

// UTF-8 encoding, extended to the codes of invalid bytes, which need 4 bytes too.
std::size_t EncodedLength(char32_t code) {
    // Must agree with the branches of Encode, which switches on this result, and with
    // FoldedKeyLength, which adds it up.
    if (code < 0x80) {
        return 1;
    }
    if (code < 0x800) {
        return 2;
    }
    return code < 0x10000 ? 3 : 4;
}

void Encode(char32_t code, std::string& out) {
    const auto byte = [](char32_t value) { return static_cast<char>(value); };
    switch (EncodedLength(code)) {
    case 1:
        out += byte(code);
        break;
    case 2:
        out += byte(0xC0 | (code >> 6));
        out += byte(0x80 | (code & 0x3F));
        break;
    case 3:
        out += byte(0xE0 | (code >> 12));
        out += byte(0x80 | ((code >> 6) & 0x3F));
        out += byte(0x80 | (code & 0x3F));
        break;
    default:
        // Also takes the codes of invalid bytes: 0x1100FF becomes F4 90 83 BF.
        out += byte(0xF0 | (code >> 18));
        out += byte(0x80 | ((code >> 12) & 0x3F));
        out += byte(0x80 | ((code >> 6) & 0x3F));
        out += byte(0x80 | (code & 0x3F));
        break;
    }
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Folds one name (a text without '/') code point by code point.
void AppendFoldedCodes(std::string_view name, std::string& key) {
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto c = static_cast<unsigned char>(name[pos]);
        if (c < 0x80) {
            key += static_cast<char>(AsciiFold[c]);
            ++pos;
            continue;
        }
        Encode(Fold(DecodeNext(name, pos)), key);
    }
}

bool IsWellFormed(std::string_view name) {
    std::size_t pos = 0;
    while (pos < name.size()) {
        if (DecodeNext(name, pos) >= InvalidBase) {
            return false;
        }
    }
    return true;
}

// A name that is valid UTF-8 and not pure ASCII may be spelled in more than one normalisation
// (NFC on Linux, NFD from a Mac): its key is decomposed, folded, then composed again, so that
// both spellings give one key, also where a folding and a composition meet (U+1FB3 folds as
// its decomposition does). Any other name keys as its folded bytes.
void AppendNameKey(std::string_view name, std::string& key) {
    if (IsAscii(name) || !IsWellFormed(name)) {
        AppendFoldedCodes(name, key);
        return;
    }
    const QString decomposed = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
                                   .normalized(QString::NormalizationForm_D);
    QList<uint> codes = decomposed.toUcs4();
    for (uint& code : codes) {
        code = static_cast<uint>(Fold(static_cast<char32_t>(code)));
    }
    const QByteArray composed =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(codes.constData()), codes.size())
            .normalized(QString::NormalizationForm_C)
            .toUtf8();
    key.append(composed.constData(), static_cast<std::size_t>(composed.size()));
}

} // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
    // Normalisation may change a character before the first one that differs; only texts
    // without it are compared as they are read.
    if (!IsAscii(a) || !IsAscii(b)) {
        const int c = MakeFoldedKey(a).compare(MakeFoldedKey(b));
        return (c > 0) - (c < 0);
    }
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const unsigned char fa = AsciiFold[static_cast<unsigned char>(a[i])];
        const unsigned char fb = AsciiFold[static_cast<unsigned char>(b[i])];
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
    }
    if (a.size() != b.size()) {
        return a.size() > b.size() ? 1 : -1;
    }
    return 0;
}

void AppendFoldedKey(std::string_view text, std::string& key) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            key += static_cast<char>(AsciiFold[c]);
            ++pos;
            continue;
        }
        // The rest of this name, from its beginning, gets the key of its whole spelling: the
        // ASCII part already folded byte for byte is taken back.
        const std::size_t start =
            text.rfind('/', pos) == std::string_view::npos ? 0 : text.rfind('/', pos) + 1;
        const std::size_t end = std::min(text.find('/', pos), text.size());
        key.resize(key.size() - (pos - start));
        AppendNameKey(text.substr(start, end - start), key);
        pos = end;
    }
}

std::string MakeFoldedKey(std::string_view text) {
    std::string key;
    // Only an estimate: folding can shorten or lengthen a character, and an invalid byte grows
    // from 1 byte to 4.
    key.reserve(text.size());
    AppendFoldedKey(text, key);
    return key;
}

std::size_t FoldedKeyLength(std::string_view text) {
    if (!IsAscii(text)) {
        return MakeFoldedKey(text).size();
    }
    return text.size();
}

} // namespace engine
