#pragma once
// The port box: an editable combo box whose own finishing of an edit chooses no entry. Qt's
// combo box picks the entry that matches the typed text when Return is pressed and again when
// it loses the focus, and reports that as a choice from the list; the window decides itself
// what Enter (nothing) and leaving the box (take the text once) do.

#include <QComboBox>

class CPortBox : public QComboBox {
    Q_OBJECT
public:
    explicit CPortBox(QWidget* pParent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};
