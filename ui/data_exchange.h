#pragma once
// Moving a field between the window and a control, in either direction: a load (bSave false)
// puts the field into the control, a save (bSave true) takes the control's text into the field.

#include <QString>

class QComboBox;
class QLabel;

// A label's text.
void DDX_Text(bool bSave, QLabel* pLabel, QString& value);

// A combo box's text. Loading selects the list entry equal to value, or, when none is, puts
// value into the box's edit field.
void DDX_CBString(bool bSave, QComboBox* pBox, QString& value);

// The speed box. Saving is DDX_CBString. Loading selects the first entry whose number is at
// least value's, or the last entry when value is above them all; value itself is kept. The box
// lists every supported rate, so for a supported rate that is the very entry.
void DDX_CBSpeed(bool bSave, QComboBox* pBox, QString& value);
