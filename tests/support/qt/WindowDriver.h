#pragma once

#include "qt/frmMain.h"
#include "registration/HttpExchange.h"

#include <QString>

#include <chrono>
#include <functional>

class LoopbackServer;
class QLineEdit;
class QMessageBox;
class QPushButton;

// The program's window in a test, worked the way a user works it: made for a registration host, loaded (shown,
// centred and active), an address typed into the e-mail box, the send button clicked, the status box and the
// button's caption read. A click returns once what it started has ended, the exchange included.
class WindowDriver {
public:
    explicit WindowDriver(const QString& registrationHost, std::chrono::milliseconds timeout = http::Timeout);

    frmMain& form() { return form_; }
    template <typename Control>
    Control* control(const char* objectName) const
    {
        return form_.findChild<Control*>(QLatin1String(objectName));
    }
    QLineEdit* email() const;
    QPushButton* button() const;

    void type(const QString& address);
    void click();
    // Types the address and clicks.
    void send(const QString& address);
    // Sends, and runs `meanwhile` from the event loop once `server` has the request, while it is in progress.
    void sendWhileRequestRuns(const QString& address, const LoopbackServer& server, std::function<void()> meanwhile);
    // Sends, and hands the message box the click opens to `answer`, which must close it; nullptr when none
    // opened.
    void sendAnsweringMessageBox(const QString& address, std::function<void(QMessageBox*)> answer);

    QString status() const;
    QString caption() const;

private:
    frmMain form_;
};
