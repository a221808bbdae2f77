#include "tests/win32/support/WindowInThisProcess.h"

#include <oleacc.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring accessibleName(HWND control)
{
    IAccessible* accessible = nullptr;
    if (AccessibleObjectFromWindow(control, DWORD(OBJID_CLIENT), IID_IAccessible,
                                   reinterpret_cast<void**>(&accessible)) != S_OK)
        return L"(no accessible object)";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text = accessible->get_accName(self, &name) == S_OK && name ? name : L"(no name)";
    SysFreeString(name);
    accessible->Release();
    return text;
}

// Assistive technology takes a box's name from the label before it; the status box has one that is never
// shown. (Only the names can be checked here: Wine's accessibility framework takes no annotations, so the
// e-mail box's description is not.)
TEST(Accessibility, TheBoxesAreNamedByTheirLabels)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        const WindowInThisProcess form;
        ASSERT_NE(form.window(), nullptr);
        EXPECT_EQ(accessibleName(form.control(Text1Id)), L"E-post:");
        EXPECT_EQ(accessibleName(form.control(txtResponseId)), L"Status");
        EXPECT_FALSE(IsWindowVisible(form.control(StatusNameId)));
    }
    CoUninitialize();
}

} // namespace
