#include "ui/data_exchange.h"

#include <QComboBox>
#include <QLabel>

#include "base/lenient_number.h"

namespace {

std::int32_t ReadNumber(const QString& text) {
    return ReadLeadingNumber(text.toStdString());
}

}  // namespace

void DDX_Text(bool bSave, QLabel* pLabel, QString& value) {
    if (bSave) {
        value = pLabel->text();
    } else {
        pLabel->setText(value);
    }
}

void DDX_CBString(bool bSave, QComboBox* pBox, QString& value) {
    if (bSave) {
        value = pBox->currentText();
        return;
    }
    const int index = pBox->findText(value, Qt::MatchExactly);
    if (index >= 0) {
        pBox->setCurrentIndex(index);
    } else if (pBox->isEditable()) {
        pBox->setEditText(value);
    }
}

void DDX_CBSpeed(bool bSave, QComboBox* pBox, QString& value) {
    if (bSave) {
        DDX_CBString(bSave, pBox, value);
        return;
    }
    const std::int32_t speed = ReadNumber(value);
    int index = 0;
    while (index < pBox->count() - 1 && ReadNumber(pBox->itemText(index)) < speed) {
        ++index;
    }
    pBox->setCurrentIndex(index);
}
