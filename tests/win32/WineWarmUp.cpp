// Run once by the session's fixture before the first test: the first window, the first text drawn and the
// first WinHTTP request of a new Wine prefix start Wine's services, load its fonts and DLLs and fill its
// caches, which on a loaded machine takes far longer than any later one.
#include <windows.h>
#include <winhttp.h>

#include <initializer_list>

namespace {

void showAWindowWithText()
{
    const HWND window =
        CreateWindowExW(0, L"STATIC", L"Kundregistrering åäö", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                        CW_USEDEFAULT, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(window);
    for (MSG message{}; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
        DispatchMessageW(&message);
    DestroyWindow(window);
}

// A request to a port where nothing listens: WinHTTP and the network stack are loaded, and nothing is sent.
void askWinHttpOnce()
{
    const HINTERNET session = WinHttpOpen(L"Kundregistrering/1.00", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    const HINTERNET connection = session ? WinHttpConnect(session, L"127.0.0.1", 1, 0) : nullptr;
    const HINTERNET request = connection ? WinHttpOpenRequest(connection, L"POST", L"/Morkel.asp", L"HTTP/1.0",
                                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                         : nullptr;
    if (request)
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
    for (const HINTERNET handle : {request, connection, session})
        if (handle)
            WinHttpCloseHandle(handle);
}

} // namespace

int main()
{
    showAWindowWithText();
    askWinHttpOnce();
    return 0;
}
