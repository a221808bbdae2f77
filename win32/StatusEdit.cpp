#include "win32/StatusEdit.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr DWORD BoxStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool startsWord(const wchar_t* text, int at) { return at > 0 && isBlank(text[at - 1]) && !isBlank(text[at]); }

// Lines wrap after blanks, as the classic edit control wraps them; a word longer than a line the control breaks
// where the line is full. Wine's own procedure finds breaks by analysing the whole text again after every
// change, which makes each piece cost as much as all the text before it.
int CALLBACK breakAfterBlanks(LPWSTR text, int at, int length, int action)
{
    switch (action) {
    case WB_LEFT:
        at = std::max(at - 1, 0);
        while (at > 0 && !startsWord(text, at))
            --at;
        return at;
    case WB_RIGHT:
        while (at < length && !isBlank(text[at]))
            ++at;
        while (at < length && isBlank(text[at]))
            ++at;
        return at;
    case WB_ISDELIMITER:
        return at < length && isBlank(text[at]);
    default:
        return 0;
    }
}

void replaceSelection(HWND box, const std::u16string& text)
{
    SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

} // namespace

HWND createStatusEdit(HWND window, int id)
{
    const HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", BoxStyle, 0, 0, 0, 0, window,
                                     reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
    if (box == nullptr)
        throw std::runtime_error("the status box could not be created");
    SendMessageW(box, EM_SETLIMITTEXT, 0, 0); // appending obeys the box's limit, which is 30,000 by default
    SendMessageW(box, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(&breakAfterBlanks));
    return box;
}

void scrollToEnd(HWND box)
{
    const LPARAM end = GetWindowTextLengthW(box);
    SendMessageW(box, EM_SETSEL, WPARAM(end), end);
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

void replaceFrom(HWND box, std::size_t at, const std::u16string& text)
{
    SendMessageW(box, EM_SETSEL, WPARAM(at), -1);
    replaceSelection(box, text);
}

void insertAt(HWND box, std::size_t at, const std::u16string& text)
{
    SendMessageW(box, EM_SETSEL, WPARAM(at), LPARAM(at));
    replaceSelection(box, text);
}
