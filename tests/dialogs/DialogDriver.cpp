/*
 * Polls for modal windows with timers that fire inside the event loop a modal window runs, so a
 * test can register its action first and then make the call that blocks. Results travel back
 * through shared pointers, because the action runs after the registering function has returned.
 * DialogTest adds a repeating watchdog on top for windows that no registered action closes. The
 * main function at the end gives the tests one QApplication.
 */
#include "DialogDriver.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QRadioButton>

#include "nslib/gui/nsLib.h"

void PendingModal::cancel() const {
    if (state->timer) {
        state->timer->stop();
        state->timer->deleteLater();
    }
}

PendingModal whenModalWidget(std::function<bool(QWidget*)> matches,
                             std::function<void(QWidget*)> act, int timeoutMs) {
    PendingModal pending;
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    pending.state->timer = timer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // The callback holds its own reference to the shared state, so it can still record the outcome
    // if the caller drops the returned PendingModal.
    auto state = pending.state;
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && matches(modal)) {
            // Stopping comes before act because act may run a nested event loop, for example by
            // opening another box, where a live timer would fire and act twice. Deletion is
            // deferred since this lambda belongs to the timer's connection and is still executing.
            timer->stop();
            timer->deleteLater();
            state->ran = true;
            act(modal);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected modal window did not appear";
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
    timer->start();
    return pending;
}

namespace {

SeenBox answerWith(std::function<void(QMessageBox*)> act, int timeoutMs) {
    SeenBox seen;
    auto text = seen.text;
    auto caption = seen.caption;
    auto icon = seen.icon;
    seen.pending = whenModal<QMessageBox>(
        [=](QMessageBox* box) {
            *text = box->text();
            *caption = box->windowTitle();
            *icon = box->icon();
            // The owner is looked up before act, since the click or key may close the box and end
            // its life.
            QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
            act(box);
            // What the window manager does when a box closes: the owner window
            // becomes active again (the test display runs without one).
            if (owner) QTimer::singleShot(0, owner, [owner] { owner->activateWindow(); });
        },
        timeoutMs);
    return seen;
}

}  // namespace

SeenBox answerBox(QMessageBox::StandardButton button, int timeoutMs) {
    return answerWith(
        [button](QMessageBox* box) { QTest::mouseClick(box->button(button), Qt::LeftButton); },
        timeoutMs);
}

SeenBox answerBoxWithKey(Qt::Key key, int timeoutMs) {
    return answerWith([key](QMessageBox* box) { QTest::keyClick(box, key); }, timeoutMs);
}

void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    // Check boxes and radio buttons react only on their mark and text, which sit
    // at the left of a widget that the layout may have made wider.
    if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    else
        QTest::mouseClick(button, Qt::LeftButton);
}

void typeInto(QWidget* edit, const QString& text) {
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Deleting the selection separately clears the field even when text is empty and no keys
    // follow.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void waitActive(QWidget* window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

void DialogTest::SetUp() {
    TempStoreTest::SetUp();
    nsLib::SetMsgBoxTitle("Morvane");
    constexpr int kWatchdogMs = 30000;
    watchdog = new QTimer(qApp);
    watchdog->setInterval(kWatchdogMs);
    // The timer repeats, so with nested modal dialogs one timeout rejects the innermost and the
    // next gets at the one below.
    QObject::connect(watchdog, &QTimer::timeout, watchdog, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "still waiting on " << modal->metaObject()->className();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
    watchdog->start();
}

void DialogTest::TearDown() {
    delete watchdog;
    // No modal window may outlive its test.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "modal window left open: " << modal->objectName().toStdString();
        modal->close();
        QApplication::processEvents();
        // A window that refuses to close would otherwise keep this loop running forever.
        if (QApplication::activeModalWidget() == modal) break;
    }
    TempStoreTest::TearDown();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
