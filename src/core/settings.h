#pragma once

#include <QString>

#include <cstdint>

// Every persisted setting of the program, in the order the settings files carry them.
// A value-initialised record is the program-start state: every field 0 or empty.
// defaults() gives the values the program runs with when no settings could be read.
struct Settings {
    double screen_mode = 0;        // 1 simple, 2 detailed layout
    QString copy_template;         // text of the template combo box
    QString service_name;          // text of the service combo box
    QString poll_interval;         // text of the interval field, milliseconds
    float window_top = 0;          // twips
    float window_left = 0;         // twips
    std::uint8_t always_on_top = 0;
    std::uint8_t file_output = 0;
    QString output_file;           // text of the output file field
    std::uint8_t auto_reload = 0;
    QString mail_from;
    QString mail_to;
    QString mail_smtp;
    double on_crt = 0;
    double on_mail = 0;
    double on_web = 0;
    std::uint8_t tray_mode = 0;
    double menu_alway_tray = 0;
    QString mail_nick;
    QString mail_bcc;
    std::uint8_t mail_err_chk = 0;
    std::int16_t start_delay = 0;  // seconds, 0 to 300
    double mail_tempfile_on = 0;
    double ftp_tempfile_on = 0;
    QString mail_tempfile;
    QString ftp_tempfile;
    double st_kyousei = 0;
    double st_ip_copy = 0;
    QString ftp_ip;
    QString ftp_id;
    QString ftp_pw;
    QString ftp_dir;
    QString ftp_file;
    QString ftp_nick;

    static Settings defaults();
    bool operator==(const Settings&) const = default;
};

// Run-time values shared by the acquisition, the change handling, the tray and the notice.
struct SharedState {
    QString current_ip;  // latest address; "127.0.0.1" after a failure
    QString last_ip;     // previous address
    QString last_time;   // "(MM-DD-YYYY / HH:MM:SS)" of the latest acquisition or failure
    double force_detect_pending = 0;
    std::uint8_t copy_on_start_pending = 0;

    bool operator==(const SharedState&) const = default;
};

// The failure marker that stands in current_ip (and last_ip) after a failed acquisition.
inline const QString kFailureMarker = QStringLiteral("127.0.0.1");
