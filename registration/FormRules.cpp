/*
 * Holds the window's two decisions as plain functions of their inputs, with no widgets involved.
 */
#include "registration/FormRules.h"

#include "registration/UserTexts.h"

ClickAction command1ClickAction(bool requestInProgress, std::u16string_view caption, std::u16string_view email)
{
    // Busy wins over everything, then the caption, then the e-mail text.
    if (requestInProgress)
        return ClickAction::Nothing;
    if (caption != texts::SendCaption)
        return ClickAction::Unload;
    return email.empty() ? ClickAction::AskForEmail : ClickAction::Send;
}

Position centredPosition(int screenWidth, int screenHeight, int windowWidth, int windowHeight)
{
    // Halves truncate toward zero: (1920 − 401) / 2 = 759.5 gives 759.
    const float left = (float(screenWidth) - float(windowWidth)) / 2.0f;
    const float top = (float(screenHeight) - float(windowHeight)) / 2.0f;
    return {int(left), int(top)};
}
