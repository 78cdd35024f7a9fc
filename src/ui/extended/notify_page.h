#pragma once

#include "ui/extended/extended_page.h"

class QButtonGroup;
class QCheckBox;
class QRadioButton;

// 通知: how a changed address is told (NotifyExtras): the notice window, a desktop
// notification, or both, and whether a failed acquisition is told on the desktop too.
class NotifyPage final : public ExtendedPage {
    Q_OBJECT
public:
    explicit NotifyPage(QWidget* parent = nullptr);

    QString title() const override { return QStringLiteral("通知"); }
    void load(const ExtendedSettings& settings) override;
    void store(ExtendedSettings& settings) const override;

private:
    QButtonGroup* method_;
    QRadioButton* window_;
    QRadioButton* desktop_;
    QRadioButton* both_;
    QCheckBox* failures_;
};
