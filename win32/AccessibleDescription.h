#pragma once

#include <windows.h>

#include <string_view>

// Gives a control a description for assistive technology (a screen reader reads it after the control's name),
// through the accessibility framework's annotations. Best effort: where the framework lacks them, the control
// simply has no description. The description goes with this object, which must go before the control does.
class AccessibleDescription {
public:
    AccessibleDescription(HWND control, std::u16string_view description);
    ~AccessibleDescription();
    AccessibleDescription(const AccessibleDescription&) = delete;
    AccessibleDescription& operator=(const AccessibleDescription&) = delete;

private:
    HWND control_;
    bool annotated_ = false;
};
