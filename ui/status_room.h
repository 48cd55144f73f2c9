#pragma once
// The status line's room as the shortening of names needs it: a text fits when, wrapped at word
// boundaries in the label's font the way the label draws it, it lies wholly inside the label.

#include "base/fitted_name.h"

class QLabel;

class CStatusRoom : public TextRoom {
public:
    explicit CStatusRoom(const QLabel* label) : m_label(label) {}
    bool Fits(const std::string& text) const override;

private:
    const QLabel* m_label;
};
