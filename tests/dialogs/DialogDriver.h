#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "common/TestSupport.h"

// Drives modal windows the way a user would: a timer waits until the expected
// window is the active modal widget and on screen, then acts on it with real key
// and mouse events. A window that does not come within the time limit fails the
// test, and whatever modal window is open then is rejected, so nothing hangs.
class PendingModal {
public:
    bool ran() const { return state->ran; }
    // Stops waiting (for a window that must not appear).
    void cancel() const;

    struct State {
        bool ran = false;
        QPointer<QTimer> timer;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

PendingModal whenModalWidget(std::function<bool(QWidget*)> matches,
                             std::function<void(QWidget*)> act, int timeoutMs);

template <class T>
PendingModal whenModal(std::function<void(T*)> act, int timeoutMs = 5000) {
    return whenModalWidget([](QWidget* w) { return qobject_cast<T*>(w) != nullptr; },
                           [act](QWidget* w) { act(qobject_cast<T*>(w)); }, timeoutMs);
}

// What a message box showed.
struct SeenBox {
    PendingModal pending;
    std::shared_ptr<QString> text = std::make_shared<QString>();
    std::shared_ptr<QString> caption = std::make_shared<QString>();
    std::shared_ptr<QMessageBox::Icon> icon =
        std::make_shared<QMessageBox::Icon>(QMessageBox::NoIcon);
    bool shown() const { return pending.ran(); }
};

// Answers the next message box with a click on the given button.
SeenBox answerBox(QMessageBox::StandardButton button = QMessageBox::Ok, int timeoutMs = 5000);
// Answers it with a key instead: for a box that opens while a mouse button is
// still held down, whose release belongs to the window that was pressed.
SeenBox answerBoxWithKey(Qt::Key key = Qt::Key_Return, int timeoutMs = 5000);

void click(QAbstractButton* button);
// Replaces the text of an edit (or of a spin box's edit) by typing.
void typeInto(QWidget* edit, const QString& text);
// Waits until the window is shown and active, so that focus moves for real.
void waitActive(QWidget* window);

// A child by object name that must exist.
template <class T>
T* child(QObject* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    if (!found) ADD_FAILURE() << "no child " << name;
    return found;
}

// A fresh store for each test, with the message box caption set.
// A test that still waits on a modal window after kWatchdogMs fails, and its
// modal windows are rejected so that the run goes on.
class DialogTest : public TempStoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    QPointer<QTimer> watchdog;
};
