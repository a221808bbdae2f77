#include "win32/AccessibleDescription.h"

#include "win32/WideText.h"

#include <initguid.h>

#include <oleacc.h>

namespace {

IAccPropServices* propertyServices()
{
    IAccPropServices* services = nullptr;
    CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                     reinterpret_cast<void**>(&services));
    return services;
}

} // namespace

AccessibleDescription::AccessibleDescription(HWND control, std::u16string_view description) : control_(control)
{
    if (IAccPropServices* services = propertyServices()) {
        annotated_ = SUCCEEDED(services->SetHwndPropStr(control, DWORD(OBJID_CLIENT), CHILDID_SELF,
                                                        PROPID_ACC_DESCRIPTION, toWide(description).c_str()));
        services->Release();
    }
}

AccessibleDescription::~AccessibleDescription()
{
    if (!annotated_)
        return;
    if (IAccPropServices* services = propertyServices()) {
        MSAAPROPID description = PROPID_ACC_DESCRIPTION;
        services->ClearHwndProps(control_, DWORD(OBJID_CLIENT), CHILDID_SELF, &description, 1);
        services->Release();
    }
}
