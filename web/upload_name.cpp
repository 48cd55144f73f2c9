/*
 * Checks the name and size of an upload before it may become an image. Both checks return the
 * words of the first rule that is broken, and empty text lets the upload pass. Neither looks at
 * the folder, so whether a name is already taken is not decided here.
 */
#include "web/upload_name.h"

#include <algorithm>

#include "base/protocol.h"

namespace {

// As a receive from the line refuses them.
bool HasControlCharacter(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        // Unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char and count as
        // below 0x20.
        const auto code = static_cast<unsigned char>(c);
        return code < 0x20 || code == 0x7F;
    });
}

}  // namespace

std::string UploadNameRefusal(const std::string& name) {
    if (name.empty()) {
        return "the name is empty";
    }
    if (name.size() > kLongestName) {
        return "the name is longer than 255 bytes";
    }
    if (HasControlCharacter(name)) {
        return "the name holds a control character";
    }
    if (name.find_first_of("/\\") != std::string::npos) {
        return "a name cannot hold / or \\: it names a file of the folder alone";
    }
    // "." and "..", and the hidden names that receives write under.
    if (name.front() == '.') {
        return "a name cannot begin with a dot";
    }
    return {};
}

std::string UploadSizeRefusal(std::size_t bytes) {
    if (bytes == static_cast<std::size_t>(protocol::kImageBytes)) {
        return {};
    }
    return "an image is 143360 bytes; this file has " + std::to_string(bytes);
}
