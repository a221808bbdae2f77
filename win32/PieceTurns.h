#pragma once

#include "registration/StatusPieces.h"

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

// A long text put into an edit control a piece at a time over turns of the window's message loop, so that the
// window answers between them: each turn puts in pieces for at most TurnLimit, each piece sized by what the
// ones before it cost and ended where the text allows (registration/StatusPieces.h).
class PieceTurns {
public:
    // A turn comes as this message to the window, which passes it on to `turn`; or as a timer's call of `turn`.
    static constexpr UINT TurnMessage = WM_APP + 1;
    // The most one turn may spend on pieces.
    static constexpr std::chrono::milliseconds TurnLimit{25};

    PieceTurns(HWND window, std::function<void()> turn);
    ~PieceTurns();
    PieceTurns(const PieceTurns&) = delete;
    PieceTurns& operator=(const PieceTurns&) = delete;

    // Asks for a turn, unless one has been asked for.
    void schedule();
    // To be called as a turn begins.
    void begin();
    // Puts pieces of `text` into `box` from `inBox` (which it moves on) for one turn, and asks for another turn
    // when text is left; whether the whole text is in.
    bool fillForATurn(HWND box, const std::u16string& text, std::size_t& inBox);

private:
    static void CALLBACK onTimer(HWND window, UINT message, UINT_PTR self, DWORD time) noexcept;
    void putInPiece(HWND box, const std::u16string& text, std::size_t& inBox);
    UINT_PTR timerId() const;

    HWND window_;
    std::function<void()> turn_;
    bool scheduled_ = false;
    pieces::Pace pace_;
};
