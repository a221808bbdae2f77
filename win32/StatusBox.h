#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

// The read-only status box: an edit control of the window's, the text the program keeps in it, and the putting
// in of that text. The program writes the text as the send procedure builds it ("\r\n" between lines) and gets
// back exactly what it wrote; the box shows it as ShownText.h says, scrolled to its end.
//
// Windows takes seconds to lay out a long text (a reply of 1 MiB), so the window goes on answering while one
// goes in. A text whose new part is short goes in at once: a text that goes on from what the box holds, as when
// a line is appended, only adds the rest; any other replaces it. A longer one goes in a piece at a time, each
// piece sized by what the pieces before it cost, over turns of the window's message loop. Meanwhile the box is
// left out of drawing, so it still shows its old text until the new one is whole, and it stays the same window
// throughout, for whatever holds its handle (automation, an assistive technology).
// What the box holds is what counts, whoever put it there: when another program changes the box's text, the
// pieces still to come are dropped, and the next text goes on from, or replaces, that program's text.
class StatusBox {
public:
    // Makes the box as the child `id` of `window`, after the window's controls made so far.
    StatusBox(HWND window, int id);
    ~StatusBox();
    StatusBox(const StatusBox&) = delete;
    StatusBox& operator=(const StatusBox&) = delete;

    HWND handle() const { return box_; }
    // What the program last wrote, unless another program has changed the box since: then what the box holds.
    std::u16string text() const;
    void setText(std::u16string_view text);

    // To be called before the box gets a new size or font, which would make Windows lay out at once all of a
    // text going in: the box shows its old text again, and the new one goes in anew from the next turn.
    void beforeLayout();

    // The box's turns come as this message to its window, which passes it on to onTurn().
    static constexpr UINT TurnMessage = WM_APP + 1;
    void onTurn();

    // A new part up to this long goes straight into the box.
    static constexpr std::size_t DirectLength = 2048;
    // What one piece should cost, and the most one turn may spend on pieces.
    static constexpr std::chrono::milliseconds PieceTime{8};
    static constexpr std::chrono::milliseconds TurnLimit{25};

private:
    class AtWork;
    static void CALLBACK onTimer(HWND window, UINT message, UINT_PTR self, DWORD time) noexcept;
    static LRESULT CALLBACK subclassProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                              DWORD_PTR self) noexcept;

    bool holds(std::u16string_view inBox) const;
    void putStraightIn(const std::u16string& inBox);
    void startPieces(const std::u16string& inBox);
    void stopPieces();
    void putInForATurn();
    void putInPiece();
    void finishPieces();
    void scheduleTurn();
    UINT_PTR timerId() const;
    void leaveOutOfDrawing();
    void drawAgain();

    HWND window_;
    HWND box_;
    std::u16string kept_;  // the text as the program wrote it
    std::u16string shown_; // kept_ as the box is to show it
    bool loading_ = false; // shown_ is going in a piece at a time
    bool undrawn_ = false; // the box is left out of drawing and holds the first inBox_ units of shown_
    std::size_t inBox_ = 0;
    std::u16string before_; // what the box showed when it was left out of drawing, and shows still
    bool turnScheduled_ = false;
    mutable bool atWork_ = false;  // the box's messages come from this object
    mutable bool touched_ = false; // something else has sent the box a message since its text was last compared
    double charactersPerMs_ = 100; // what the last pieces cost
};
