#pragma once

#include "registration/RegistrationForm.h"
#include "win32/AccessibleDescription.h"
#include "win32/StatusBox.h"
#include "win32/WinHttpExchange.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

// The program's only window: the e-mail box, the status box and the two-state send button ("Skicka!" sends,
// "Ok" closes). It refuses to close, however it is asked to, while a request is in progress.
class frmMain : private RegistrationForm {
public:
    frmMain(std::u16string registrationHost, std::string registrationUrl);
    ~frmMain();
    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;

    // Centres the window on the screen, empties the e-mail box and shows the window.
    void Form_Load();

    WinHttpExchange Http1;

private:
    enum UnloadMode { FromControlMenu = 0, FromCode = 1, FromSessionEnd = 2 };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    void applyLayout(int dpi);
    void moveFocus(WPARAM wParam, LPARAM lParam);

    void Command1_Click();
    void Form_QueryUnload(int& Cancel, int UnloadMode);
    bool unload(UnloadMode mode);
    void SendRegistration();
    void askForEmailAddress();

    std::u16string emailText() const override;
    std::u16string statusText() const override;
    void setStatusText(std::u16string_view text) override;
    void setSendCaption(std::u16string_view caption) override;

    std::u16string registrationHost_;
    std::string registrationUrl_;
    HWND window_ = nullptr;
    HWND Frame1 = nullptr;
    HWND Frame2 = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND Text1 = nullptr;
    std::optional<StatusBox> txtResponse;
    HWND Command1 = nullptr;
    HFONT font_ = nullptr;
    std::unique_ptr<AccessibleDescription> emailDescription_;
    HWND focusWhenInactive_ = nullptr;
};
