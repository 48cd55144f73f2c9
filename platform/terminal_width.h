#pragma once
// The width of the terminal an output stream goes to.

#include <cstdio>

// Columns of the terminal behind the stream; COLUMNS from the environment, else 80, when the
// system does not say.
int TerminalWidth(std::FILE* stream);

// The columns the system reports for the terminal behind the stream; 0 when it reports none.
int SystemTerminalWidth(std::FILE* stream);
