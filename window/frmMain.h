#pragma once

#include "registration/HttpControl.h"
#include "registration/SendRegistration.h"

#include <QString>
#include <QWidget>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatusBox;

// The program's only window: the e-mail box, the status box and the two-state send button
// ("Skicka!" sends, "Ok" closes). It refuses to close while a request is in progress.
class frmMain : public QWidget, private RegistrationForm {
    Q_OBJECT

public:
    explicit frmMain(QString registrationHost = QStringLiteral(REGISTRATION_HOST), QWidget* parent = nullptr);

    // Centres the window on the screen, empties the e-mail box and shows the window.
    void Form_Load();

    HttpControl Http1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum UnloadMode { FromControlMenu = 0, FromCode = 1 };

    void createControls();
    void Command1_Click();
    void Form_QueryUnload(int& Cancel, int UnloadMode);
    void SendRegistration();
    void askForEmailAddress();

    QString emailText() const override;
    QString statusText() const override;
    void setStatusText(const QString& text) override;
    void setSendCaption(const QString& caption) override;

    QString registrationHost_;
    int unloadMode_ = FromControlMenu;
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text1 = nullptr;
    StatusBox* txtResponse = nullptr;
    QPushButton* Command1 = nullptr;
};
