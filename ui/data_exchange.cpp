/*
 * Selects combo box entries for given settings, the port by exact text and the speed by number.
 */
#include "ui/data_exchange.h"

#include <QComboBox>

#include "base/lenient_number.h"

namespace {

std::int32_t ReadNumber(const QString& text) {
    return ReadLeadingNumber(text.toStdString());
}

}  // namespace

void DDX_CBString(QComboBox* pBox, const QString& value) {
    const int index = pBox->findText(value, Qt::MatchExactly);
    // Without a match, a box that is not editable keeps its selection.
    if (index >= 0) {
        pBox->setCurrentIndex(index);
    } else if (pBox->isEditable()) {
        pBox->setEditText(value);
    }
}

void DDX_CBSpeed(QComboBox* pBox, const QString& value) {
    const std::int32_t speed = ReadNumber(value);
    int index = 0;
    // Relies on ascending entries: with 9600, 19200 and 38400, a value of 14400 selects 19200.
    while (index < pBox->count() - 1 && ReadNumber(pBox->itemText(index)) < speed) {
        ++index;
    }
    pBox->setCurrentIndex(index);
}
