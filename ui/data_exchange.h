#pragma once
// Putting the logic's port and speed into the window's combo boxes.

#include <QString>

class QComboBox;

// Selects the list entry equal to value, or, when none is, puts value into the box's edit field.
void DDX_CBString(QComboBox* pBox, const QString& value);

// The speed box: selects the first entry whose number is at least value's, or the last entry
// when value is above them all. The box lists every supported rate, so for a supported rate that
// is the very entry.
void DDX_CBSpeed(QComboBox* pBox, const QString& value);
