#pragma once
// The string table's texts as the window's own strings.

#include <QString>

#include "base/string_table.h"

inline QString LoadQString(int nID) {
    return QString::fromStdString(LoadString(nID));
}
