#pragma once
// How many columns of a terminal a UTF-8 text takes: most characters one, East Asian wide ones
// and emoji two, combining marks and zero-width characters none.

#include <cstddef>
#include <string>

std::size_t TerminalColumns(const std::string& text);

// The text's first characters, as many as fill at most `columns` columns.
std::string CutToColumns(const std::string& text, std::size_t columns);
