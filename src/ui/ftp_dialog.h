#pragma once

#include <QString>

#include <functional>

#include "notify/web_upload.h"
#include "ui/modeless_dialog.h"

struct AppContext;
struct UploadResult;
class Platform;
class QCheckBox;
class QLineEdit;
class QPushButton;

// The dialog "ftp": the FTP upload settings and the test upload. Text fields go into the
// settings on OK and on the test; the template check box writes its setting at once. Every
// way out of it brings the auto-reload dialog back. While it is open it shows a user
// template that the upload had to switch off.
class FtpDialog final : public ModelessDialog {
    Q_OBJECT
public:
    // Returns what went wrong, empty when the upload was started; calls its argument, if it
    // has one, once the upload has ended.
    using Upload = std::function<QString(const UploadFinished&)>;
    // Trusts an SSH server's key (a known_hosts line); empty on success, else what failed.
    using TrustHostKey = std::function<QString(const QString&)>;

    // Client size: the whole 7530 x 7425 twips of the layout.
    static constexpr int kWidthTwips = 7530;
    static constexpr int kHeightTwips = 7425;

    FtpDialog(AppContext& ctx, Platform& platform, Upload upload, std::function<void()> show_reload_sel,
              QWidget* parent = nullptr);
    ~FtpDialog() override;

    // 詳細...: the extended settings' upload page.
    void set_open_extended_settings(std::function<void()> open) { open_extended_settings_ = std::move(open); }
    // In place of the data folder's known_hosts, for tests.
    void set_trust_host_key(TrustHostKey trust) { trust_host_key_ = std::move(trust); }

protected:
    void closing_steps() override;

private:
    void build_controls();
    void build_banner();
    void build_server_rows(QWidget* box);
    void build_login_rows(QWidget* box);
    void build_template_rows(QWidget* box);
    void connect_controls();
    void load_settings();
    void store_fields();
    void template_switch_toggled(bool checked);
    void run_test_upload();
    void start_test_upload(bool key_asked);
    void test_upload_ended(const UploadResult& result, bool key_asked);
    void return_hooks();

    AppContext& ctx_;
    Platform& platform_;
    Upload upload_;
    TrustHostKey trust_host_key_;
    std::function<void()> show_reload_sel_;

    QLineEdit* ftp_ip_ = nullptr;
    QLineEdit* ftp_dir_ = nullptr;
    QLineEdit* ftp_file_ = nullptr;
    QLineEdit* ftp_id_ = nullptr;
    QLineEdit* ftp_pw_ = nullptr;
    QLineEdit* ftp_nick_ = nullptr;
    QCheckBox* ftp_tempfile_on_ = nullptr;
    QLineEdit* ftp_tempfile_ = nullptr;
    QPushButton* command2_ = nullptr;
    QPushButton* command5_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command3_ = nullptr;
    QPushButton* command4_ = nullptr;
    QPushButton* detail_ = nullptr;
    std::function<void()> open_extended_settings_;
};
