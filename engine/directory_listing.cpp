// The 'D' job: a listing of the working directory laid out for the remote machine's screen of
// 40 columns, three entries to a line at columns 0, 14 and 28, with a pause after each
// screenful. The screen moves to the next line by itself when its last column is filled.

#include "engine/transfer_engine.h"

namespace {

constexpr int kScreenColumns = 40;
constexpr int kTabWidth = 14;
constexpr int kLinesPerPage = 20;

}  // namespace

void CTransferEngine::SendSpaces(int count) {
    for (int k = 0; k < count; ++k) {
        WriteByte(' ');
    }
}

void CTransferEngine::ListDirectory() {
    const std::string path = m_pDirectory->FullPath();
    WriteText(protocol::kListingHeader);
    WriteText(path.c_str());
    const std::size_t headerLength = protocol::kListingHeaderLength + path.size();
    if (headerLength % kScreenColumns != 0) {
        WriteByte(protocol::kCarriageReturn);
    }
    for (int k = 0; k < kScreenColumns; ++k) {
        WriteByte('-');
    }

    const std::vector<std::string> entries = m_pDirectory->Entries();
    if (entries.empty()) {
        WriteText("NO FILES");
    } else {
        SendEntries(entries, headerLength);
    }

    WriteByte(protocol::kListingMark);
    WriteByte(protocol::kListingEnd);
    FlushOutput();
}

void CTransferEngine::SendEntries(const std::vector<std::string>& entries,
                                  std::size_t headerLength) {
    std::size_t column = 0;
    std::size_t lines = headerLength / kScreenColumns + 2;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (m_bRunning == 0) {
            return;
        }
        const std::string& name = entries[index];
        const std::size_t length = name.size();

        // A name that would pass the end of the line starts on the next one.
        if (column != 0 && column + length > kScreenColumns) {
            SendSpaces(static_cast<int>(kScreenColumns - column));
            column = 0;
            ++lines;
        }
        // Page pause: the remote machine answers 0x00 to stop, anything else to go on.
        if (lines > kLinesPerPage) {
            lines = 0;
            WriteByte(protocol::kListingMark);
            WriteByte(protocol::kListingPagePause);
            if (ReadByte() == protocol::kPageReplyStop) {
                return;
            }
        }
        lines += length / kScreenColumns;
        column += length % kScreenColumns;
        WriteText(name.c_str());
        if (index + 1 == entries.size()) {
            return;
        }

        // Tab to the next stop; a filled line needs no spaces.
        for (;;) {
            if (column == kScreenColumns) {
                column = 0;
                ++lines;
                break;
            }
            WriteByte(' ');
            ++column;
            if (column % kTabWidth == 0) {
                break;
            }
        }
    }
}
