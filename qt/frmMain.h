#pragma once

#include "qt/HttpControl.h"
#include "registration/RegistrationForm.h"

#include <QString>
#include <QWidget>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StatusBox;
struct WindowLayout;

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
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Why the window is asked to close: by the user (title bar, system menu) or by the program itself.
    enum UnloadMode { FromControlMenu = 0, FromCode = 1 };

    void createControls();
    // Places the controls for the window's font and style; again whenever either changes.
    void layOut();
    void place(const WindowLayout& layout);
    bool everyTextFits() const;
    void Command1_Click();
    void Form_QueryUnload(int& Cancel, int UnloadMode);
    void SendRegistration();
    void askForEmailAddress();

    std::u16string emailText() const override;
    std::u16string statusText() const override;
    void setStatusText(std::u16string_view text) override;
    void setSendCaption(std::u16string_view caption) override;

    QString registrationHost_;

    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text1 = nullptr;
    StatusBox* txtResponse = nullptr;
    QPushButton* Command1 = nullptr;
};
