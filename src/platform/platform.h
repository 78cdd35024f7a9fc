#pragma once

#include <QString>

#include <functional>

#include "platform/document_opener.h"

class QWidget;

// The desktop pieces the program uses: message boxes, the beep, the clipboard, keeping a
// window on top, the system tray's presence, opening documents and web addresses. One real
// implementation; tests use their own.
class Platform {
public:
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };

    virtual ~Platform() = default;

    // Modal message box. Line breaks inside the text are single CR characters.
    virtual Answer message_box(QWidget* parent, Icon icon, const QString& title, const QString& text,
                               Buttons buttons) = 0;
    virtual void beep() = 0;
    // Empties the clipboard, then puts the text on it.
    virtual void set_clipboard_text(const QString& text) = 0;
    virtual QString clipboard_text() const = 0;
    virtual void set_topmost(QWidget* window, bool topmost) = 0;
    virtual bool system_tray_available() const = 0;
    // A busy cursor over every window of the program until restore_cursor(). It reaches the
    // screen at once, without any pending event being handled, since the caller is about to
    // block the program.
    virtual void show_busy_cursor() = 0;
    virtual void restore_cursor() = 0;

    // What opening a document reports: a value above 32 when it opened, otherwise one of the
    // codes below. The numbers are the ones the program's error messages are keyed on.
    static constexpr int kOpenOutOfMemory = 0;
    static constexpr int kOpenFileNotFound = 2;
    static constexpr int kOpenPathNotFound = 3;
    static constexpr int kOpenNoAssociation = 31;
    static constexpr int kOpened = 42;
    // Opens a local file (an absolute path) or a web address in the program the desktop
    // associates with it, without waiting for that program. What opening reported arrives
    // through the callback: at once for a file or folder that is not there, otherwise later,
    // from the event loop.
    using OpenDone = std::function<void(int result)>;
    virtual void open_document(const QString& document, OpenDone done) = 0;
};

class DesktopPlatform final : public Platform {
public:
    Answer message_box(QWidget* parent, Icon icon, const QString& title, const QString& text,
                       Buttons buttons) override;
    void beep() override;
    void set_clipboard_text(const QString& text) override;
    QString clipboard_text() const override;
    void set_topmost(QWidget* window, bool topmost) override;
    bool system_tray_available() const override;
    void show_busy_cursor() override;
    void restore_cursor() override;
    void open_document(const QString& document, OpenDone done) override;

private:
    DocumentOpener opener_;
};
