#pragma once
// How a text that carries a file name is made to fit where it is shown: the words around the
// name always stay whole, and only the name gives up characters from its middle, as few as the
// room needs, keeping its beginning and its end with the extension. The window's status line and
// the server's progress line both use this one rule; each says through a TextRoom what fits.

#include <cstddef>
#include <string>

// A text with a file name in it: the words before the name, the name, the words after it. All
// three are UTF-8.
struct NamedText {
    std::string before;
    std::string name;
    std::string after;

    std::string Whole() const { return before + name + after; }
};

// Where a text is shown: a window's status line measures it with its font, a terminal counts
// columns.
class TextRoom {
public:
    virtual ~TextRoom() = default;
    // Whether the whole of the UTF-8 text shows.
    virtual bool Fits(const std::string& text) const = 0;
};

// The ellipsis that stands for the characters taken out of a name.
inline constexpr const char* kEllipsis = "\u2026";

// The name in `keep` characters and an ellipsis: its first and its last characters, the last
// ones holding the extension where there is room. A name of at most `keep` characters comes back
// whole. Characters are Unicode code points; a UTF-8 sequence is never cut.
std::string ShortenNameMiddle(const std::string& name, std::size_t keep);

// The text with its name shortened only as much as needed for the room to hold it. When even the
// shortest form does not fit, the shortest form: the words around the name are never cut.
std::string FitName(const NamedText& text, const TextRoom& room);

// String nID (one "%s" for the name) with the name in it.
NamedText NamedString(int nID, const std::string& name);

// A text that begins with the name (a transfer's summary): split there. A text that does not
// begin with it is all words and no name.
NamedText SplitAfterName(const std::string& text, const std::string& name);
