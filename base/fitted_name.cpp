#include "base/fitted_name.h"

#include <algorithm>
#include <vector>

#include "base/string_table.h"

namespace {

// The longest ending that counts as an extension, dot included (".dsk", ".po", ".woz").
constexpr std::size_t kLongestExtension = 6;
// Stands for the name while a string is formatted; no string of the table holds it.
constexpr char kNameMark = '\x1F';

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where each character of the UTF-8 text begins, and its end as the last entry.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsContinuationByte(text[i])) {
            starts.push_back(i);
        }
    }
    starts.push_back(text.size());
    return starts;
}

// The characters of the extension, its dot included; 0 for a name without one.
std::size_t ExtensionLength(const std::vector<std::size_t>& starts, const std::string& name) {
    const std::size_t characters = starts.size() - 1;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return 0;
    }
    const auto dotIndex = static_cast<std::size_t>(
        std::lower_bound(starts.begin(), starts.end(), dot) - starts.begin());
    const std::size_t length = characters - dotIndex;
    return length <= kLongestExtension ? length : 0;
}

}  // namespace

std::string ShortenNameMiddle(const std::string& name, std::size_t keep) {
    const std::vector<std::size_t> starts = CharacterStarts(name);
    const std::size_t characters = starts.size() - 1;
    if (keep >= characters) {
        return name;
    }
    // The end gets half, or the extension when that is more, and the beginning at least one.
    std::size_t tail = std::max(keep / 2, ExtensionLength(starts, name));
    tail = keep == 0 ? 0 : std::min(tail, keep - 1);
    const std::size_t head = keep - tail;
    return name.substr(0, starts[head]) + kEllipsis + name.substr(starts[characters - tail]);
}

// The room's answer grows with the characters kept, so a binary search finds the most that fit;
// the answer is always a length the room has said yes to, or the shortest form.
std::string FitName(const NamedText& text, const TextRoom& room) {
    const auto withName = [&text](const std::string& name) {
        return text.before + name + text.after;
    };
    const std::string whole = text.Whole();
    if (room.Fits(whole)) {
        return whole;
    }
    std::size_t fitting = 0;                                      // kept characters known to fit
    std::size_t tooMany = CharacterStarts(text.name).size() - 1;  // known not to fit
    while (tooMany - fitting > 1) {
        const std::size_t keep = fitting + (tooMany - fitting) / 2;
        if (room.Fits(withName(ShortenNameMiddle(text.name, keep)))) {
            fitting = keep;
        } else {
            tooMany = keep;
        }
    }
    return withName(ShortenNameMiddle(text.name, fitting));
}

NamedText NamedString(int nID, const std::string& name) {
    const std::string marked = FormatString(nID, std::string(1, kNameMark).c_str());
    const std::size_t mark = marked.find(kNameMark);
    if (mark == std::string::npos) {
        return {marked, {}, {}};
    }
    return {marked.substr(0, mark), name, marked.substr(mark + 1)};
}

NamedText SplitAfterName(const std::string& text, const std::string& name) {
    if (name.empty() || text.compare(0, name.size(), name) != 0) {
        return {text, {}, {}};
    }
    return {{}, name, text.substr(name.size())};
}
