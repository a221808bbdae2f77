/*
 * Subclasses a control so that its first WM_GETOBJECT sets its description through the
 * accessibility framework's property services, and takes the subclass and any description it set
 * away again when the object goes. asked_ keeps this to one attempt, and annotated_ records
 * whether it took, so that the destructor clears only what was set.
 */
#include "win32/AccessibleDescription.h"

#include "win32/WideText.h"

#include <commctrl.h>
#include <initguid.h>

#include <oleacc.h>

namespace {

constexpr UINT_PTR SubclassId = 1;

// Each call creates a new services object and hands the caller its reference to release. The
// result is null when creation fails, which callers take as no description.
IAccPropServices* propertyServices()
{
    IAccPropServices* services = nullptr;
    CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                     reinterpret_cast<void**>(&services));
    return services;
}

} // namespace

AccessibleDescription::AccessibleDescription(HWND control, std::u16string_view description)
    : control_(control), description_(toWide(description))
{
    SetWindowSubclass(control_, &subclassProcedure, SubclassId, reinterpret_cast<DWORD_PTR>(this));
}

AccessibleDescription::~AccessibleDescription()
{
    RemoveWindowSubclass(control_, &subclassProcedure, SubclassId);
    if (!annotated_)
        return;
    if (IAccPropServices* services = propertyServices()) {
        MSAAPROPID description = PROPID_ACC_DESCRIPTION;
        services->ClearHwndProps(control_, DWORD(OBJID_CLIENT), CHILDID_SELF, &description, 1);
        services->Release();
    }
}

LRESULT CALLBACK AccessibleDescription::subclassProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                                          UINT_PTR, DWORD_PTR self)
{
    if (message == WM_GETOBJECT)
        reinterpret_cast<AccessibleDescription*>(self)->annotate();
    // The message goes on to the control only after the annotation, so the object the control
    // returns already carries the description.
    return DefSubclassProc(control, message, wParam, lParam);
}

void AccessibleDescription::annotate()
{
    if (asked_)
        return;
    asked_ = true;
    if (IAccPropServices* services = propertyServices()) {
        annotated_ = SUCCEEDED(services->SetHwndPropStr(control_, DWORD(OBJID_CLIENT), CHILDID_SELF,
                                                        PROPID_ACC_DESCRIPTION, description_.c_str()));
        services->Release();
    }
}
