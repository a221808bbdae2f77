#pragma once

#include "win32/EditWatch.h"
#include "win32/OutOfDrawing.h"
#include "win32/PieceTurns.h"

#include <windows.h>

#include <string>
#include <string_view>

// The read-only status box: an edit control of the window's (win32/StatusEdit.h), the text the program keeps in
// it, and the putting in of that text. The program writes the text as the send procedure builds it ("\r\n"
// between lines) and gets back exactly what it wrote; the box shows it as ShownText.h says, scrolled to its end.
//
// Windows takes seconds to lay out a long text (a reply of 1 MiB), so the window goes on answering while one
// goes in. A text whose new part is short goes in at once: a text that goes on from what the box holds, as when
// a line is appended, only adds the rest; any other replaces it. A longer one goes in a piece at a time over
// turns of the window's message loop (win32/PieceTurns.h, by the rules of registration/StatusPieces.h).
// Meanwhile the box is left out of drawing (win32/OutOfDrawing.h), so it still shows its old text until the new
// one is whole, and it stays the same window throughout.
// What the box holds is what counts, whoever put it there: when another program changes the box's text
// (win32/EditWatch.h), the pieces still to come are dropped, and the next text goes on from, or replaces, that
// program's text.
class StatusBox {
public:
    // Makes the box as the child `id` of `window`, after the window's controls made so far.
    StatusBox(HWND window, int id);
    StatusBox(const StatusBox&) = delete;
    StatusBox& operator=(const StatusBox&) = delete;

    HWND handle() const { return watch_.box(); }
    // What the program last wrote, unless another program has changed the box since: then what the box holds.
    std::u16string text() const;
    void setText(std::u16string_view text);

    // To be called before the box gets a new size or font, which would make Windows lay out at once all of a
    // text going in: the box shows its old text again, and the new one goes in anew from the next turn.
    void beforeLayout();

    // The box's turns come as this message to its window, which passes it on to onTurn().
    static constexpr UINT TurnMessage = PieceTurns::TurnMessage;
    void onTurn();

private:
    HWND box() const { return watch_.box(); }
    bool holds(std::u16string_view inBox) const;
    void putStraightIn(const std::u16string& inBox);
    void startPieces(const std::u16string& inBox);
    void stopPieces();
    void finishPieces();

    EditWatch watch_;
    PieceTurns turns_;
    OutOfDrawing undrawn_; // while left out of drawing, the box holds the first inBox_ units of shown_
    std::u16string kept_;  // the text as the program wrote it
    std::u16string shown_; // kept_ as the box is to show it
    bool loading_ = false; // shown_ is going in a piece at a time
    std::size_t inBox_ = 0;
    std::u16string before_; // what the box showed when it was left out of drawing, and shows still
};
