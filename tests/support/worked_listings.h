/*
 * Holds complete listings as test data, each pairing a folder's entries with the byte stream and
 * the screen lines they must give. A small builder strings the streams together from text,
 * repeated bytes and single bytes, so that the padding can be read off the source.
 */
#pragma once
// The worked listings: a folder's path and entries, the stream the program sends for them,
// byte for byte, and the screen it makes on the remote machine. The engine's listing and the
// emulator's reading of it are both held to them.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct WorkedListing {
    // Names the test case by way of NameFrom, so two listings must not share it.
    const char* what;
    std::string path;
    std::vector<std::string> entries;
    std::vector<std::uint8_t> stream;
    std::vector<std::string> screen;
    // GoogleTest finds this by argument lookup and prints the short name instead of the raw
    // fields.
    friend void PrintTo(const WorkedListing& c, std::ostream* os) { *os << c.what; }
};

// Builds a stream from pieces of text and single bytes.
class StreamBuilder {
public:
    // Adds the characters without a terminating zero; the zeros that end a stream are added by
    // Repeat.
    StreamBuilder& Text(const std::string& text) {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    StreamBuilder& Repeat(std::size_t count, std::uint8_t b) {
        m_bytes.insert(m_bytes.end(), count, b);
        return *this;
    }
    StreamBuilder& Byte(std::uint8_t b) { return Repeat(1, b); }
    std::vector<std::uint8_t> Bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

inline const std::string kDashes(40, '-');
inline const std::string kThirtyFiveCharacterName = "THIRTY-FIVE-CHARACTER-NAME-OF-A.DSK";

// The screen is 40 columns wide. In the first listing "." and ".." are padded to 14 columns and
// "GAME.DSK" to 12, and 14 + 14 + 12 fills the line, so "UTIL.DSK" starts the next. In the third,
// the header is 13 + 27 = 40 characters and wraps by itself, so no 0x0D follows it; a second run
// of 12 blanks fills the line after "..", because the 35-character name would not fit in the 12
// columns left.
inline std::vector<WorkedListing> WorkedListings() {
    return {
        {"four entries in C:\\IMAGES",
         "C:\\IMAGES",
         {".", "..", "GAME.DSK", "UTIL.DSK"},
         StreamBuilder()
             .Text("DIRECTORY OF ")
             .Text("C:\\IMAGES")
             .Byte(0x0D)
             .Repeat(40, '-')
             .Text(".")
             .Repeat(13, ' ')
             .Text("..")
             .Repeat(12, ' ')
             .Text("GAME.DSK")
             .Repeat(4, ' ')
             .Text("UTIL.DSK")
             .Repeat(2, 0x00)
             .Bytes(),
         {"DIRECTORY OF C:\\IMAGES", kDashes, ".             ..            GAME.DSK    ",
          "UTIL.DSK"}},
        {"no files in D:\\",
         "D:\\",
         {},
         StreamBuilder()
             .Text("DIRECTORY OF ")
             .Text("D:\\")
             .Byte(0x0D)
             .Repeat(40, '-')
             .Text("NO FILES")
             .Repeat(2, 0x00)
             .Bytes(),
         {"DIRECTORY OF D:\\", kDashes, "NO FILES"}},
        {"a header that fills its line and a name that wraps",
         "C:\\TRANSFER\\DISK-IMAGES\\OLD",
         {".", "..", kThirtyFiveCharacterName, "B.DSK"},
         StreamBuilder()
             .Text("DIRECTORY OF ")
             .Text("C:\\TRANSFER\\DISK-IMAGES\\OLD")
             .Repeat(40, '-')
             .Text(".")
             .Repeat(13, ' ')
             .Text("..")
             .Repeat(12, ' ')
             .Repeat(12, ' ')
             .Text(kThirtyFiveCharacterName)
             .Repeat(5, ' ')
             .Text("B.DSK")
             .Repeat(2, 0x00)
             .Bytes(),
         {"DIRECTORY OF C:\\TRANSFER\\DISK-IMAGES\\OLD", kDashes,
          ".             ..                        ", kThirtyFiveCharacterName + "     ", "B.DSK"}},
    };
}
