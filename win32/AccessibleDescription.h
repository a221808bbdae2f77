#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Gives a control a description for assistive technology (a screen reader reads it after the control's name),
// through the accessibility framework's annotations. The annotation is made when assistive technology first
// asks the control for its accessible object (WM_GETOBJECT, which the control is subclassed to see), before
// the control answers, so that a run without assistive technology never loads the framework. Best effort:
// where the framework lacks annotations, the control simply has no description. The thread's COM apartment
// must be entered; the description goes with this object, which must go before the control does.
class AccessibleDescription {
public:
    AccessibleDescription(HWND control, std::u16string_view description);
    ~AccessibleDescription();
    AccessibleDescription(const AccessibleDescription&) = delete;
    AccessibleDescription& operator=(const AccessibleDescription&) = delete;

private:
    static LRESULT CALLBACK subclassProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                              DWORD_PTR self);
    void annotate();

    HWND control_;
    std::wstring description_;
    bool asked_ = false;
    bool annotated_ = false;
};
