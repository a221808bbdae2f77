#include "win32/Program.h"

#include "registration/SendRegistration.h"
#include "registration/Utf16.h"
#include "win32/MessageLoop.h"
#include "win32/frmMain.h"

#include <commctrl.h>
#include <objbase.h>

namespace {

// The thread's COM apartment, for the accessibility framework's annotations.
struct ComApartment {
    ComApartment() : entered(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment()
    {
        if (entered)
            CoUninitialize();
    }
    const bool entered;
};

} // namespace

int runProgram(std::u16string_view host, std::string_view scheme)
{
    // The manifest asks for the themed controls of common controls 6; they are there once it is loaded.
    const INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&commonControls);
    const ComApartment apartment;
    frmMain form{std::u16string(host), registrationUrl(toUtf8(host), scheme)};
    form.Form_Load();
    return runMessageLoop();
}
