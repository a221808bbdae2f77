#pragma once

#include <windows.h>

#include <chrono>
#include <string>

// Puts a text into an edit control a piece at a time, over turns of the window's message loop, so that the
// window goes on answering while Windows lays a long text out (a reply of 1 MiB takes seconds). A text that
// goes on from what the box holds, as when a line is appended, only adds the rest; any other text replaces it.
// What the box holds is what counts, whoever put it there: when another program changes the box's text, the
// pieces still to come are dropped and the next text goes on from, or replaces, that program's text. The box
// ends up holding exactly the text, scrolled to its end.
class TextInPieces {
public:
    // `timer` is an id of the window's timers, left to this object; the window passes its WM_TIMER on.
    TextInPieces(HWND window, HWND box, UINT_PTR timer);
    TextInPieces(const TextInPieces&) = delete;
    TextInPieces& operator=(const TextInPieces&) = delete;

    // Puts in what one turn allows at once, the rest over the next turns.
    void show(std::wstring text);
    void onTimer();
    // Whether the box holds what this object has put into it, nothing else.
    bool holdsItsText() const;

    // How long one turn may spend on the box, and the size of one piece: Wine's edit control lays out about
    // 300 characters a millisecond (fewer on a busy machine), so a piece takes a few milliseconds.
    static constexpr std::chrono::milliseconds TurnLimit{20};
    static constexpr std::size_t PieceLength = 1024;

private:
    bool done() const { return inBox_ == text_.size(); }
    void putInForATurn();
    void putInPiece();

    HWND window_;
    HWND box_;
    UINT_PTR timer_;
    std::wstring text_;
    std::size_t inBox_ = 0; // how much of text_ the box holds
};
