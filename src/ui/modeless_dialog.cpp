/*
 * Accepts every close but runs the closing steps only once, setting the flag first so that a close
 * from within them cannot repeat them.
 */
#include "ui/modeless_dialog.h"

#include <QCloseEvent>

ModelessDialog::ModelessDialog(QWidget* parent) : QDialog(parent) { setAttribute(Qt::WA_DeleteOnClose); }

void ModelessDialog::closeEvent(QCloseEvent* event) {
    event->accept();
    if (closing_) return;
    closing_ = true;
    closing_steps();
}
