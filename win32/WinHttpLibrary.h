#pragma once

#include <windows.h>
#include <winhttp.h>

// WinHTTP's functions, taken from Windows' own winhttp.dll when the first exchange needs them. Imported, the
// library and the socket and proxy libraries it brings would be loaded on every start of the program, before
// the window is shown, while most runs send once or never. One list names the functions the program uses; the
// table and its loading are made from it.
#define KUNDREGISTRERING_WINHTTP_FUNCTIONS(X)                                                                          \
    X(CloseHandle)                                                                                                     \
    X(Connect)                                                                                                         \
    X(CrackUrl)                                                                                                        \
    X(Open)                                                                                                            \
    X(OpenRequest)                                                                                                     \
    X(QueryDataAvailable)                                                                                              \
    X(QueryHeaders)                                                                                                    \
    X(ReadData)                                                                                                        \
    X(ReceiveResponse)                                                                                                 \
    X(SendRequest)                                                                                                     \
    X(SetOption)                                                                                                       \
    X(SetStatusCallback)                                                                                               \
    X(SetTimeouts)

struct WinHttpLibrary {
#define KUNDREGISTRERING_WINHTTP_MEMBER(name) decltype(&::WinHttp##name) name;
    KUNDREGISTRERING_WINHTTP_FUNCTIONS(KUNDREGISTRERING_WINHTTP_MEMBER)
#undef KUNDREGISTRERING_WINHTTP_MEMBER
};

// WinHTTP from the system folder (never a DLL of that name beside the program), loaded on the first call and
// kept. Throws HttpFailure when it cannot be loaded or lacks a function of the list.
const WinHttpLibrary& winHttp();
