#pragma once

#include <windows.h>

// Notices when something other than the program's own status box code (another program, the user) may have
// changed a box's text: any message the box gets from elsewhere, other than one that only reads or draws it,
// marks it touched. Comparing the box's text only then spares copying a long text at every turn, which costs as
// much as putting in a piece.
class EditWatch {
public:
    explicit EditWatch(HWND box);
    ~EditWatch();
    EditWatch(const EditWatch&) = delete;
    EditWatch& operator=(const EditWatch&) = delete;

    // The box, or none once it has been destroyed.
    HWND box() const { return box_; }

    // Whether the box has been touched since the last call, which forgets it.
    bool touchedSinceAsked();
    void forget() { touched_ = false; }

    // While one lives, the box's messages come from the program's own code.
    class OwnWork {
    public:
        explicit OwnWork(const EditWatch& watch) : watch_(watch), was_(watch.ownWork_) { watch_.ownWork_ = true; }
        ~OwnWork() { watch_.ownWork_ = was_; }
        OwnWork(const OwnWork&) = delete;
        OwnWork& operator=(const OwnWork&) = delete;

    private:
        const EditWatch& watch_;
        bool was_;
    };

private:
    static LRESULT CALLBACK subclassProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                              DWORD_PTR self) noexcept;

    HWND box_;
    mutable bool ownWork_ = false;
    bool touched_ = false;
};
