/*
 * Drives the modal message boxes and the folder dialog of nsLib without a person at the screen.
 * Each dialog call blocks until it is answered, so a test first queues a timer and then makes the
 * call; the dialog's own event loop fires the timer, which finds the active modal widget and
 * answers it. What the box showed is kept in a shared Answer, to be read once the call has
 * returned. Queuing after the call would leave the test hanging.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "common/TestSupport.h"
#include "nslib/gui/nsLib.h"
#include "settings/MorvaneDef.h"

namespace {

// Answers the next message box the way a user would: by a key press or a
// click on a button, once the box is on screen. Records what it saw.
struct Answer {
    QString caption;
    QString text;
    // Stays NoIcon until a box has been seen, so an unfilled Answer cannot pass the icon checks.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool hadCheckBox = false;
};

// Queues act for the next box and returns at once; the result is filled in only while the blocking
// call runs. Callers that check just the return code may drop it, since the closure keeps its own
// reference.
std::shared_ptr<Answer> schedule(std::function<void(QMessageBox*)> act) {
    auto result = std::make_shared<Answer>();
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [result, act, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box may not be up yet, so look again in 10 ms instead of giving up.
        if (!box || !box->isVisible()) {
            QTimer::singleShot(10, *poll);
            return;
        }
        // Everything is read before act runs, so the record shows the box as it was before the
        // answer closed it.
        result->caption = box->windowTitle();
        result->text = box->text();
        result->icon = box->icon();
        result->hadCheckBox = box->checkBox() != nullptr;
        act(box);
        *poll = nullptr;
    };
    QTimer::singleShot(10, [poll] { (*poll)(); });
    return result;
}

std::function<void(QMessageBox*)> click(QMessageBox::StandardButton which) {
    return [which](QMessageBox* box) { QTest::mouseClick(box->button(which), Qt::LeftButton); };
}

std::function<void(QMessageBox*)> key(Qt::Key k) {
    return [k](QMessageBox* box) { QTest::keyClick(box, k); };
}

// The title is shared state that one test changes, so it is set again before each test.
class MsgBox : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        nsLib::SetMsgBoxTitle("Morvane");
    }
};

}  // namespace

TEST_F(MsgBox, YesNoResultsAreZeroForYes) {
    auto seen = schedule(click(QMessageBox::Yes));
    EXPECT_EQ(nsLib::YesNoMsgBox(nullptr, "Delete learning data set [%s].\nIs it OK?", "cars"), 0);
    EXPECT_EQ(seen->caption, "Morvane");
    EXPECT_EQ(seen->text, "Delete learning data set [cars].\nIs it OK?");
    EXPECT_EQ(seen->icon, QMessageBox::Information);

    schedule(click(QMessageBox::No));
    EXPECT_EQ(nsLib::YesNoMsgBox(nullptr, "q"), 1);

    // The Exc variant has the same result codes but shows the Warning icon instead of Information.
    seen = schedule(click(QMessageBox::Yes));
    EXPECT_EQ(nsLib::YesNoExcMsgBox(nullptr, L"%ls", L"wide"), 0);
    EXPECT_EQ(seen->icon, QMessageBox::Warning);
    EXPECT_EQ(seen->text, "wide");
}

// Without a Cancel button, Escape and closing the window both count as No, so neither can confirm
// the question.
TEST_F(MsgBox, YesNoGivesOneForNoEscapeAndClose) {
    schedule(click(QMessageBox::No));
    EXPECT_EQ(nsLib::YesNoExcMsgBox(nullptr, "q"), 1);
    schedule(key(Qt::Key_Escape));
    EXPECT_EQ(nsLib::YesNoMsgBox(nullptr, "q"), 1);
    auto seen = schedule([](QMessageBox* box) { box->close(); });
    // Changing the title after schedule still works: the timer cannot fire until the box runs its
    // event loop. MsgTitle holds the wide title as UTF-8.
    nsLib::SetMsgBoxTitle(L"Morvane \u00e9");
    EXPECT_EQ(nsLib::YesNoMsgBox(nullptr, L"%ls %d", L"wide", 3), 1);
    EXPECT_EQ(seen->caption, QString::fromUtf8("Morvane \xC3\xA9"));
    EXPECT_EQ(seen->text, "wide 3");
    EXPECT_STREQ(nsLib::MsgTitle, "Morvane \xC3\xA9");
}

// Once the box has a Cancel button, Escape and closing give 2 instead of the 1 for No.
TEST_F(MsgBox, YesNoCancelGivesTwoForCancelEscapeAndClose) {
    schedule(click(QMessageBox::Yes));
    EXPECT_EQ(nsLib::YesNoCancelMsgBox(nullptr, "q"), 0);
    schedule(click(QMessageBox::No));
    EXPECT_EQ(nsLib::YesNoCancelMsgBox(nullptr, "q"), 1);
    schedule(click(QMessageBox::Cancel));
    EXPECT_EQ(nsLib::YesNoCancelMsgBox(nullptr, "q"), 2);
    schedule(key(Qt::Key_Escape));
    EXPECT_EQ(nsLib::YesNoCancelMsgBox(nullptr, "q"), 2);
    schedule([](QMessageBox* box) { box->close(); });
    EXPECT_EQ(nsLib::YesNoCancelMsgBox(nullptr, "q"), 2);
}

TEST_F(MsgBox, OkBoxesCarryTheirIconsAndText) {
    struct Case {
        // The pointer type picks the narrow overload of each function, so one loop can run all
        // three.
        void (*show)(QWidget*, const char*, ...);
        QMessageBox::Icon icon;
    };
    for (Case c : {Case{nsLib::ErrMsgBox, QMessageBox::Critical},
                   Case{nsLib::ExcMsgBox, QMessageBox::Warning},
                   Case{nsLib::InfMsgBox, QMessageBox::Information}}) {
        // Return presses the default button, which ends the box.
        auto seen = schedule(key(Qt::Key_Return));
        c.show(nullptr, "Failed to open result video [%s].", "out.avi");
        EXPECT_EQ(seen->icon, c.icon);
        EXPECT_EQ(seen->text, "Failed to open result video [out.avi].");
        EXPECT_EQ(seen->caption, "Morvane");
    }
}

TEST_F(MsgBox, CheckedBoxIsNotShownAgain) {
    auto seen = schedule([](QMessageBox* box) {
        box->checkBox()->setChecked(true);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    // The tick must be set before OK is clicked. The second call below has no answer scheduled, so
    // a box appearing there would block the test; its default of 42 shows that the result is taken
    // from that argument.
    EXPECT_EQ(nsLib::MessageBoxCheck(nullptr, L"text", L"Morvane", nsLib::MB_OK, nsLib::IDOK,
                                     L"SampleMoviesNotice"),
              nsLib::IDOK);
    EXPECT_TRUE(seen->hadCheckBox);
    // Second time: no box at all, the default result comes back at once.
    EXPECT_EQ(nsLib::MessageBoxCheck(nullptr, L"text", L"Morvane", nsLib::MB_OK, 42,
                                     L"SampleMoviesNotice"),
              42);
}

namespace {

// Answers the next folder dialog: accept (with the folder it opened at) or cancel.
void answerFolderDialog(bool accept) {
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, accept] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // As in schedule, retry until the dialog is visible.
        if (!dlg || !dlg->isVisible()) {
            QTimer::singleShot(10, [poll] { (*poll)(); });
            return;
        }
        // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
        if (accept)
            QMetaObject::invokeMethod(dlg, "accept");
        else
            QTest::keyClick(dlg, Qt::Key_Escape);
        *poll = nullptr;
    };
    QTimer::singleShot(10, [poll] { (*poll)(); });
}

}  // namespace

// Both overloads return false on cancel but treat the buffer differently: the narrow one leaves it
// as it was, the wide one empties it. The "untouched" filling makes the two cases distinguishable.
TEST_F(MsgBox, FolderBrowserReturnRules) {
    const std::string start = workDir();
    char narrow[260] = "untouched";
    answerFolderDialog(false);
    EXPECT_FALSE(nsLib::ShowBrowseFolderDlg(nullptr, "Please select a folder.", start.c_str(),
                                            narrow, true));
    EXPECT_STREQ(narrow, "untouched");

    wchar_t wide[260] = L"untouched";
    answerFolderDialog(false);
    EXPECT_FALSE(nsLib::ShowBrowseFolderDlg(nullptr, L"Please select a folder.",
                                            QString::fromStdString(start).toStdWString().c_str(),
                                            wide, true));
    EXPECT_STREQ(wide, L"");

    answerFolderDialog(true);
    EXPECT_TRUE(nsLib::ShowBrowseFolderDlg(nullptr, "Please select a folder.", start.c_str(),
                                           narrow, true));
    // Compared as directories, so a different spelling such as a trailing slash does not matter.
    EXPECT_EQ(QDir(QString::fromUtf8(narrow)), QDir(QString::fromStdString(start)));
}

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is created before the tests run and outlives them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
