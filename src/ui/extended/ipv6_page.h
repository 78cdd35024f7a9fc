#pragma once

#include "core/ipv6_state.h"
#include "ui/extended/extended_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// IPv6: whether the global IPv6 address is monitored beside the IPv4 one, and where it is
// read (Ipv6Extras); shows the address in use and where it came from.
class Ipv6Page final : public ExtendedPage {
    Q_OBJECT
public:
    explicit Ipv6Page(const Ipv6State& state, QWidget* parent = nullptr);

    QString title() const override { return QStringLiteral("IPv6"); }
    void load(const ExtendedSettings& settings) override;
    std::optional<QString> refusal() const override;
    void store(ExtendedSettings& settings) const override;

private:
    Ipv6Source source() const;
    void update_controls();

    QRadioButton* off_;
    QRadioButton* on_;
    QComboBox* source_;
    QLineEdit* url_;
    QLabel* in_use_;
};
