#pragma once

struct _XDisplay;

// Real pointer and key events on the test display through the XTest
// extension, as a user's mouse and keyboard would produce them. Coordinates
// are the X screen's device pixels.
class FakeInput {
public:
    FakeInput();
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    bool ok() const { return display != nullptr; }
    void move(int x, int y);
    void press();    // left button
    void release();  // left button
    void key(unsigned long keysym);

private:
    _XDisplay* display = nullptr;
};
