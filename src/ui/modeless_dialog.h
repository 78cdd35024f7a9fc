#pragma once

#include <QDialog>

// A window beside the main window that exists at most once (see open_once). Escape leaves it
// like the close box; however often it is closed, its closing steps run once; closed, it
// deletes itself.
class ModelessDialog : public QDialog {
    Q_OBJECT
public:
    // From the moment closing begins; the window is deleted a little later.
    bool is_closing() const { return closing_; }

protected:
    explicit ModelessDialog(QWidget* parent = nullptr);

    // What closing does besides hiding and deleting the window.
    virtual void closing_steps() {}

    void closeEvent(QCloseEvent* event) final;
    void reject() final { close(); }

private:
    bool closing_ = false;
};
