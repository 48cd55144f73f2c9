/*
 * Orders, matches and completes directory entry names, and marks the hidden ones used by receives.
 * Matching folds only ASCII letters, so other bytes must be identical. The functions work on lists
 * passed in and touch no file system; UniqueCompletion asks its callback whether an entry is a
 * regular file.
 */
#include "platform/entry_names.h"

#include <algorithm>
#include <string_view>

namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(char x, char y) {
    return LowerAscii(x) == LowerAscii(y);
}

constexpr std::string_view kReceivingPrefix = ".orvendel-receiving-";

bool IsDotEntry(const std::string& name) {
    return name == "." || name == "..";
}

// True when the name is longer than the prefix and begins with it, ignoring case.
bool BeginsLongerName(const std::string& name, const std::string& prefix) {
    return name.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), name.begin(), SameIgnoringCase);
}

}  // namespace

bool ListsBefore(const std::string& a, const std::string& b) {
    if (IsDotEntry(a) || IsDotEntry(b)) {
        if (IsDotEntry(a) && IsDotEntry(b)) {
            // The shorter name is ".", so it precedes "..". Equal names give false, as a sort's
            // ordering requires.
            return a.size() < b.size();
        }
        return IsDotEntry(a);
    }
    // Comparing as unsigned puts bytes above 7F after ASCII whether or not char is signed.
    const auto lowerLess = [](char x, char y) {
        return static_cast<unsigned char>(LowerAscii(x)) <
               static_cast<unsigned char>(LowerAscii(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), lowerLess)) {
        return true;
    }
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), lowerLess)) {
        return false;
    }
    // Reached only when the names differ at most in case: "README" comes before "readme".
    return a < b;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameIgnoringCase);
}

std::string FirstEntryMatching(const std::vector<std::string>& entries, const std::string& name) {
    const auto match = std::find_if(entries.begin(), entries.end(), [&](const std::string& entry) {
        return EqualsIgnoringCase(entry, name);
    });
    return match != entries.end() ? *match : std::string();
}

bool AnyEntryMatches(const std::vector<std::string>& entries, const std::string& name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return EqualsIgnoringCase(entry, name); });
}

std::string UniqueCompletion(const std::vector<std::string>& entries, const std::string& prefix,
                             const std::function<bool(const std::string&)>& isRegularFile) {
    std::string completed;
    int candidates = 0;
    for (const std::string& entry : entries) {
        // A whole match cancels completion even after candidates were found, so the loop must
        // visit the full list: "disk" with entries "disk2.img" and "DISK" gives an empty result.
        if (EqualsIgnoringCase(entry, prefix)) {
            return {};
        }
        if (BeginsLongerName(entry, prefix) && isRegularFile(entry)) {
            completed = entry;
            ++candidates;
        }
    }
    return candidates == 1 ? completed : std::string();
}

std::string ReceivingName(const std::string& name) {
    return std::string(kReceivingPrefix) + name;
}

// The bare prefix does not count; at least one character must follow it.
bool IsReceivingName(const std::string& name) {
    return BeginsLongerName(name, std::string(kReceivingPrefix));
}

std::vector<std::string> WithoutReceivingNames(std::vector<std::string> entries) {
    std::erase_if(entries, IsReceivingName);
    return entries;
}
