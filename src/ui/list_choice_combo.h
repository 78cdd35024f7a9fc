#pragma once

#include <QComboBox>

// An editable combo box whose text the user may type freely. Only a choice from its list (the
// pop-up list, or the arrow keys) raises activated(); Return and leaving the field do not, even
// when the typed text matches an entry.
class ListChoiceCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ListChoiceCombo(QWidget* parent = nullptr);
};
