/*
 * Tests the input settings dialog against a real settings store in a temporary folder. The fixture
 * saves known counts and a rectangle, a test shows the form, works it by key and mouse and leaves
 * through OK or Cancel, and the store is then read again to see what was kept. Button1 is the OK
 * button here. Tests that use open() get control back at once and drive the form directly, while
 * those that use ShowModal() block and need their action registered beforehand.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QPushButton>
#include <QSpinBox>
#include <QLineEdit>
#include <QFile>
#include <QDir>
#include <QFileInfo>

#include "DialogDriver.h"
#include "dialogs/InputSettingFrm.h"
#include "settings/MorvaneDef.h"

namespace {

class InputSetting : public DialogTest {
protected:
    // The base class must run first, as it points the store at the temporary folder; saving
    // earlier would write to the user's own settings. The values differ from one another, so a
    // mixed-up field shows.
    void SetUp() override {
        DialogTest::SetUp();
        MRVN::typInputSetting s;
        s.maxImage = 7;
        s.maxObjDetect = 8;
        s.maxObjDetectThread = 9;
        s.lastSelection = QStringLiteral("10 20 300 400");
        MRVN::saveInputSetting(s);
    }

    // Reads the store afresh on each call, so the checks see what was written and not what the
    // form holds.
    static MRVN::typInputSetting stored() {
        MRVN::typInputSetting s;
        MRVN::loadInputSetting(s);
        return s;
    }

    // Gives the raw file so a test can tell a missing key from one holding the default, which
    // stored() does not show. An unreadable file gives an empty string, in which a search finds no
    // key.
    static QString storeText() {
        QFile file(MRVN::storeFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QSpinBox* box(const char* name) { return child<QSpinBox>(&form, name); }
    QComboBox* sourceList() { return child<QComboBox>(&form, "CaptureSourceComboBox"); }

    // The fixture's members are constructed before SetUp runs, so the form is older than the
    // stored values and picks them up when it is shown.
    TInputSettingForm form;
};

}  // namespace

TEST_F(InputSetting, ShowsDesktopAndStoredCountsWithOtherSourcesDisabled) {
    form.open();
    waitActive(&form);
    EXPECT_EQ(form.windowTitle(), "InputSetting");
    EXPECT_TRUE(child<QRadioButton>(&form, "DesktopRadioButton")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&form, "DesktopRadioButton")->isEnabled());
    for (const char* name :
         {"ImagesRadioButton", "DirEdit", "DirBtn", "FileNameEdit", "ImagesCheckBtn",
          "MovieFileRadioButton", "MovieFileEdit", "MovieFileSelectBtn", "FpsNumberBox",
          "MovieFileCheckBtn", "CameraRadioButton", "DeviceNumberBox", "DeviceCheckBtn"})
        EXPECT_FALSE(child<QWidget>(&form, name)->isEnabled()) << name;
    // The greyed sources say why they are grey.
    for (const char* name : {"ImagesRadioButton", "MovieFileRadioButton", "CameraRadioButton"})
        EXPECT_TRUE(child<QWidget>(&form, name)->toolTip().startsWith("Not available:")) << name;
    EXPECT_EQ(box("MaxMatNumberBox")->value(), 7);
    EXPECT_EQ(box("MaxObjDetectNumberBox")->value(), 8);
    EXPECT_EQ(box("MaxObjDetectThreadNumberBox")->value(), 9);
    EXPECT_EQ(child<QLineEdit>(&form, "FileNameEdit")->toolTip(),
              "File Name is C/C++ printf format.  e.g. image%04d.png");
    EXPECT_EQ(child<QCheckBox>(&form, "SkipUnchangedCheckBox")->text(), "Skip unchanged frames");
    EXPECT_TRUE(child<QCheckBox>(&form, "SkipUnchangedCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&form, "SkipUnchangedCheckBox")->isEnabled());
    EXPECT_EQ(sourceList()->currentText(), "Automatic (portal on Wayland, else X11)");
    EXPECT_TRUE(sourceList()->isEnabled());
    EXPECT_TRUE(sourceList()->toolTip().contains("WAYLAND_DISPLAY"));
    click(child<QPushButton>(&form, "CancelButton"));
}

TEST_F(InputSetting, SkipUnchangedFramesIsShownAndStoredOnOk) {
    // The box starts checked, so the first round clears it and the second sets it again. The check
    // against !skip also proves that the reopened form shows what the round before stored.
    for (const bool skip : {false, true}) {
        form.open();
        waitActive(&form);
        auto* box = child<QCheckBox>(&form, "SkipUnchangedCheckBox");
        EXPECT_EQ(box->isChecked(), !skip);
        click(box);
        click(child<QPushButton>(&form, "Button1"));
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(stored().skipUnchangedFrames, skip);
        EXPECT_EQ(stored().maxImage, 7);
    }
}

// "Automatic" leaves no value in the store. The null source (tests only) is listed
// only while the store holds it, so that OK keeps it.
TEST_F(InputSetting, CaptureSourceIsShownAndStoredOnOk) {
    using MRVN::CaptureSource;
    // The order must follow the values of CaptureSource, because the enum value is used as the
    // index into this list.
    const QStringList names{"Automatic (portal on Wayland, else X11)", "X11",
                            "Desktop portal (PipeWire)", "Null (tests only)"};
    const struct {
        CaptureSource before;
        CaptureSource chosen;
        const char* value;  // the stored text, or null for no value
    } cases[] = {{CaptureSource::Auto, CaptureSource::Auto, nullptr},
                 {CaptureSource::Auto, CaptureSource::X11, "x11"},
                 {CaptureSource::X11, CaptureSource::Portal, "portal"},
                 {CaptureSource::Portal, CaptureSource::Auto, nullptr},
                 {CaptureSource::Null, CaptureSource::Null, "null"},
                 {CaptureSource::Null, CaptureSource::X11, "x11"}};
    for (const auto& c : cases) {
        const QString shown = names.at(static_cast<int>(c.before));
        // Changing the loaded settings rather than a new object keeps the counts from SetUp, which
        // the maxImage check at the end relies on.
        MRVN::typInputSetting s = stored();
        s.captureSource = c.before;
        MRVN::saveInputSetting(s);
        form.open();
        waitActive(&form);
        QStringList listed;
        for (int i = 0; i < sourceList()->count(); ++i) listed << sourceList()->itemText(i);
        // With the null source stored all 4 names are expected, otherwise the first 3.
        EXPECT_EQ(listed, names.mid(0, c.before == CaptureSource::Null ? 4 : 3))
            << shown.toStdString();
        EXPECT_EQ(sourceList()->currentText(), shown);
        sourceList()->setCurrentIndex(sourceList()->findText(names.at(static_cast<int>(c.chosen))));
        click(child<QPushButton>(&form, "Button1"));
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(stored().captureSource, c.chosen) << shown.toStdString();
        const QString text = storeText();
        EXPECT_EQ(text.contains("INPUT_CAPTURE_SOURCE"), c.value != nullptr) << text.toStdString();
        if (c.value) {
            EXPECT_TRUE(text.contains(QStringLiteral("INPUT_CAPTURE_SOURCE=") + c.value))
                << text.toStdString();
        }
        EXPECT_EQ(stored().maxImage, 7);
    }
}

TEST_F(InputSetting, OkWithoutChangesRewritesCountsAndRectangleAsLoaded) {
    // Something else changes the store while the dialog is open; OK writes back
    // exactly what the dialog loaded when it was shown.
    auto pending = whenModal<TInputSettingForm>([](TInputSettingForm* f) {
        // This runs inside ShowModal() below, after the form has loaded its values. None of these
        // numbers may survive the OK click.
        MRVN::typInputSetting other;
        other.maxImage = 1;
        other.maxObjDetect = 2;
        other.maxObjDetectThread = 3;
        other.lastSelection = QStringLiteral("1 1 2 2");
        MRVN::saveInputSetting(other);
        click(f->findChild<QPushButton*>(QStringLiteral("Button1")));
    });
    EXPECT_EQ(form.ShowModal(), QDialog::Accepted);
    EXPECT_TRUE(pending.ran());
    const MRVN::typInputSetting s = stored();
    EXPECT_EQ(s.maxImage, 7);
    EXPECT_EQ(s.maxObjDetect, 8);
    EXPECT_EQ(s.maxObjDetectThread, 9);
    EXPECT_EQ(s.lastSelection, "10 20 300 400");
}

TEST_F(InputSetting, CancelAfterEditsStoresNothingAndNextShowHasStoredValues) {
    whenModal<TInputSettingForm>([this](TInputSettingForm*) {
        typeInto(box("MaxMatNumberBox"), "55");
        typeInto(box("MaxObjDetectThreadNumberBox"), "66");
        sourceList()->setCurrentIndex(sourceList()->findText("Desktop portal (PipeWire)"));
        click(child<QPushButton>(&form, "CancelButton"));
    });
    EXPECT_EQ(form.ShowModal(), QDialog::Rejected);
    EXPECT_EQ(stored().maxImage, 7);
    EXPECT_EQ(stored().maxObjDetectThread, 9);
    EXPECT_EQ(stored().captureSource, MRVN::CaptureSource::Auto);
    EXPECT_FALSE(storeText().contains("INPUT_CAPTURE_SOURCE"));

    form.open();
    // Opening again must reload from the store, as the same form object still took the typed 55
    // and 66 before the cancel.
    EXPECT_EQ(box("MaxMatNumberBox")->value(), 7);
    EXPECT_EQ(box("MaxObjDetectThreadNumberBox")->value(), 9);
    EXPECT_EQ(sourceList()->currentText(), "Automatic (portal on Wayland, else X11)");
    EXPECT_TRUE(child<QRadioButton>(&form, "DesktopRadioButton")->isChecked());
    form.reject();
}

TEST_F(InputSetting, TypedCountsAreBroughtIntoRange) {
    // A typed 0 is raised to 1. For 1234 the result is 123, not 999: the fourth digit is refused
    // while typing, instead of the finished number being lowered to 999.
    struct Case {
        const char* typed;
        int stored;
    } cases[] = {{"0", 1}, {"1234", 123}, {"999", 999}, {"42", 42}};
    for (const Case& c : cases) {
        form.open();
        waitActive(&form);
        QSpinBox* count = box("MaxObjDetectNumberBox");
        count->setFocus();
        typeInto(count, QString::fromLatin1(c.typed));
        // Tab moves the focus away, which makes the spin box settle the typed text into a value
        // before OK is clicked.
        QTest::keyClick(count, Qt::Key_Tab);
        click(child<QPushButton>(&form, "Button1"));
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(stored().maxObjDetect, c.stored) << c.typed;
    }
}

TEST_F(InputSetting, StoreFailureIsShownAndTheDialogStaysOpen) {
    form.open();
    waitActive(&form);
    // The settings folder becomes a plain file: nothing can be written any more.
    const QString folder = QFileInfo(MRVN::storeFilePath()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    // Opening for writing creates the file, and a file with the folder's name stops the folder
    // from being made again.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The answer is registered before the click, because the message box blocks inside it until
    // answered.
    auto seen = answerBox();
    click(child<QPushButton>(&form, "Button1"));
    EXPECT_TRUE(seen.shown());
    EXPECT_EQ(*seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(form.isVisible());
    auto closing = answerBox();  // the position cannot be saved either
    click(child<QPushButton>(&form, "CancelButton"));
    EXPECT_TRUE(closing.shown());
    EXPECT_FALSE(form.isVisible());
}
