#pragma once
// How names from the line meet a directory's entries, the same on every system: the listing
// order, matching ignoring ASCII case, the completion of a name cut short, and the hidden names
// that receives write under.

#include <functional>
#include <string>
#include <vector>

// "." and ".." first, then ignoring ASCII case; names that differ only in case keep a fixed
// order by their bytes.
bool ListsBefore(const std::string& a, const std::string& b);

bool EqualsIgnoringCase(const std::string& a, const std::string& b);

// The first entry that matches the name ignoring case; empty when none does.
std::string FirstEntryMatching(const std::vector<std::string>& entries, const std::string& name);

// True when an entry matches the name ignoring case.
bool AnyEntryMatches(const std::vector<std::string>& entries, const std::string& name);

// The one entry, a regular file by `isRegularFile`, whose name is longer than the prefix and
// begins with it ignoring case; empty when an entry matches the prefix whole, or when none or
// several do.
std::string UniqueCompletion(const std::vector<std::string>& entries, const std::string& prefix,
                             const std::function<bool(const std::string&)>& isRegularFile);

// The hidden name that a receive writes the image under until it is complete; while that entry
// is there, the receive holds the name for itself. Such entries are never listed, matched,
// opened or created by a name from the line.
std::string ReceivingName(const std::string& name);

// True for a name of that form (ignoring case, as a file system that ignores case would).
bool IsReceivingName(const std::string& name);

// The entries without the hidden names of receives: what the remote machine sees.
std::vector<std::string> WithoutReceivingNames(std::vector<std::string> entries);
