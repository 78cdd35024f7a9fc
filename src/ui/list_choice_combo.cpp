#include "ui/list_choice_combo.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

// The combo box takes a matching text as a choice when its field reports editingFinished; this
// field keeps that report to itself.
class TypedTextField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusOutEvent(QFocusEvent* event) override {
        const QSignalBlocker quiet(this);
        QLineEdit::focusOutEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->ignore();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

}  // namespace

ListChoiceCombo::ListChoiceCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setLineEdit(new TypedTextField(this));
}
