#pragma once

// The window's class and its controls' identifiers, by which the window finds its controls and a test program
// finds them from outside.
#define FRMMAIN_CLASS L"Kundregistrering.frmMain"

enum ControlId : int {
    Text1Id = 101,
    txtResponseId,
    Frame1Id,
    Label1Id,
    Label2Id,
    Frame2Id,
    Command1Id,
    StatusNameId, // the status box's name for assistive technology, never shown
};
