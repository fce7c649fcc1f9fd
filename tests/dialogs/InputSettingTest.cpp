#include <QCheckBox>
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
    void SetUp() override {
        DialogTest::SetUp();
        MRVN::typInputSetting s;
        s.maxImage = 7;
        s.maxObjDetect = 8;
        s.maxObjDetectThread = 9;
        s.lastSelection = QStringLiteral("10 20 300 400");
        MRVN::saveInputSetting(s);
    }

    static MRVN::typInputSetting stored() {
        MRVN::typInputSetting s;
        MRVN::loadInputSetting(s);
        return s;
    }

    QSpinBox* box(const char* name) { return child<QSpinBox>(&form, name); }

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
    EXPECT_EQ(box("MaxMatNumberBox")->value(), 7);
    EXPECT_EQ(box("MaxObjDetectNumberBox")->value(), 8);
    EXPECT_EQ(box("MaxObjDetectThreadNumberBox")->value(), 9);
    EXPECT_EQ(child<QLineEdit>(&form, "FileNameEdit")->toolTip(),
              "File Name is C/C++ printf format.  e.g. image%04d.png");
    EXPECT_EQ(child<QCheckBox>(&form, "SkipUnchangedCheckBox")->text(), "Skip unchanged frames");
    EXPECT_TRUE(child<QCheckBox>(&form, "SkipUnchangedCheckBox")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(&form, "SkipUnchangedCheckBox")->isEnabled());
    click(child<QPushButton>(&form, "CancelButton"));
}

TEST_F(InputSetting, SkipUnchangedFramesIsShownAndStoredOnOk) {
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

TEST_F(InputSetting, OkWithoutChangesRewritesCountsAndRectangleAsLoaded) {
    // Something else changes the store while the dialog is open; OK writes back
    // exactly what the dialog loaded when it was shown.
    auto pending = whenModal<TInputSettingForm>([](TInputSettingForm* f) {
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
        click(child<QPushButton>(&form, "CancelButton"));
    });
    EXPECT_EQ(form.ShowModal(), QDialog::Rejected);
    EXPECT_EQ(stored().maxImage, 7);
    EXPECT_EQ(stored().maxObjDetectThread, 9);

    form.open();
    EXPECT_EQ(box("MaxMatNumberBox")->value(), 7);
    EXPECT_EQ(box("MaxObjDetectThreadNumberBox")->value(), 9);
    EXPECT_TRUE(child<QRadioButton>(&form, "DesktopRadioButton")->isChecked());
    form.reject();
}

TEST_F(InputSetting, TypedCountsAreBroughtIntoRange) {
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
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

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
