/*
 * Turns a click on the shown picture into a change of the run's learning data. popup wraps show,
 * which finds the object under the click, offers a menu and passes the choice to file, newClass or
 * undo, or opens a folder itself. Both filing routes end in fileAs, whose record in last is what
 * undo consumes, and whose flash uses the rectangle show left in filedRect. The run can end while
 * the menu or the class dialog is open, so the data set is fetched from the controller again after
 * each of them.
 */
#include "app/gui/TTeachMenu.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "app/TRunController.h"
#include "dialogs/ClassFrm.h"
#include "nslib/gui/nsLib.h"
#include "output/gui/TImageView.h"
#include "recog/LearnData.h"
#include "settings/MorvaneDef.h"

namespace {

constexpr int kStatusMs = 8000;

// A class record with the colours chosen in the class dialog.
MRVN::typClassSetting classWithColour(const std::string& name, QColor box, QColor text) {
    MRVN::typClassSetting cls;
    cls.name = name;
    const QColor colours[2] = {box, text};
    // The pointers write straight into cls, in red, green, blue order: a box colour of (255, 128,
    // 0) makes color {255, 128, 0}.
    uint8_t* targets[2] = {cls.color, cls.stringColor};
    for (int k = 0; k < 2; ++k) {
        targets[k][0] = static_cast<uint8_t>(colours[k].red());
        targets[k][1] = static_cast<uint8_t>(colours[k].green());
        targets[k][2] = static_cast<uint8_t>(colours[k].blue());
    }
    return cls;
}

}  // namespace

TTeachMenu::TTeachMenu(QWidget* window_, TRunController& controller_, QStatusBar* statusBar_)
    : QObject(window_),
      window(window_),
      controller(controller_),
      statusBar(statusBar_),
      classForm(new TClassForm(window_)) {}

TTeachMenu::~TTeachMenu() = default;

void TTeachMenu::say(const QString& text) {
    if (statusBar) statusBar->showMessage(text, kStatusMs);
}

void TTeachMenu::popup(QPoint at, QPoint global, int shownFrame, QSize shownSize) {
    // Nothing may escape into the event dispatch (this runs inside the run's pump).
    try {
        show(at, global, shownFrame, shownSize);
    } catch (const std::exception& e) {
        nsLib::ErrMsgBox(window, "Teaching failed: %s", e.what());
    }
}

void TTeachMenu::show(QPoint at, QPoint global, int shownFrame, QSize shownSize) {
    MRVN::typLearnDataSet* dataSet = controller.RunDataSet();
    if (!dataSet) return;
    TRunController::TShownObject object;
    if (!controller.ObjectAt(shownFrame, cv::Size(shownSize.width(), shownSize.height()),
                             cv::Point(at.x(), at.y()), object)) {
        say(QStringLiteral("No object here."));
        return;
    }
    TContour candidate;
    candidate.rect = object.rect;
    candidate.binImage = object.mask;
    // Both images are taken before the menu opens, so the choice applies to the object that was
    // clicked, whatever the picture shows by then.
    const cv::Mat image = MRVN::LearningImageOf(candidate);
    const cv::Mat colour = object.colour;

    QMenu menu(window);
    menu.setObjectName(QStringLiteral("TeachMenu"));
    // Which object a choice files: outlined in the picture, named in the first line.
    const bool named =
        object.classNo >= 0 && object.classNo < static_cast<int>(dataSet->classes.size());
    // The ordinal counts from zero, so ordinal 0 reads "Object 1"; a class number outside the
    // list, such as -1, reads "Unknown".
    QAction* title = menu.addAction(
        QStringLiteral("Object %1: %2 x %3, now %4")
            .arg(object.ordinal + 1)
            .arg(object.rect.width)
            .arg(object.rect.height)
            .arg(named ? QString::fromStdString(
                             dataSet->classes[static_cast<std::size_t>(object.classNo)].name)
                       : QStringLiteral("Unknown")));
    title->setObjectName(QStringLiteral("TeachObjectTitle"));
    title->setEnabled(false);
    menu.addSeparator();
    const QRect outline(object.shownRect.x, object.shownRect.y, object.shownRect.width,
                        object.shownRect.height);
    // Kept in a member because fileAs, which flashes it after the menu has closed, is not given
    // the object.
    filedRect = outline;
    if (view) view->setOutline(outline);
    for (std::size_t k = 0; k < dataSet->classes.size(); ++k) {
        QAction* action = menu.addAction(QString::fromStdString(dataSet->classes[k].name));
        // The data is the class's index in the list. The fixed entries carry none, and toInt()
        // would turn that into 0, the first class, so show must deal with each of them before its
        // last line files the choice.
        action->setData(static_cast<int>(k));
    }
    menu.addSeparator();
    QAction* newClassAction = menu.addAction(QStringLiteral("New class..."));
    QAction* openFolder = menu.addAction(QStringLiteral("Open the class folder"));
    menu.addSeparator();
    QAction* undoAction = menu.addAction(QStringLiteral("Undo last example"));
    undoAction->setEnabled(last.has_value());

    // exec() runs its own event loop until the menu closes, and returns null when nothing was
    // chosen.
    QAction* chosen = menu.exec(global);
    if (view) view->setOutline(QRect());
    // The run may have ended while the menu was open.
    dataSet = controller.RunDataSet();
    if (!chosen || !dataSet) return;
    if (chosen == newClassAction) return newClass(image, colour);
    if (chosen == undoAction) return undo();
    if (chosen == openFolder) {
        const int classNo =
            object.classNo >= 0 && object.classNo < static_cast<int>(dataSet->classes.size())
                ? object.classNo
                : 0;
        const std::string& name = dataSet->classes[static_cast<std::size_t>(classNo)].name;
        const std::string folder = dataSet->directory + "/" + name;
        // Only a class folder is opened, never whatever else stands there.
        std::error_code ec;
        // With ec, is_directory returns false on an error instead of throwing, so a missing folder
        // ends in the message box.
        if (dataSet->directory.empty() || !MRVN::isValidStoreName(name) ||
            !std::filesystem::is_directory(folder, ec)) {
            nsLib::ErrMsgBox(window, "The folder [%s] cannot be opened.", folder.c_str());
        } else if (!QDesktopServices::openUrl(
                       QUrl::fromLocalFile(QString::fromStdString(folder)))) {
            // No program here opens folders: the path goes where the user can paste it.
            QGuiApplication::clipboard()->setText(QString::fromStdString(folder));
            nsLib::ErrMsgBox(window,
                             "No program opens the folder [%s].\nNo program on this system "
                             "opened the folder:\n%s\nThe path is on the clipboard.",
                             folder.c_str(), folder.c_str());
        }
        return;
    }
    file(chosen->data().toInt(), image, colour);
}

void TTeachMenu::file(int classNo, const cv::Mat& image, const cv::Mat& colour) {
    fileAs(classNo, image, colour);
}

// Files the images under the class and returns whether that worked. last changes only on success,
// so after a failure undo still refers to the filing before it; each success replaces it, which
// leaves one step of undo.
bool TTeachMenu::fileAs(int classNo, const cv::Mat& image, const cv::Mat& colour) {
    MRVN::typLearnDataSet* dataSet = controller.RunDataSet();
    if (!dataSet) return false;
    MRVN::TFiledExample filed;
    std::string why;
    if (!MRVN::FileExample(*dataSet, classNo, image, colour, filed, &why)) {
        nsLib::ErrMsgBox(window, "The object cannot be filed: %s.", why.c_str());
        return false;
    }
    last = filed;
    say(QStringLiteral("%1: example %2 added")
            .arg(QString::fromStdString(filed.className))
            .arg(filed.examples));
    flash(filedRect);
    return true;
}

void TTeachMenu::newClass(const cv::Mat& image, const cv::Mat& colour) {
    MRVN::typLearnDataSet* dataSet = controller.RunDataSet();
    if (!dataSet) return;
    // The class is added to the stored data set of the run; one that is not stored
    // (a selection that names nothing) must not be written under another name.
    MRVN::typLearnSetting stored;
    MRVN::loadLearnSetting(stored);
    if (!stored.dataSets.count(dataSet->name) || dataSet->directory.empty()) {
        nsLib::ErrMsgBox(window,
                         "The learning data set in use [%s] is not stored; "
                         "add it in Learn Setting first.",
                         dataSet->name.c_str());
        return;
    }
    // A readable label: a box colour of its own, text black or white on it.
    classForm->PrepareNewClass(dataSet->classes.size());
    if (classForm->ShowModal() != QDialog::Accepted) return;
    // The run may end while the dialog waits for the user, so the pointer fetched before it must
    // not be used past this point.
    dataSet = controller.RunDataSet();
    if (!dataSet) return;
    // Trimmed before the comparison, so " cat " counts as the existing "cat".
    const std::string name = classForm->ClassNameEdit->text().trimmed().toStdString();
    for (const auto& cls : dataSet->classes)
        if (cls.name == name) {
            nsLib::ErrMsgBox(window, "Class [%s] already exists.", name.c_str());
            return;
        }
    // Appending keeps the numbers of the existing classes: with three classes, 0 to 2, the new one
    // becomes 3. It has to be in the list before the save, which is handed the whole data set, so
    // both failure paths take it off again.
    dataSet->classes.push_back(classWithColour(name, classForm->ColorPanel->color(),
                                               classForm->StringColorPanel->color()));
    try {
        if (!MRVN::saveLearnDataSetSetting(dataSet->name, *dataSet)) {
            dataSet->classes.pop_back();
            nsLib::ErrMsgBox(window, "Class [%s] cannot be saved.", name.c_str());
            return;
        }
    } catch (const MRVN::StoreError& e) {
        dataSet->classes.pop_back();
        nsLib::ErrMsgBox(window, "%s", e.what());
        return;
    }
    // The class map takes the new class (with what its folder may hold already); the
    // drawing takes its name and colours between two passes of the run.
    const int classNo = static_cast<int>(dataSet->classes.size()) - 1;
    MRVN::LoadAddedClassLearnedData(*dataSet, classNo, true);
    controller.ReloadDrawingLater();
    // The class is already saved and stays when the filing fails, so the text says which half
    // succeeded.
    if (!fileAs(classNo, image, colour))
        say(QStringLiteral("Class %1 added; the object was not filed")
                .arg(QString::fromStdString(name)));
}

void TTeachMenu::flash(QRect rect) {
    if (!view || rect.isEmpty()) return;
    // On, off, on, off: about a second, then the picture is as it was.
    constexpr int kToggles = 6;
    // The outline is on at 0, 320 and 640 ms and off at 160, 480 and 800 ms; the last timer clears
    // it at 960 ms.
    constexpr int kToggleMs = 160;
    for (int n = 0; n < kToggles; ++n) {
        const bool on = n % 2 == 0;
        // The timers are all queued at once and flash returns without waiting. view is their
        // context object, so Qt drops those still pending if it is destroyed, and the copied
        // pointer is not used after that.
        QTimer::singleShot(n * kToggleMs, view, [shownOn = view, rect, on] {
            shownOn->setOutline(on ? rect : QRect());
        });
    }
    QTimer::singleShot(kToggles * kToggleMs, view, [shownOn = view] { shownOn->setOutline(QRect()); });
}

void TTeachMenu::undo() {
    MRVN::typLearnDataSet* dataSet = controller.RunDataSet();
    if (!dataSet || !last) return;
    std::string why;
    // last survives a failed removal, so the user can try again; on success the message must read
    // its class name before reset() empties it.
    if (!MRVN::UndoExample(*dataSet, *last, &why)) {
        nsLib::ErrMsgBox(window, "The last example cannot be taken back: %s.", why.c_str());
        return;
    }
    say(QStringLiteral("%1: example removed").arg(QString::fromStdString(last->className)));
    last.reset();
}
