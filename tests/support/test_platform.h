#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/platform.h"

// A platform that records what the program asked of the desktop and answers message boxes
// with answers preset by the test (Ok or Yes when none is left).
class TestPlatform final : public Platform {
public:
    struct Box {
        Icon icon;
        QString title;
        QString text;
        Buttons buttons;
    };

    Answer message_box(QWidget*, Icon icon, const QString& title, const QString& text,
                       Buttons buttons) override {
        boxes.append({icon, title, text, buttons});
        if (!next_answers.isEmpty()) return next_answers.takeFirst();
        return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    }
    void beep() override { ++beeps; }
    void set_clipboard_text(const QString& text) override {
        clipboard = text;
        clipboard_writes.append(text);
    }
    QString clipboard_text() const override { return clipboard; }
    void set_topmost(QWidget*, bool on) override { topmost_calls.append(on); topmost = on; }
    bool system_tray_available() const override { return tray_available; }
    void show_busy_cursor() override {
        ++busy_cursor_depth;
        ++busy_cursors_shown;
    }
    void restore_cursor() override { --busy_cursor_depth; }
    void open_document(const QString& document, OpenDone done) override {
        opened_documents.append(document);
        if (use_desktop_opener)
            desktop_opener.open(document, [this, done](int result) {
                desktop_results.append(result);
                done(result);
            });
        else
            done(open_result);
    }

    QList<Box> boxes;
    QList<Answer> next_answers;
    int beeps = 0;
    QString clipboard;
    QStringList clipboard_writes;
    QList<bool> topmost_calls;
    bool topmost = false;
    bool tray_available = true;
    int busy_cursor_depth = 0;  // shown and not yet restored
    int busy_cursors_shown = 0;
    QStringList opened_documents;
    int open_result = kOpened;
    // Documents go to the desktop's opener program (a stand-in on the PATH) instead of
    // being answered with open_result.
    bool use_desktop_opener = false;
    DocumentOpener desktop_opener;
    QList<int> desktop_results;  // what the desktop's opener reported, in order
};
