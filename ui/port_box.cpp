#include "ui/port_box.h"

#include <QKeyEvent>
#include <QSignalBlocker>

CPortBox::CPortBox(QWidget* pParent) : QComboBox(pParent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

// Return and Enter go on to the window untouched, as they would from a box without an edit field.
void CPortBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->ignore();
        return;
    }
    QComboBox::keyPressEvent(e);
}

// The edit field still finishes its edit (the matching entry becomes current), but no choice is
// reported: leaving the box is the window's own event.
void CPortBox::focusOutEvent(QFocusEvent* e) {
    const QSignalBlocker noChoice(this);
    QComboBox::focusOutEvent(e);
}
