#pragma once

#include <QProxyStyle>

// The style of every window: the desktop's own, but for the icons of the menu bar's overflow
// button, which the bar asks for as it is made. The style would read them with their image
// format left to be guessed, and guessing loads every image format plugin of the system, for a
// button the narrow menu bar never shows. These are drawn instead.
class ProgramStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
