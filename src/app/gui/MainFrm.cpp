/*
 * Builds the main window and joins its buttons, menu and keys to a run controller, for which the
 * window in turn acts as host. Execute ends in the controller's ForeBtnClick, which returns when
 * the run is over. Meanwhile the controller calls back here for the output switches, the panel
 * size, the capture rectangle and the message pump, and clicks and resizes are handled from inside
 * that pump. The controls are built in the constructor, but the picture view comes with the first
 * show, so a resize before that has no view to serve. The controller is destroyed while the
 * controls it calls back into still exist.
 */
#include "app/gui/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "app/gui/AppForms.h"
#include "app/gui/THelpForm.h"
#include "app/gui/TTeachMenu.h"
#include "app/gui/ToolIcons.h"
#include "capture/gui/OpenCapture.h"
#include "capture/gui/OwnWindowWatch.h"
#include "capture/gui/TSelectRangeForm.h"
#include "dialogs/LearnDataBuildMessageFrm.h"
#include "dialogs/VersionInf.h"
#include "dialogs/WindowPlacement.h"
#include "nslib/gui/nsLib.h"
#include "nslib/nsDebug.h"
#include "output/gui/TImageView.h"
#include "platform/MessagePump.h"
#include "recog/TLearnProgress.h"
#include "settings/MorvaneDef.h"

// Stays null until CreateApplicationForms assigns the window, and is null again once
// DestroyApplicationForms has deleted it.
TMainForm* MainForm = nullptr;

namespace {

// Design-time client area of the window.
constexpr int kClientWidth = 829;
// Leaves out the menu bar, whose height the constructor adds: with a menu 22 pixels high the
// window starts at 829 x 570.
constexpr int kClientHeight = 548;

// Shows the learned-data build in the progress window and keeps the main window
// disabled while a class is being built.
class TLearnProgressWindow : public TLearnProgress {
public:
    // The pointer is only stored here, because the main window passes itself in while it is still
    // being constructed. It is not owned.
    explicit TLearnProgressWindow(QWidget* mainWindow) : mainWindow(mainWindow) {}

    // The build pumps messages, so clicks on the main window would be handled in the middle of it;
    // disabling the window keeps them out until EndBuild.
    void BeginBuild() override { mainWindow->setEnabled(false); }
    void ShowClass(const std::string& message1, const std::string& message2,
                   const std::string& waitMessage) override {
        // The progress window is created after the main window, and its pointer is cleared before
        // the main window is deleted. In both spans the text is dropped and the build goes on
        // without it.
        if (LearnDataBuildMessageForm)
            LearnDataBuildMessageForm->ShowMessage(QString::fromStdString(message1),
                                                   QString::fromStdString(message2),
                                                   QString::fromStdString(waitMessage));
    }
    void SetCount(const std::string& counter) override {
        if (LearnDataBuildMessageForm)
            LearnDataBuildMessageForm->SetCount(QString::fromStdString(counter));
    }
    // Must follow each BeginBuild, or the main window stays disabled and the run can be neither
    // paused nor stopped from it.
    void EndBuild() override {
        if (LearnDataBuildMessageForm) LearnDataBuildMessageForm->close();
        mainWindow->setEnabled(true);
    }

private:
    QWidget* mainWindow;
};

// The main-window layout moves its central widget through a zero-length
// property animation whenever the style animates widgets. Started from a
// resize handled inside the run loop's nested event processing, that
// animation can crash inside Qt. Without the hint the layout sets the
// geometry directly.
class NoWidgetAnimationStyle : public QProxyStyle {
public:
    // A proxy style takes ownership of its base style. A fresh instance of the application's style
    // is therefore created by name, as handing over the application's own object would delete it
    // along with this one.
    NoWidgetAnimationStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_Widget_Animation_Duration) return 0;
        // Every other hint comes from the base style, so the look stays that of the application.
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The button belongs to parent. With TabFocus a mouse click does not move the keyboard focus to
// it, while the Tab key still reaches it.
QPushButton* makeImageButton(QWidget* parent, const char* name, const QString& caption,
                             ToolGlyph glyph) {
    auto* button = new QPushButton(MakeToolIcon(glyph), caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent),
      learnProgress(std::make_unique<TLearnProgressWindow>(this)),
      controller(std::make_unique<TRunController>(static_cast<TRunHost&>(*this))) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Morvane"));
    setWindowIcon(MorvaneAppIcon());
    // System menu only: no minimise or maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // No dock animations: a resize arriving inside the run loop's pump would
    // otherwise start one on the central widget that Qt cannot finish (see
    // NoWidgetAnimationStyle for the zero-length one).
    setAnimated(false);
    buildMenu();
    buildControls();
    // Comes after buildControls, which creates the StatusBar passed here, and uses the controller
    // made in the initializer list.
    teachMenu = new TTeachMenu(this, *controller, StatusBar);
    resize(kClientWidth, kClientHeight + MainMenu->sizeHint().height());
    helpFile = HelpFilePath();
    // Key preview: the window sees keys before the focused control.
    qApp->installEventFilter(this);
    // Our menus and dialogs over the capture rectangle are no new picture of it.
    new TOwnWindowWatch(this);
}

// The filter goes first because it sends Escape to the controller. The controller must end inside
// this body: here its calls to the host still reach this class and its controls, which the base
// class destructor deletes later.
TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    // A run still unwinding ends its threads here, before the view goes.
    controller.reset();
}

void TMainForm::buildMenu() {
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    QMenu* fileMenu = MainMenu->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("FileMenu"));
    QuitMenu = fileMenu->addAction(QStringLiteral("Quit"));
    QuitMenu->setObjectName(QStringLiteral("QuitMenu"));
    QMenu* helpMenu = MainMenu->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("HelpMenuGroup"));
    HelpMenu = helpMenu->addAction(QStringLiteral("&Help"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    HelpMenu->setShortcut(QKeySequence(Qt::Key_F1));
    // F1 works while this window is the active one, whichever of its controls has the focus.
    HelpMenu->setShortcutContext(Qt::WindowShortcut);
    helpMenu->addSeparator();
    AboutMenu = helpMenu->addAction(QStringLiteral("About"));
    AboutMenu->setObjectName(QStringLiteral("AboutMenu"));
    // The menu entry takes the same path as the Quit button, so a run is stopped before the window
    // closes.
    connect(QuitMenu, &QAction::triggered, this, [this] { QuitButtonClick(); });
    connect(HelpMenu, &QAction::triggered, this, [this] { HelpMenuClick(); });
    connect(AboutMenu, &QAction::triggered, this, [this] { AboutMenuClick(); });
}

// Stacks two strips of fixed height over MainPanel, which takes the rest: of the 548 pixels at the
// start, 548 - 29 - 44 = 475 are left for the picture and the status bar. The widgets have Qt
// parents and are deleted with them.
void TMainForm::buildControls() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    auto* centralStyle = new NoWidgetAnimationStyle;
    // A widget does not own the style it is given, so central is made its parent to free it. The
    // style applies to central alone; the controls inside keep the application's style.
    centralStyle->setParent(central);
    central->setStyle(centralStyle);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolButtonPanel = new QWidget(central);
    ToolButtonPanel->setObjectName(QStringLiteral("ToolButtonPanel"));
    ToolButtonPanel->setFixedHeight(29);
    auto* switches = new QHBoxLayout(ToolButtonPanel);
    switches->setContentsMargins(6, 2, 6, 2);
    OutputLearnDataCheckBox =
        new QCheckBox(QStringLiteral("Learning data output"), ToolButtonPanel);
    OutputLearnDataCheckBox->setObjectName(QStringLiteral("OutputLearnDataCheckBox"));
    AnalyzedImageOutputCheckBox =
        new QCheckBox(QStringLiteral("Analyzed image output"), ToolButtonPanel);
    AnalyzedImageOutputCheckBox->setObjectName(QStringLiteral("AnalyzedImageOutputCheckBox"));
    SampleMoviesBtn = makeImageButton(ToolButtonPanel, "SampleMoviesBtn",
                                      QStringLiteral("Sample Movies"), ToolGlyph::SampleMovies);
    // The strip leaves 29 - 2 - 2 = 25 pixels of height, so the icon is reduced from the 24 of
    // makeImageButton to leave room for the button's frame.
    SampleMoviesBtn->setIconSize(QSize(16, 16));
    switches->addWidget(OutputLearnDataCheckBox);
    switches->addSpacing(12);
    switches->addWidget(AnalyzedImageOutputCheckBox);
    switches->addSpacing(12);
    switches->addWidget(SampleMoviesBtn);
    switches->addStretch();

    ToolPanel = new QWidget(central);
    ToolPanel->setObjectName(QStringLiteral("ToolPanel"));
    ToolPanel->setFixedHeight(44);
    auto* tools = new QHBoxLayout(ToolPanel);
    tools->setContentsMargins(4, 2, 4, 2);
    tools->setSpacing(4);
    InputButton = makeImageButton(ToolPanel, "InputButton", QStringLiteral("Input Setting"),
                                  ToolGlyph::Input);
    outputButton = makeImageButton(ToolPanel, "outputButton", QStringLiteral("Output Setting"),
                                   ToolGlyph::Output);
    LearnSettingButton = makeImageButton(ToolPanel, "LearnSettingButton",
                                         QStringLiteral("Learn Setting"), ToolGlyph::Learn);
    ForeBtn = makeImageButton(ToolPanel, "ForeBtn", QStringLiteral(" Execute"), ToolGlyph::Execute);
    PauseButton = new QToolButton(ToolPanel);
    PauseButton->setObjectName(QStringLiteral("PauseButton"));
    PauseButton->setText(QStringLiteral(" Pause"));
    PauseButton->setIcon(MakeToolIcon(ToolGlyph::Pause));
    PauseButton->setIconSize(QSize(24, 24));
    PauseButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A checkable button has already changed its state when clicked is emitted, so
    // PauseButtonClick reads the state the user asks for.
    PauseButton->setCheckable(true);
    PauseButton->setFocusPolicy(Qt::TabFocus);
    StopButton = makeImageButton(ToolPanel, "StopButton", QStringLiteral(" Stop"), ToolGlyph::Stop);
    QuitButton = makeImageButton(ToolPanel, "QuitButton", QStringLiteral("Quit"), ToolGlyph::Quit);
    for (QWidget* button : {static_cast<QWidget*>(InputButton), static_cast<QWidget*>(outputButton),
                            static_cast<QWidget*>(LearnSettingButton),
                            static_cast<QWidget*>(ForeBtn), static_cast<QWidget*>(PauseButton),
                            static_cast<QWidget*>(StopButton), static_cast<QWidget*>(QuitButton)}) {
        // Fits the 44 - 2 - 2 = 40 pixels that ToolPanel leaves between its margins.
        button->setMinimumHeight(38);
        tools->addWidget(button);
    }
    tools->addStretch();

    MainPanel = new QWidget(central);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    auto* mainLayout = new QVBoxLayout(MainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    SrcPanel = new QWidget(MainPanel);
    SrcPanel->setObjectName(QStringLiteral("SrcPanel"));
    SrcPanel->setAttribute(Qt::WA_OpaquePaintEvent, false);
    SrcPanel->setAutoFillBackground(true);
    // Keeps the layout from squeezing the panel to nothing, since its size becomes the size of the
    // image shown in it.
    SrcPanel->setMinimumSize(1, 1);
    SrcPanel->installEventFilter(this);
    StatusBar = new QStatusBar(MainPanel);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    // The picture panel has the only stretch factor, so the status bar keeps its own height and a
    // taller window gives the gain to the picture.
    mainLayout->addWidget(SrcPanel, 1);
    mainLayout->addWidget(StatusBar);

    layout->addWidget(ToolButtonPanel);
    layout->addWidget(ToolPanel);
    layout->addWidget(MainPanel, 1);
    setCentralWidget(central);

    connect(InputButton, &QPushButton::clicked, this, [this] { InputButtonClick(); });
    connect(outputButton, &QPushButton::clicked, this, [this] { outputButtonClick(); });
    connect(LearnSettingButton, &QPushButton::clicked, this, [this] { LearnSettingButtonClick(); });
    connect(ForeBtn, &QPushButton::clicked, this, [this] { ForeBtnClick(); });
    connect(PauseButton, &QToolButton::clicked, this, [this] { PauseButtonClick(); });
    connect(StopButton, &QPushButton::clicked, this, [this] { StopButtonClick(); });
    connect(QuitButton, &QPushButton::clicked, this, [this] { QuitButtonClick(); });
    connect(SampleMoviesBtn, &QPushButton::clicked, this, [this] { SampleMoviesBtnClick(); });
}

// Swaps the extension for .html, or appends it where there is none: "/opt/app/tool" gives
// "/opt/app/tool.html". Whatever follows the last dot of the name counts as the extension, so
// "tool-1.2" gives "tool-1.html".
QString TMainForm::HelpFilePathFor(const QString& executablePath) {
    std::filesystem::path path(executablePath.toStdString());
    path.replace_extension(".html");
    return QString::fromStdString(path.string());
}

QString TMainForm::HelpFilePath() {
    return HelpFilePathFor(QCoreApplication::applicationFilePath());
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The window is shown again after each range selection that hid it. Without this flag FormShow
    // would then create a second view and reset the window's place.
    if (!firstShowDone) {
        firstShowDone = true;
        FormShow();
    }
}

void TMainForm::FormShow() {
    helpFile = HelpFilePath();

    // The view sits at the panel's top-left; showing an image of the panel's size
    // is what sizes it.
    image2 = new TImageView(QString::fromStdString(TRunController::DisplayName), SrcPanel);
    image2->setObjectName(QString::fromStdString(TRunController::DisplayName));
    image2->move(0, 0);
    image2->show();
    teachMenu->setView(image2);
    // The frame number and picture size are read when the menu is asked for, not when the
    // connection is made, so they describe the picture under the click. The controller needs both
    // to find the object there.
    connect(image2, &TImageView::pictureContextMenu, this, [this](QPoint at, QPoint global) {
        teachMenu->popup(at, global, image2->shownFrame(), image2->shownImage().size());
    });
    // Needs the view created above, which carries the display name that ShowBlack draws to.
    TRunController::ShowBlack(DisplayPanelSize());

    SetSeetingButtonsEnabled(true);
    SetControlButtonsEnabled(false);

    nsLib::SetMsgBoxTitle("Morvane");

    // Starts from the window's current geometry; what the call leaves in it is checked against the
    // monitors before it is applied.
    QRect geometry = this->geometry();
    MRVN::setMainFormPosition(geometry);
    // A place off every present monitor, or garbage, is not restored: the window
    // comes up centred on the primary monitor (and is saved from there).
    setGeometry(
        nsPlacement::PlaceOnScreens(geometry.topLeft(), geometry.size(), minimumSizeHint()));
}

// Installed on the application too, so it sees events of other windows and of objects that are no
// widgets. The isWidgetType test must come before the cast, and the window test leaves keys typed
// in dialogs to those dialogs.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SrcPanel && event->type() == QEvent::Resize) {
        // Before the first show there is no view to fit; FormShow sizes it later from the panel as
        // it is then.
        if (image2) SrcPanelResize();
    } else if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
               static_cast<QWidget*>(watched)->window() == this) {
        if (FormKeyDown(static_cast<QKeyEvent*>(event)->key())) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Returns true when the key is used up. Return is used up even while Execute is disabled, so
// during a run it cannot press a focused button such as Stop. Space and other keys fall to the
// default branch and reach the focused control.
bool TMainForm::FormKeyDown(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ForeBtn->isEnabled()) {
                // Started from the event loop, not from inside the key event: the
                // run is a nested message loop of its own.
                QMetaObject::invokeMethod(
                    this, [this] { ForeBtnClick(); }, Qt::QueuedConnection);
            }
            return true;
        case Qt::Key_Escape:
            controller->EscapeKey();
            return true;
        default:
            return false;
    }
}

void TMainForm::SrcPanelResize() { controller->SrcPanelResize(DisplayPanelSize()); }

// exec blocks in a modal loop until the dialog closes. SetRunButtons disables the three settings
// buttons during a run, so these dialogs are opened from them only between runs.
void TMainForm::InputButtonClick() {
    if (InputSettingForm) InputSettingForm->exec();
}

void TMainForm::outputButtonClick() {
    if (OutputSettingForm) OutputSettingForm->exec();
}

void TMainForm::LearnSettingButtonClick() {
    if (LearnSettingForm) LearnSettingForm->exec();
}

void TMainForm::ForeBtnClick() {
    // Asked again although FormKeyDown has checked the button, because its queued call may arrive
    // once a run has already begun.
    if (!ForeBtn->isEnabled() || controller->Running()) return;
    try {
        // Blocks until the run is over; the other handlers of this window are called from inside
        // it. Errors in the learned data come out as exceptions and must be caught here, since
        // none may pass through Qt's event processing.
        controller->ForeBtnClick();
        teachMenu->forget();
    } catch (const cv::Exception& e) {
        nsLib::ExcMsgBox(this, "%s", e.what());
    } catch (const std::exception& e) {
        nsLib::ExcMsgBox(this, "%s", e.what());
    } catch (...) {
        // An exception of unknown type carries no text to show, so the box gets an empty one.
        nsLib::ExcMsgBox(this, "%s", "");
    }
}

void TMainForm::PauseButtonClick() {
    // The controller has the last word: if it answers false to a press, the button goes up again.
    // setChecked does not emit clicked, so this handler is not entered a second time.
    const bool pressed = controller->PauseButtonClick(PauseButton->isChecked());
    PauseButton->setChecked(pressed);
}

void TMainForm::StopButtonClick() { controller->StopButtonClick(); }

void TMainForm::QuitButtonClick() {
    // close() leads to closeEvent, which stops and waits once more, so a run that outlasts this
    // wait gets a second one before the window goes.
    controller->StopAndWait();
    close();
}

// Closing from the title bar comes here without QuitButtonClick, so the run has to be stopped here
// as well. The position is saved while the window is still open.
void TMainForm::FormCloseQuery(bool& canClose) {
    controller->StopAndWait();
    SaveWindowPosition();
    canClose = true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose) {
        if (helpForm) helpForm->close();
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::HelpMenuClick() {
    // Looked up at each click, so a help file put in place while the program runs is found.
    if (!QFileInfo::exists(helpFile)) {
        nsLib::ErrMsgBox(this, "Failed to open help file [%s].", helpFile.toUtf8().constData());
        return;
    }
    // Created at the first request and then reused. The main window is its parent and deletes it.
    if (!helpForm) helpForm = new THelpForm(this);
    helpForm->ShowContents(helpFile);
}

void TMainForm::AboutMenuClick() {
    if (AboutBox) AboutBox->ShowModal();
}

void TMainForm::SampleMoviesBtnClick() {
    MRVN::typSystemSetting system;
    // Loaded anew at each click, so a changed folder setting counts without a restart.
    MRVN::loadSystemSetting(system);
    const QString dir = system.sampleMoviesDir;
    // Holds the UTF-8 bytes for the message calls below, which take plain char pointers into it.
    const QByteArray dirText = dir.toUtf8();
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(std::filesystem::path(dir.toStdString()), error);
    // With an error code given, status reports failures instead of throwing. A path that cannot be
    // queried, for instance below a folder without access rights, counts as missing like one that
    // does not exist.
    const bool missing = error || status.type() == std::filesystem::file_type::not_found;
    if (dir.isEmpty() || missing) {
        nsLib::ErrMsgBox(this,
                         "Sample video directory [%s] does not exist.\nPlease check if the "
                         "installation is correct.",
                         dirText.constData());
    }
    // A folder that is not there cannot be opened, whatever the desktop's opener
    // would say about merely starting.
    if (dir.isEmpty() || missing) {
        nsLib::ErrMsgBox(this,
                         "Failed to open sample video directory [%s].\nPlease check if the "
                         "installation is correct.",
                         dirText.constData());
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir))) {
        // No program here opens folders: the path goes where the user can paste it.
        QGuiApplication::clipboard()->setText(dir);
        nsLib::ErrMsgBox(this,
                         "Failed to open sample video directory [%s].\nNo program on this "
                         "system opened the folder:\n%s\nThe path is on the clipboard.",
                         dirText.constData(), dirText.constData());
    }
}

// The number is ignored. The controller calls back into the four-argument OpenCapture below and
// keeps the confirmed rectangle and size.
bool TMainForm::OpenCapture(int /*unused*/, bool reuse) { return controller->OpenCapture(reuse); }

bool TMainForm::SaveLearningImage(MRVN::typLearnSetting& learnSetting, cv::Mat& image, int frameNo,
                                  std::map<int, TContour>& candidates) {
    return controller->SaveLearningImage(learnSetting, image, frameNo, candidates);
}

bool TMainForm::RebootTh(int frameNo) { return controller->RebootTh(frameNo); }

// Besides the settings dialogs this covers the sample movies button, so that too is available only
// between runs.
void TMainForm::SetSeetingButtonsEnabled(bool enabled) {
    InputButton->setEnabled(enabled);
    outputButton->setEnabled(enabled);
    LearnSettingButton->setEnabled(enabled);
    SampleMoviesBtn->setEnabled(enabled);
}

void TMainForm::SetControlButtonsEnabled(bool enabled) {
    PauseButton->setEnabled(enabled);
    StopButton->setEnabled(enabled);
}

// --- TRunHost -------------------------------------------------------------------

void TMainForm::WaitMessages(int timeoutMs) { nsPlatform::WaitMessages(timeoutMs); }

void TMainForm::ProcessMessages() { nsPlatform::ProcessMessages(); }

// The check box itself holds the state, so a tick set in the middle of a run counts from the next
// pass.
bool TMainForm::LearnDataOutputChecked() { return OutputLearnDataCheckBox->isChecked(); }

bool TMainForm::AnalyzedImageOutputChecked() { return AnalyzedImageOutputCheckBox->isChecked(); }

void TMainForm::ClearOutputSwitches() {
    OutputLearnDataCheckBox->setChecked(false);
    AnalyzedImageOutputCheckBox->setChecked(false);
}

void TMainForm::ClearLearnDataOutput() { OutputLearnDataCheckBox->setChecked(false); }

bool TMainForm::OpenCapture(bool reuse, TDesktopRect& rect, TCaptureSize& size, std::string* why) {
    // A reused rectangle needs no selection, so the window stays where it is. A window that is not
    // visible must skip StepAside too, because its destructor would show it. SelectRangeForm must
    // exist in either case.
    if (reuse || !isVisible()) return ::OpenCapture(*SelectRangeForm, reuse, rect, size, why);
    // The window steps aside while the user chooses, so that neither the still
    // nor the rectangle shows it (on a tiling desktop it may cover everything).
    // With this window hidden, the closing selection would be the last window
    // and end the program.
    // It comes back on every way out.
    struct StepAside {
        TMainForm& window;
        // Initialised before the constructor body runs, so it holds the setting from before the
        // change and not the false set there.
        const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
        explicit StepAside(TMainForm& w) : window(w) {
            QGuiApplication::setQuitOnLastWindowClosed(false);
            window.hide();
        }
        // The window is shown before the quit setting is restored, so there is no moment in which
        // the setting is active and no window is visible. Being a destructor, it also runs when
        // the selection throws.
        ~StepAside() {
            window.show();
            QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
            window.raise();
            window.activateWindow();
        }
    } aside(*this);
    // The area the window has just uncovered must be redrawn by what lies beneath before the still
    // is taken, or the picture could contain its remains.
    LetCoveredWindowsRepaint();
    return ::OpenCapture(*SelectRangeForm, reuse, rect, size, why);
}

// Qt measures in device-independent pixels: on a screen scaled by 2, a panel that covers 1600
// physical pixels in width reports 800.
cv::Size TMainForm::DisplayPanelSize() { return cv::Size(SrcPanel->width(), SrcPanel->height()); }

// The finished text is passed as an argument and not as the format, so a percent sign in a folder
// name is printed as it is.
void TMainForm::ShowError(const std::string& text) { nsLib::ErrMsgBox(this, "%s", text.c_str()); }

void TMainForm::SetRunButtons(bool running) {
    ForeBtn->setEnabled(!running);
    SetSeetingButtonsEnabled(!running);
    SetControlButtonsEnabled(running);
    // A run can end while paused, and the button would then stay pressed into the next run. Since
    // setChecked does not emit clicked, the controller is not called for this.
    if (!running) PauseButton->setChecked(false);
}

void TMainForm::SaveWindowPosition() {
    try {
        // geometry() leaves out the window frame, as setGeometry in FormShow does. Saving the
        // frame's corner instead would shift the window by the width of its border and title bar
        // at each start.
        MRVN::saveMainFormPosition(geometry());
    } catch (const std::exception& e) {
        // The position is a convenience; an unwritable store must not stop a close.
        nsDebug::sprintf("Main window position not saved: %s", e.what());
    }
}

// The window keeps ownership; the pointer stays valid for as long as the controller exists,
// because the destructor ends the controller first.
TLearnProgress* TMainForm::LearnProgress() { return learnProgress.get(); }
