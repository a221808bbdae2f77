#pragma once

#include <windows.h>

#include <chrono>
#include <string>

// Puts a text into the status box (an edit control) so that the window goes on answering while Windows lays a
// long text out, which takes it seconds for a reply of 1 MiB. A text whose new part is short goes in at once: a
// text that goes on from what the box holds, as when a line is appended, only adds the rest; any other text
// replaces it. A longer one goes into a hidden twin of the box a piece at a time, each piece sized by what the
// pieces before it cost, over turns of the window's message loop; once it is all in, the twin takes the box's
// place (its id, its place in the tab order, the focus), so the box shows the old text until the new one is whole.
// What the box holds is what counts, whoever put it there: when another program changes the box's text, the
// pieces still to come are dropped, and the next text goes on from, or replaces, that program's text. The box
// ends up holding exactly the text, scrolled to its end.
class TextInPieces {
public:
    // `box` is kept naming the box shown. `turnMessage` (of the window's private range) and `timer` (an id of
    // its timers) are left to this object: the window passes both on to onTurn().
    // The twin is a child of the window and goes with it.
    TextInPieces(HWND window, HWND& box, UINT turnMessage, UINT_PTR timer);
    TextInPieces(const TextInPieces&) = delete;
    TextInPieces& operator=(const TextInPieces&) = delete;

    void show(std::u16string text);
    void onTurn();
    // Whether the box holds what this object has put into it, nothing else.
    bool holdsItsText() const;
    // The box has a new size or font: a text still going in starts again in a twin made like it.
    void boxChanged();

    // A new part up to this long goes straight into the box.
    static constexpr std::size_t DirectLength = 2048;
    // What one piece should cost, and the most one turn may spend on pieces.
    static constexpr std::chrono::milliseconds PieceTime{8};
    static constexpr std::chrono::milliseconds TurnLimit{25};

private:
    void putStraightIn(const std::u16string& inBox);
    void stopLoading();
    void startTwin();
    void dropTwin();
    void putInForATurn();
    void putInPiece();
    void swapInTwin();
    void scheduleTurn();

    HWND window_;
    HWND& box_;
    UINT turnMessage_;
    UINT_PTR timer_;
    std::u16string shown_; // what this object last put into the box
    std::u16string text_;  // what the box is to hold
    bool loading_ = false; // text_ is going into a twin
    HWND twin_ = nullptr;
    std::size_t inTwin_ = 0;       // how much of text_ the twin holds
    double charactersPerMs_ = 100; // what the last pieces cost
};
