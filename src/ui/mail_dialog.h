#pragma once

#include <functional>

#include "notify/notice_mail.h"
#include "ui/modeless_dialog.h"

struct AppContext;
class Platform;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The mail settings dialog "mail": the addresses, the SMTP server, the nickname, the user mail
// template, the switch for error mails, and a test mail. The text fields reach the settings
// by OK and by the test; the two check boxes write theirs when clicked. Every way out hands
// back to the auto-reload dialog. Deletes itself when closed.
class MailDialog final : public ModelessDialog {
    Q_OBJECT
public:
    struct Links {
        // The test mail, learning a certificate that does not verify. `ended` is called with its
        // outcome once it is known (it may wait for the password and for the server).
        std::function<void(MailEnded ended)> send_notice_mail;
        std::function<void()> back_to_reload_dialog;
        std::function<void()> open_extended_settings;  // 詳細...: the extended settings' mail page
    };

    // Client size: the whole 10455 x 7425 twips of the layout.
    static constexpr int kWidthTwips = 10455;
    static constexpr int kHeightTwips = 7425;

    MailDialog(AppContext& ctx, Platform& platform, Links links, QWidget* parent = nullptr);
    ~MailDialog() override;

protected:
    void closing_steps() override;

private:
    void build_controls();
    void build_address_rows(QWidget* frame);
    void build_server_rows(QWidget* frame);
    void build_template_rows(QWidget* frame);
    void connect_controls();
    void show_settings();
    void lend_template_field();
    void take_back_template_field();
    void copy_fields_to_settings();
    void accept_settings();
    void send_test_mail();
    void run_test_mail(bool certificate_asked);
    void test_mail_ended(bool certificate_asked, const MailOutcome& outcome);
    void template_switch_clicked(bool checked);

    AppContext& ctx_;
    Platform& platform_;
    Links links_;

    QPlainTextEdit* mail_to_ = nullptr;
    QPlainTextEdit* mail_bcc_ = nullptr;
    QLineEdit* mail_from_ = nullptr;
    QLineEdit* mail_smtp_ = nullptr;
    QLineEdit* mail_nick_ = nullptr;
    QCheckBox* mail_tempfile_on_ = nullptr;
    QLineEdit* mail_tempfile_ = nullptr;
    QCheckBox* mail_err_chk_ = nullptr;
    QPushButton* mail_clr1_ = nullptr;
    QPushButton* mail_clr2_ = nullptr;
    QPushButton* mail_clr3_ = nullptr;
    QPushButton* mail_clr4_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command3_ = nullptr;
    QPushButton* command2_ = nullptr;
    QPushButton* detail_ = nullptr;
};
