/*
 * Measures against the label's contents rectangle; a single word wider than that fails, since
 * wrapping cannot split it.
 */
#include "ui/status_room.h"

#include <QFontMetrics>
#include <QLabel>

bool CStatusRoom::Fits(const std::string& text) const {
    const QRect room = m_label->contentsRect();
    const QRect needed = m_label->fontMetrics().boundingRect(
        room, Qt::TextWordWrap | m_label->alignment(), QString::fromStdString(text));
    return room.contains(needed);
}
