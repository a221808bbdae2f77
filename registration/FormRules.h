#pragma once

#include <string_view>

// The window's decisions, the same in every front end.

// What a click on the send button does.
enum class ClickAction {
    Nothing,     // a request is in progress: a second send must not start inside the first
    Unload,      // the caption is no longer "Skicka!"
    AskForEmail, // the e-mail box is empty
    Send,
};
ClickAction command1ClickAction(bool requestInProgress, std::u16string_view caption, std::u16string_view email);

// The window's top-left corner that centres it on the screen, computed in single precision from the outer
// sizes, as the window was always placed.
struct Position {
    int left, top;
};
Position centredPosition(int screenWidth, int screenHeight, int windowWidth, int windowHeight);
