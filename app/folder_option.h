#pragma once
// The window program's one named option, `--dir DIR` or `--dir=DIR`: the folder to serve. It is
// taken out of the arguments before the numbers are read, so that a folder's leading '/' is not
// mistaken for a flag mark; every other argument is left as it stands, in its order.

#include <string>
#include <vector>

// The arguments without the folder option (the program's name stays first). A later option wins;
// `--dir` with nothing after it is dropped and leaves *pFolder as it was.
std::vector<const char*> TakeFolderOption(int argc, const char* const* argv, std::string* pFolder);
