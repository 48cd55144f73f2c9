#pragma once
// Whoever shows the serial port's error texts to the user: the window puts them in a message box.

#include <string>

class MessageOwner {
public:
    virtual ~MessageOwner() = default;
    // Shows one modal message with an OK button and returns when the user has closed it.
    virtual void ShowMessage(const std::string& text) = 0;
};
