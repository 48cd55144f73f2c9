#pragma once
// Names from the line and from the file system are shown in a terminal, the journal and the
// window. A byte that is no printable character there (a control character that would move the
// cursor, clear the screen, set the title or start a new log line, or a byte that is not UTF-8)
// is shown as an escape of its value instead, "\x1b"; printable text beyond ASCII stays as it is.

#include <string>
#include <string_view>

// The UTF-8 text with every byte of a C0 control (0x00 to 0x1F), of DEL (0x7F), of a C1 control
// (U+0080 to U+009F) and of anything that is not well-formed UTF-8 written as "\xNN".
std::string PrintableText(std::string_view text);
