/*
 * Checks that dialogs reopen where they were closed, and where they go when the stored place is
 * missing or unusable. A table pairs a factory for each dialog with the two INI keys of its left
 * and top. Most of the tests run over it, moving and closing dialogs or writing the keys directly.
 * The INI store is the shared state: closing a dialog writes its place and showing one reads it,
 * so a place has to be committed before the dialog opens.
 */
#include <QGuiApplication>
#include <QScreen>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>

#include "DialogDriver.h"
#include "dialogs/ClassFrm.h"
#include "dialogs/InputSettingFrm.h"
#include "dialogs/LearnDataSetsFrm.h"
#include "dialogs/LearnSettingFrm.h"
#include "dialogs/NewLearnDataSetFrm.h"
#include "dialogs/OutputSettingFrm.h"
#include "settings/MorvaneDef.h"

namespace {

struct PositionCase {
    const char* dialog;
    // A factory rather than a dialog, so that a test can start from a fresh instance that knows
    // nothing of earlier moves.
    std::function<std::unique_ptr<TSettingDialog>()> make;
    const QString* left;
    const QString* top;
};

class Position : public DialogTest {};

// At namespace scope the set outlives the editor dialogs it is handed to.
MRVN::typLearnDataSet editedSet;

std::vector<PositionCase> positionCases() {
    return {
        {"input", [] { return std::make_unique<TInputSettingForm>(); },
         &INI_WINLEFT_INPUT_SETTING, &INI_WINTOP_INPUT_SETTING},
        {"output", [] { return std::make_unique<TOutputSettingForm>(); },
         &INI_WINLEFT_OUTPUT_SETTING, &INI_WINTOP_OUTPUT_SETTING},
        {"learn", [] { return std::make_unique<TLearnSettingForm>(); },
         &INI_WINLEFT_LEARN_SETTING, &INI_WINTOP_LEARN_SETTING},
        {"editor",
         [] {
             auto form = std::make_unique<TLearnDataSetsForm>();
             form->setDataSet("cars", editedSet);
             return form;
         },
         &INI_WINLEFT_DATA_SET_SETTING, &INI_WINTOP_DATA_SET_SETTING},
        {"new data set", [] { return std::make_unique<TNewLearnDataSetForm>(); },
         &INI_WINLEFT_NEW_DATA_SET_SETTING, &INI_WINTOP_NEW_DATA_SET_SETTING},
        {"class", [] { return std::make_unique<TClassForm>(); }, &INI_WINLEFT_CLASS_SETTING,
         &INI_WINTOP_CLASS_SETTING},
    };
}

}  // namespace

TEST_F(Position, EachDialogSavesItsPositionOnCloseAndRestoresItOnShow) {
    int shift = 0;
    for (const PositionCase& c : positionCases()) {
        // Each dialog gets a place of its own, from (150, 90) to (215, 155) for the sixth, so keys
        // swapped between two dialogs show up.
        const QPoint where(150 + shift, 90 + shift);
        shift += 13;
        {
            auto form = c.make();
            form->open();
            waitActive(form.get());
            // The move comes after showing, since showing sets the position itself.
            form->move(where);
            QTest::keyClick(form.get(), Qt::Key_Escape);  // closes with Cancel
            EXPECT_FALSE(form->isVisible()) << c.dialog;
        }
        MRVN::MRVNRegIni ini;
        EXPECT_EQ(MRVN::readRegInteger(&ini, INI_DEF_STANDARD, *c.left, -1), where.x()) << c.dialog;
        EXPECT_EQ(MRVN::readRegInteger(&ini, INI_DEF_STANDARD, *c.top, -1), where.y()) << c.dialog;

        auto again = c.make();
        again->open();
        // Compared without waiting: the place must already be set when open() returns.
        EXPECT_EQ(again->pos(), where) << c.dialog;
        again->reject();
    }
}

TEST_F(Position, APlaceOffEveryMonitorIsNotRestored) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The third place leaves six rows of the available area for the dialog, too little to count as
    // on the monitor. The last would overflow an int if a height were added to its top.
    const std::vector<QPoint> stored = {{-30000, 40000}, {screen.right() + 500, 10},
                                        {10, screen.bottom() - 5}, {INT_MIN, INT_MAX}};
    for (const QPoint& where : stored) {
        for (const PositionCase& c : positionCases()) {
            {
                MRVN::MRVNRegIni ini;
                MRVN::writeRegInteger(&ini, INI_DEF_STANDARD, *c.left, where.x());
                MRVN::writeRegInteger(&ini, INI_DEF_STANDARD, *c.top, where.y());
                ini.Commit();
            }
            auto form = c.make();
            form->open();
            const QRect shown(form->pos(), form->size());
            // Centred on the primary monitor, whole.
            EXPECT_TRUE(screen.contains(shown)) << c.dialog << " at " << where.x() << ","
                                                << where.y();
            // One pixel is allowed, as halving an odd width rounds.
            EXPECT_LE(std::abs(shown.center().x() - screen.center().x()), 1) << c.dialog;
            form->reject();
            // And saved from there.
            MRVN::MRVNRegIni ini;
            EXPECT_EQ(MRVN::readRegInteger(&ini, INI_DEF_STANDARD, *c.left, -1), form->pos().x());
        }
    }
    // A place partly on the monitor is kept as it is.
    {
        MRVN::MRVNRegIni ini;
        MRVN::writeRegInteger(&ini, INI_DEF_STANDARD, INI_WINLEFT_INPUT_SETTING, -100);
        MRVN::writeRegInteger(&ini, INI_DEF_STANDARD, INI_WINTOP_INPUT_SETTING, 20);
        ini.Commit();
    }
    TInputSettingForm form;
    form.open();
    EXPECT_EQ(form.pos(), QPoint(-100, 20));
    form.reject();
}

TEST_F(Position, ShowModalReturnsTheResult) {
    TInputSettingForm form;
    // The handler must be in place before ShowModal, which gives its result once the dialog is
    // closed.
    whenModal<TInputSettingForm>([](TInputSettingForm* f) { QTest::keyClick(f, Qt::Key_Escape); });
    EXPECT_EQ(form.ShowModal(), QDialog::Rejected);
    whenModal<TInputSettingForm>([](TInputSettingForm* f) { QTest::keyClick(f, Qt::Key_Return); });
    EXPECT_EQ(form.ShowModal(), QDialog::Accepted);
}

// With no stored place a dialog opens centred on the window that owns it, wherever
// that window stands; not at the top-left corner of the screen.
TEST_F(Position, WithoutAStoredPlaceEachDialogOpensCentredOnItsOwner) {
    // Two owners that differ in place and size: a dialog centred on the screen could not match
    // both.
    for (const QRect ownerPlace : {QRect(300, 200, 760, 520), QRect(40, 60, 900, 600)}) {
        QWidget owner;
        owner.setGeometry(ownerPlace);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        for (const PositionCase& c : positionCases()) {
            auto form = c.make();
            // The flags are passed along because setParent without them would turn the dialog into
            // a plain child widget inside the owner.
            form->setParent(&owner, form->windowFlags());
            form->open();
            waitActive(form.get());
            // Whole frames are compared, title bars included, so both windows have to be on screen
            // first.
            const QPoint offset = form->frameGeometry().center() - owner.frameGeometry().center();
            EXPECT_LE(std::abs(offset.x()), 1) << c.dialog << " at " << form->pos().x();
            EXPECT_LE(std::abs(offset.y()), 1) << c.dialog << " at " << form->pos().y();
            form->reject();
            form->setParent(nullptr);  // deleted here, not with the owner
            MRVN::MRVNRegIni ini;  // closing stores the place: forget it for the next owner
            ini.EraseSection(INI_DEF_STANDARD);
            ini.Commit();
        }
    }
}
