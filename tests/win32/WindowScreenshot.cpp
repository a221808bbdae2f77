/*
 * Starts the program under test against a local server that answers with a thank-you line, types
 * an address and presses send. It then copies the screen area under the window into a GDI bitmap
 * and writes that bitmap as a PNG through WIC. A second press closes the program. COM is
 * initialised for the whole run because savePng creates its WIC objects through CoCreateInstance.
 */
#include "tests/support/core/TemporaryDirectory.h"
#include "tests/support/http/LoopbackServer.h"
#include "tests/win32/support/ProgramWindow.h"
#include "win32/ControlIds.h"

#include <windows.h>

#include <wincodec.h>

#include <cstdio>
#include <string>

// Writes a PNG picture of the program's window after a successful send to a local server, frame and title
// bar included: scripts/windows-screenshot runs it in Wine's virtual desktop, which draws them.
//   window_screenshot <file.png>

namespace {

// Holds one COM pointer and releases it when it goes out of scope, so a failed step in savePng
// leaks nothing; locals are destroyed in reverse order of declaration.
template <typename Interface>
struct Com {
    ~Com()
    {
        if (p)
            p->Release();
    }
    Interface* p = nullptr;
};

// Copies from the screen, not from the window, so whatever covers the area is in the picture too;
// the caller owns the returned bitmap and deletes it with DeleteObject.
HBITMAP capture(const RECT& area)
{
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right - area.left, area.bottom - area.top);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, area.right - area.left, area.bottom - area.top, screen, area.left, area.top, SRCCOPY);
    // The bitmap is put back out of the memory DC before DeleteDC, so it is not left selected into
    // a DC that is being deleted.
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

bool savePng(HBITMAP bitmap, const std::wstring& file)
{
    Com<IWICImagingFactory> factory;
    Com<IWICBitmap> picture;
    Com<IWICStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    UINT width = 0, height = 0;
    // The && chain stops at the first failing step and returns false. The frame takes the bitmap's
    // own size and asks for 24-bit BGR, with any alpha ignored.
    return SUCCEEDED(
               CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory.p))) &&
           SUCCEEDED(factory.p->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &picture.p)) &&
           SUCCEEDED(picture.p->GetSize(&width, &height)) && SUCCEEDED(factory.p->CreateStream(&stream.p)) &&
           SUCCEEDED(stream.p->InitializeFromFilename(file.c_str(), GENERIC_WRITE)) &&
           SUCCEEDED(factory.p->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.p)) &&
           SUCCEEDED(encoder.p->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
           SUCCEEDED(encoder.p->CreateNewFrame(&frame.p, nullptr)) && SUCCEEDED(frame.p->Initialize(nullptr)) &&
           SUCCEEDED(frame.p->SetSize(width, height)) && SUCCEEDED(frame.p->SetPixelFormat(&format)) &&
           SUCCEEDED(frame.p->WriteSource(picture.p, nullptr)) && SUCCEEDED(frame.p->Commit()) &&
           SUCCEEDED(encoder.p->Commit());
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    using namespace std::chrono_literals;
    if (argc != 2) {
        std::fputs("usage: window_screenshot <file.png>\n", stderr);
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The same address goes into the e-mail box and into the server's reply, so the picture shows
    // a reply that matches what was typed.
    const std::string address = "asa.oberg@angbybygg.se";
    LoopbackServer server(LoopbackServer::answering(200, "text/plain; charset=utf-8",
                                                    "Tack! Licensnyckeln skickas till " + address + "."));
    CurrentTemporaryDirectory dir;
    // Written into the directory the program is started in, so the send has registration fields to
    // post.
    dir.write("MORKEL.INI", "[Register]\r\nTagare=\xC4ngby Bygg AB\r\nOrt=Bromma\r\n");
    const std::string host = server.host();
    // The host is the only argument, so the program talks over its default scheme.
    ProgramWindow program(besideThisProgram(WINDOW_UNDER_TEST), std::wstring(host.begin(), host.end()), dir.path());
    program.setText(Text1Id, std::u16string(address.begin(), address.end()));
    program.click();
    SetFocus(nullptr);
    Sleep(500); // for the window to be drawn
    RECT area{};
    GetWindowRect(program.window(), &area);
    const HBITMAP picture = capture(area);
    // Exit code 0 only if the PNG was written, 1 if any WIC step failed, 2 for wrong usage.
    const bool saved = savePng(picture, argv[1]);
    DeleteObject(picture);
    program.click(); // "Ok" closes the window
    program.waitForExit(ColdMachineLimit);
    CoUninitialize();
    return saved ? 0 : 1;
}
