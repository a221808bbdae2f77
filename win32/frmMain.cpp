/*
 * Implements the main window with the Win32 API. The constructor registers the window class once
 * and creates the window with `this` as the creation parameter, so that windowProcedure can store
 * the pointer and route every later message to onMessage. It then creates the controls and lays
 * them out at the window's DPI. A click on the button goes through command1ClickAction, which
 * picks one of four actions. The close box, unload and session end all ask Form_QueryUnload, which
 * refuses while Http1 is busy. The RegistrationForm overrides at the end let the sending code read
 * and write the form's texts.
 */
#include "win32/frmMain.h"

#include "registration/FormRules.h"
#include "registration/SendRegistration.h"
#include "registration/UserTexts.h"
#include "win32/ControlIds.h"
#include "win32/ResourceIds.h"
#include "win32/WideText.h"
#include "win32/WindowLayout.h"

#include <exception>
#include <stdexcept>

namespace {

// There is no thick frame and no maximize box, so only the layout sets the size. The same
// constants are passed to AdjustWindowRectExForDpi, so they must match what CreateWindowExW
// receives.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD WindowExStyle = WS_EX_CONTROLPARENT;

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

// The icon is loaded square at the system's metric for `sizeMetric`, so the large icon and the
// small icon each come at their own size.
HICON programIcon(int sizeMetric)
{
    const int size = GetSystemMetrics(sizeMetric);
    return static_cast<HICON>(LoadImageW(instance(), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, size, size, 0));
}

void registerWindowClass(WNDPROC procedure)
{
    // A function-local static registers the class at most once per process, with the procedure of
    // the first call. A failed registration caches zero, so every later construction throws as
    // well.
    static const ATOM registered = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = instance();
        windowClass.hIcon = programIcon(SM_CXICON);
        windowClass.hIconSm = programIcon(SM_CXSMICON);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A system colour index plus one is the form the class brush takes, because zero means no
        // brush.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = FRMMAIN_CLASS;
        return RegisterClassExW(&windowClass);
    }();
    if (registered == 0)
        throw std::runtime_error("the window class could not be registered");
}

// Controls are created at zero size and positioned later by applyLayout. The control ID travels in
// the HMENU argument, and GetDlgItem relies on it to find the status name label again.
HWND createControl(HWND parent, ControlId id, const wchar_t* kind, std::u16string_view text, DWORD style,
                   DWORD exStyle = 0)
{
    const HWND control = CreateWindowExW(exStyle, kind, toWide(text).c_str(), WS_CHILD | style, 0, 0, 0, 0, parent,
                                         reinterpret_cast<HMENU>(INT_PTR(id)), instance(), nullptr);
    if (control == nullptr)
        throw std::runtime_error("a control could not be created");
    return control;
}

void place(HWND control, const RECT& where)
{
    SetWindowPos(control, nullptr, where.left, where.top, where.right - where.left, where.bottom - where.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void resize(HWND window, int width, int height)
{
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The window's size for a client area of exactly `client`: the frame as Windows computes it for `dpi`, then
// corrected by what the frame turned out to take.
void sizeClientArea(HWND window, SIZE client, int dpi)
{
    RECT outer{0, 0, client.cx, client.cy};
    AdjustWindowRectExForDpi(&outer, WindowStyle, FALSE, WindowExStyle, UINT(dpi));
    resize(window, outer.right - outer.left, outer.bottom - outer.top);
    RECT actual{};
    GetClientRect(window, &actual);
    // Example: for a 400x300 client, the adjusted outer size might be 416x339. If the real client
    // comes out at 400x298, the second resize makes the window 416x341, which gives the missing
    // two pixels.
    if (actual.right != client.cx || actual.bottom != client.cy)
        resize(window, outer.right - outer.left + client.cx - actual.right,
               outer.bottom - outer.top + client.cy - actual.bottom);
}

// After a send the cursor is shown again for what it stands over, without waiting for the mouse to move.
void refreshCursor(HWND window)
{
    POINT at{};
    GetCursorPos(&at);
    const HWND under = WindowFromPoint(at);
    // The cursor is only refreshed when it stands over this window or one of its children.
    if (under != window && !IsChild(window, under))
        return;
    // The hit-test code and WM_MOUSEMOVE are packed as Windows packs them on a real mouse move.
    // This lets the window's own WM_SETCURSOR handling pick the cursor again now that Http1 is no
    // longer busy.
    const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(hit, WM_MOUSEMOVE));
}

} // namespace

frmMain::frmMain(std::u16string registrationHost, std::string registrationUrl)
    : registrationHost_(std::move(registrationHost)), registrationUrl_(std::move(registrationUrl))
{
    registerWindowClass(&windowProcedure);
    // The return value is not stored. window_ is set inside windowProcedure during WM_NCCREATE,
    // which is why the check below reads the member. If creation fails after that point,
    // WM_NCDESTROY has reset window_ to null again.
    CreateWindowExW(WindowExStyle, FRMMAIN_CLASS, toWide(texts::Title).c_str(), WindowStyle, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance(), this);
    if (window_ == nullptr)
        throw std::runtime_error("the window could not be created");
    createControls();
    // The first layout uses the DPI of the monitor the window was created on.
    applyLayout(int(GetDpiForWindow(window_)));
}

// DestroyWindow runs WM_DESTROY and WM_NCDESTROY first, and these release the description and null
// window_. The font is deleted only after the controls that use it are gone.
frmMain::~frmMain()
{
    if (window_ != nullptr)
        DestroyWindow(window_);
    if (font_ != nullptr)
        DeleteObject(font_);
}

// In z-order, which is also the order Tab follows: each label just before the box it names, so that
// assistive technology reads it as the box's name ("E-post:", and for the status box a label never shown),
// and the group boxes last, so that they never cover what stands inside them. The explanation describes the
// e-mail box.
void frmMain::createControls()
{
    Label1 = createControl(window_, Label1Id, L"STATIC", texts::Explanation, WS_VISIBLE | SS_LEFT | SS_NOPREFIX);
    Label2 = createControl(window_, Label2Id, L"STATIC", texts::EmailLabel, WS_VISIBLE | SS_LEFT | SS_NOPREFIX);
    Text1 = createControl(window_, Text1Id, L"EDIT", u"", WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL,
                          WS_EX_CLIENTEDGE);
    // This label has no WS_VISIBLE and is not kept in a member. applyLayout finds it by its ID and
    // gives it Frame2's rectangle.
    createControl(window_, StatusNameId, L"STATIC", texts::StatusFrame, SS_LEFT | SS_NOPREFIX);
    // The StatusBox is built in place inside the optional, right after its name label so that it
    // follows that label in z-order.
    txtResponse.emplace(window_, txtResponseId);
    Command1 = createControl(window_, Command1Id, L"BUTTON", texts::SendCaption,
                             WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON);
    Frame1 = createControl(window_, Frame1Id, L"BUTTON", texts::EmailFrame, WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX);
    Frame2 =
        createControl(window_, Frame2Id, L"BUTTON", texts::StatusFrame, WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX);
    // The description is attached to the e-mail box. WM_DESTROY releases it while the box still
    // exists.
    emailDescription_ = std::make_unique<AccessibleDescription>(Text1, texts::Explanation);
}

void frmMain::applyLayout(int dpi)
{
    // The status box is told before its rectangle changes.
    txtResponse->beforeLayout();
    const WindowLayout layout = layoutFor(dpi);
    place(Label1, layout.Label1);
    place(Label2, layout.Label2);
    place(Text1, layout.Text1);
    place(GetDlgItem(window_, StatusNameId), layout.Frame2);
    place(txtResponse->handle(), layout.txtResponse);
    place(Command1, layout.Command1);
    place(Frame1, layout.Frame1);
    place(Frame2, layout.Frame2);

    // The new font is created and sent to every child, with a redraw, before the old one is
    // deleted, so no control is left pointing at a deleted font.
    const HFONT font = CreateFontIndirectW(&layout.font);
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (font_ != nullptr)
        DeleteObject(font_);
    font_ = font;

    // The client area is sized last, to the size the layout computed for this DPI.
    sizeClientArea(window_, layout.client, dpi);
}

void frmMain::Form_Load()
{
    RECT outer{};
    GetWindowRect(window_, &outer);
    // Centring uses the whole primary screen and the outer window size, frame included.
    const Position centre = centredPosition(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                            outer.right - outer.left, outer.bottom - outer.top);
    SetWindowPos(window_, nullptr, centre.left, centre.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    setWindowText(Text1, u"");
    ShowWindow(window_, SW_SHOWDEFAULT);
    SetFocus(Text1);
}

void frmMain::Command1_Click()
{
    // Whether a request is running, the button's caption and the e-mail text together decide the
    // action. This method only carries it out.
    switch (command1ClickAction(Http1.busy(), windowText(Command1), emailText())) {
    case ClickAction::Nothing:
        break;
    case ClickAction::Unload:
        unload(FromCode);
        break;
    case ClickAction::AskForEmail:
        askForEmailAddress();
        break;
    case ClickAction::Send:
        SendRegistration();
        break;
    }
}

void frmMain::askForEmailAddress()
{
    MessageBoxW(window_, toWide(texts::EmailMissing).c_str(), toWide(texts::Title).c_str(), MB_OK | MB_ICONEXCLAMATION);
    SetFocus(Text1);
}

void frmMain::SendRegistration()
{
    // The leading :: calls the free function, not this member of the same name. The wait cursor is
    // set at once. While Http1 is busy, WM_SETCURSOR keeps it, and refreshCursor then brings back
    // the normal cursor without waiting for the mouse to move.
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ::SendRegistration(*this, Http1, registrationHost_, registrationUrl_);
    refreshCursor(window_);
}

bool frmMain::unload(UnloadMode mode)
{
    int Cancel = 0;
    // A nonzero Cancel keeps the window open, and the method returns false.
    Form_QueryUnload(Cancel, mode);
    if (Cancel != 0)
        return false;
    DestroyWindow(window_);
    return true;
}

void frmMain::Form_QueryUnload(int& Cancel, int /*UnloadMode*/)
{
    // The unload mode is ignored, so every way of closing is refused while a request is in
    // progress.
    if (Http1.busy())
        Cancel = 1;
}

void frmMain::moveFocus(WPARAM wParam, LPARAM lParam)
{
    // For WM_NEXTDLGCTL, a nonzero low word of lParam means wParam is the control to focus.
    // Otherwise a nonzero wParam means the previous tab stop and zero means the next.
    if (LOWORD(lParam) != 0)
        SetFocus(reinterpret_cast<HWND>(wParam));
    else
        SetFocus(GetNextDlgTabItem(window_, GetFocus(), wParam != 0));
}

LRESULT frmMain::onMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Only clicks on the send button are handled. Other notifications, such as those from the
        // edit box, are swallowed with 0.
        if (LOWORD(wParam) == Command1Id && HIWORD(wParam) == BN_CLICKED)
            Command1_Click();
        return 0;
    case DM_GETDEFID: // Enter presses the send button
        return MAKELRESULT(Command1Id, DC_HASDEFID);
    case WM_NEXTDLGCTL: // Tab in the status box
        moveFocus(wParam, lParam);
        return 0;
    case WM_ACTIVATE:
        // Focus is remembered on deactivation and restored on activation unless the window is
        // minimized (high word nonzero). If the remembered window is not a child, focus falls back
        // to the e-mail box. Returning 0 keeps DefWindowProc from moving focus itself.
        if (LOWORD(wParam) == WA_INACTIVE)
            focusWhenInactive_ = GetFocus();
        else if (HIWORD(wParam) == 0)
            SetFocus(IsChild(window_, focusWhenInactive_) ? focusWhenInactive_ : Text1);
        return 0;
    case WM_SETCURSOR:
        if (Http1.busy()) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            // TRUE stops the message here, so the wait cursor is not replaced.
            return TRUE;
        }
        break;
    case StatusBox::TurnMessage:
        txtResponse->onTurn();
        return 0;
    case WM_CLOSE: // the close box, Alt+F4 and the system menu
        unload(FromControlMenu);
        return 0;
    case WM_QUERYENDSESSION: {
        int Cancel = 0;
        Form_QueryUnload(Cancel, FromSessionEnd);
        // TRUE lets the session end. While a request is running the answer is FALSE.
        return Cancel == 0;
    }
    case WM_DPICHANGED: {
        // The high word of wParam is the new Y DPI. Only the position of the suggested rectangle
        // is used, because applyLayout has already sized the window for that DPI.
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        applyLayout(HIWORD(wParam));
        SetWindowPos(window_, nullptr, suggested.left, suggested.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DESTROY:
        emailDescription_.reset();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK frmMain::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* created = static_cast<frmMain*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    // Messages that arrive before WM_NCCREATE find no pointer and get default handling.
    auto* form = reinterpret_cast<frmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The pointer is cleared so that no later message reaches the form, and window_ is nulled
        // so that the destructor does not destroy the window a second time.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        form->window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // A failure must not unwind through Windows' own frames: one the window does not handle ends the program
    // here, with the platform's report.
    try {
        return form->onMessage(message, wParam, lParam);
    } catch (...) {
        std::terminate();
    }
}

// These overrides are how ::SendRegistration reads the e-mail and status texts and changes the
// status text and the button caption.
std::u16string frmMain::emailText() const { return windowText(Text1); }
std::u16string frmMain::statusText() const { return txtResponse->text(); }
void frmMain::setStatusText(std::u16string_view text) { txtResponse->setText(text); }

void frmMain::setSendCaption(std::u16string_view caption) { setWindowText(Command1, caption); }
