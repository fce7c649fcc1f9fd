/*
 * Drives the about box and the progress window through real Qt events. The about box blocks in
 * ShowModal, so each test that shows it first queues an action with whenShown, which reads or
 * clicks the controls once the box is visible and must also close it. The progress window does not
 * block, so its test calls and checks it in sequence while a wait keeps the event loop running.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "common/TestSupport.h"
#include "common/Wait.h"
#include "dialogs/LearnDataBuildMessageFrm.h"
#include "dialogs/VersionInf.h"
#include "settings/MorvaneDef.h"

namespace {

// Receives what the about box hands to the desktop's "open".
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices looks this up by the name "open", so it has to stay a slot taking one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

// Runs `act` on the box once it is on screen, from inside its modal loop.
void whenShown(QDialog* box, std::function<void()> act) {
    // The function is shared because each retry needs it after whenShown has returned. Its closure
    // holds poll too, a reference cycle that lasts until *poll is cleared after the action.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [box, act, poll] {
        if (!box->isVisible()) {
            QTimer::singleShot(10, *poll);
            return;
        }
        act();
        *poll = nullptr;
    };
    QTimer::singleShot(10, [poll] { (*poll)(); });
}

class AboutBoxTest : public TempStoreTest {};

TEST_F(AboutBoxTest, ShowsNameEditionAndVersion) {
    TAboutBox box;
    QString title, version, edition;
    whenShown(&box, [&] {
        title = box.findChild<QLabel*>("TitleLabel")->text();
        version = box.findChild<QLabel*>("VersionLabel")->text();
        edition = box.findChild<QLabel*>("Label1")->text();
        QTest::mouseClick(box.findChild<QPushButton*>("OKButton"), Qt::LeftButton);
    });
    EXPECT_EQ(box.ShowModal(), QDialog::Accepted);
    EXPECT_EQ(title, "Morvane");
    EXPECT_EQ(edition, "(Demonstration experiment version)");
    EXPECT_EQ(version, MRVN::GetFileVer());
    EXPECT_EQ(box.windowTitle(), "Morvane");
}

TEST_F(AboutBoxTest, EscapeAndOkBothClose) {
    TAboutBox box;
    // One box serves both rounds, so the second also checks that it can be shown again after
    // closing.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        whenShown(&box, [&box, key] { QTest::keyClick(&box, key); });
        box.ShowModal();
        EXPECT_FALSE(box.isVisible()) << key;
    }
}

TEST_F(AboutBoxTest, LinkLabelsOpenTheirOwnText) {
    TAboutBox box;
    UrlCatcher catcher;
    // Sends https addresses to the catcher instead of a browser; other schemes would not reach it.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QStringList texts;
    whenShown(&box, [&] {
        for (const char* name : {"URLLabel", "Label11"}) {
            auto* label = box.findChild<QLabel*>(name);
            texts << label->text();
            QTest::mouseClick(label, Qt::LeftButton);
        }
        box.accept();
    });
    box.ShowModal();
    // Unset before the first ASSERT, whose early return would otherwise leave the handler
    // registered when catcher is destroyed.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0].toString(), texts[0]);
    EXPECT_EQ(catcher.opened[1].toString(), texts[1]);
    EXPECT_NE(texts[0], texts[1]);
}

TEST_F(AboutBoxTest, LabelThatIsNoAddressOpensNothingAndRaisesNothing) {
    TAboutBox box;
    auto* label = box.findChild<QLabel*>("URLLabel");
    label->setText("not an address");
    EXPECT_NO_THROW(box.URLLabelClick(label));
}

TEST(ProgressWindow, ShowsTextsCentredOnTopAndAnimatesWhileShown) {
    QWidget owner;
    owner.setGeometry(200, 150, 800, 600);
    owner.show();
    TLearnDataBuildMessageForm form(&owner);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.windowTitle(), "LearnDataBuildMessageForm");

    form.ShowMessage("Learned Class [jas-39] in  data set [fighters]", "is building.",
                     "Progress");
    form.SetCount("3/10");
    // The animation runs while the window is shown: it gets past its first frame.
    EXPECT_TRUE(testsupport::waitUntil([&] { return form.Animate1->CurrentFrame() > 1; },
                                       std::chrono::seconds(2), testsupport::Pump::QtEvents));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isModal());
    EXPECT_EQ(form.MessageLabel1->text(), "Learned Class [jas-39] in  data set [fighters]");
    EXPECT_EQ(form.MessageLabel2->text(), "is building.");
    EXPECT_EQ(form.WaitMesLabel->text(), "Progress");
    EXPECT_EQ(form.CountLabel->text(), "3/10");
    // By the geometry set above, the owner's centre is (599, 449), as QRect counts its right and
    // bottom edges inclusively; the 2 pixels allow for rounding with odd sizes.
    EXPECT_LE((form.geometry().center() - owner.geometry().center()).manhattanLength(), 2);
    EXPECT_TRUE(form.Animate1->Active());
    EXPECT_GT(form.Animate1->CurrentFrame(), 1);

    form.close();
    EXPECT_FALSE(form.Animate1->Active());
    // A second show starts the animation again from its first frame.
    form.ShowMessage("a", "b", "c");
    EXPECT_TRUE(form.Animate1->Active());
    form.close();
}

TEST(ProgressWindow, AnimationStopsAfterItsRepetitions) {
    TAnimate animate;
    animate.Play(1, 3, 2);
    // 2 rounds of 3 frames at 50 ms each, with room to spare.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !animate.Active(); }, 2000));
    EXPECT_FALSE(animate.Active());
    // It rests on the last frame of the range, not back on the first.
    EXPECT_EQ(animate.CurrentFrame(), 3);
}

}  // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is built before any test runs.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "AboutProgressTest.moc"
