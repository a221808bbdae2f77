#pragma once

#include <string>
#include <string_view>

// What a send reads from and writes to the window.
class RegistrationForm {
public:
    virtual std::u16string emailText() const = 0;
    virtual std::u16string statusText() const = 0;
    virtual void setStatusText(std::u16string_view text) = 0;
    virtual void setSendCaption(std::u16string_view caption) = 0;

protected:
    ~RegistrationForm() = default;
};
