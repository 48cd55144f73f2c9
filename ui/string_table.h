#pragma once
// Every text the window shows, looked up by its number (see resource.h).

#include <QString>

// The text of string nID; empty for a number the table does not hold.
QString LoadString(int nID);

// String nID used as a printf format with the given arguments ("%s" takes UTF-8 text).
template <typename... Args>
QString FormatString(int nID, Args... args) {
    return QString::asprintf(LoadString(nID).toUtf8().constData(), args...);
}
