/*
 * Subclasses an edit box and marks it touched for each message it gets outside an OwnWork scope,
 * unless the message only reads or draws it. The owner reads and clears the mark with
 * touchedSinceAsked.
 */
#include "win32/EditWatch.h"

#include <commctrl.h>

namespace {

constexpr UINT_PTR SubclassId = 1;

// Messages that read from the box or draw it, and cannot change its text.
bool onlyReads(UINT message)
{
    switch (message) {
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_GETFONT:
    case WM_GETOBJECT:
    case WM_GETDLGCODE:
    case WM_NCHITTEST:
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_PAINT:
    case WM_NCPAINT:
    case WM_ERASEBKGND:
    case EM_GETSEL:
    case EM_GETLINE:
    case EM_GETLINECOUNT:
    case EM_LINELENGTH:
    case EM_LINEINDEX:
    case EM_LINEFROMCHAR:
    case EM_GETFIRSTVISIBLELINE:
    case EM_POSFROMCHAR:
    case EM_CHARFROMPOS:
        return true;
    default:
        return false;
    }
}

} // namespace

EditWatch::EditWatch(HWND box) : box_(box)
{
    SetWindowSubclass(box_, &subclassProcedure, SubclassId, reinterpret_cast<DWORD_PTR>(this));
}

EditWatch::~EditWatch()
{
    if (box_ != nullptr)
        RemoveWindowSubclass(box_, &subclassProcedure, SubclassId);
}

bool EditWatch::touchedSinceAsked()
{
    // Reading clears the mark, so two calls with no message between them give true, then false.
    const bool touched = touched_;
    touched_ = false;
    return touched;
}

LRESULT CALLBACK EditWatch::subclassProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                              DWORD_PTR self) noexcept
{
    auto* watch = reinterpret_cast<EditWatch*>(self);
    if (!watch->ownWork_ && !onlyReads(message))
        watch->touched_ = true;
    // The subclass goes with the box and box_ is cleared, so a watch that outlives its box never
    // touches the dead handle, and box() reports none.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(box, &subclassProcedure, SubclassId);
        watch->box_ = nullptr;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}
