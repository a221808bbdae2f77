/*
 * Tests two pure rules behind the main window: which action a click on the send button takes,
 * given whether a request runs, the button caption and the typed address, and where a window must
 * sit to be centred on a screen.
 */
#include "registration/FormRules.h"
#include "registration/Utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(FormRules, WhatAClickOnTheSendButtonDoes)
{
    struct Case {
        bool busy;
        std::u16string_view caption, email;
        ClickAction action;
    };
    // The caption match is case-sensitive, so "skicka!" unloads; a blank address counts as given;
    // a running request turns every click into Nothing.
    const Case cases[] = {
        {false, u"Skicka!", u"kund@exempel.se", ClickAction::Send},
        {false, u"Skicka!", u" ", ClickAction::Send},
        {false, u"Skicka!", u"", ClickAction::AskForEmail},
        {false, u"Ok", u"", ClickAction::Unload},
        {false, u"skicka!", u"x", ClickAction::Unload},
        {true, u"Skicka!", u"x", ClickAction::Nothing},
        {true, u"Ok", u"x", ClickAction::Nothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(command1ClickAction(c.busy, c.caption, c.email), c.action) << c.busy << " " << toUtf8(c.caption);
}

TEST(FormRules, CentresTheWindowOnTheScreen)
{
    // (1920 - 353) / 2 = 783.5 gives 783 and (1080 - 263) / 2 = 408.5 gives 408, so halves are
    // dropped.
    const Position p = centredPosition(1920, 1080, 353, 263);
    EXPECT_EQ(p.left, 783);
    EXPECT_EQ(p.top, 408);
    // A window larger than the screen gets negative offsets, with halves rounded toward zero: (300
    // - 353) / 2 = -26.5 gives -26.
    const Position larger = centredPosition(300, 200, 353, 263);
    EXPECT_EQ(larger.left, -26);
    EXPECT_EQ(larger.top, -31);
}

} // namespace
