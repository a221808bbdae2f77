// The program's start-up as runProgram does it (common controls, COM apartment, the window loaded), its
// window then painted and reported.
#include "bench/win32/ReportShown.h"

#include "win32/ControlIds.h"
#include "win32/frmMain.h"

#include <commctrl.h>
#include <objbase.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    const INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&commonControls);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    frmMain form{u"127.0.0.1:1", "http://127.0.0.1:1/Morkel.asp"};
    form.Form_Load();
    return reportShownAndWait(FindWindowW(FRMMAIN_CLASS, nullptr));
}
