#pragma once

#include <QMainWindow>
#include <QString>
#include <map>
#include <memory>
#include <opencv2/core.hpp>

#include "app/TRunController.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class QWidget;
class THelpForm;
class TImageView;
class TTeachMenu;

// The main window: tool buttons and switches, the display panel with the view
// "image2", keys, menu, help, about box and sample movies, bound to the run
// controller. GUI thread only.
class TMainForm : public QMainWindow, private TRunHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Handlers, bound to the controls in the constructor.
    void FormShow();
    void SrcPanelResize();
    void InputButtonClick();
    void outputButtonClick();
    void LearnSettingButtonClick();
    void ForeBtnClick();
    void PauseButtonClick();
    void StopButtonClick();
    void QuitButtonClick();
    void FormCloseQuery(bool& canClose);
    void HelpMenuClick();
    void AboutMenuClick();
    void SampleMoviesBtnClick();
    // Enter starts a run while Execute is enabled; Escape requests a stop.
    // True when the key was one of the two.
    bool FormKeyDown(int key);

    // Obtains the capture rectangle; see TRunHost::OpenCapture. The int is not used.
    bool OpenCapture(int unused, bool reuse);
    bool SaveLearningImage(MRVN::typLearnSetting& learnSetting, cv::Mat& image, int frameNo,
                           std::map<int, TContour>& candidates);
    bool RebootTh(int frameNo);
    void SetSeetingButtonsEnabled(bool enabled);
    void SetControlButtonsEnabled(bool enabled);

    // The help file: the program's path with its extension replaced by ".html".
    static QString HelpFilePath();
    static QString HelpFilePathFor(const QString& executablePath);

    TRunController& Controller() { return *controller; }
    TTeachMenu& TeachMenu() { return *teachMenu; }
    THelpForm* HelpForm() const { return helpForm; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // TRunHost
    void ProcessMessages() override;
    void WaitMessages(int timeoutMs) override;
    bool LearnDataOutputChecked() override;
    bool AnalyzedImageOutputChecked() override;
    void ClearOutputSwitches() override;
    void ClearLearnDataOutput() override;
    bool OpenCapture(bool reuse, TDesktopRect& rect, TCaptureSize& size, std::string* why) override;
    cv::Size DisplayPanelSize() override;
    void ShowError(const std::string& text) override;
    void SetRunButtons(bool running) override;
    void SaveWindowPosition() override;
    TLearnProgress* LearnProgress() override;

    void buildControls();
    void buildMenu();

    QWidget* ToolButtonPanel;
    QCheckBox* OutputLearnDataCheckBox;
    QCheckBox* AnalyzedImageOutputCheckBox;
    QPushButton* SampleMoviesBtn;
    QWidget* ToolPanel;
    QPushButton* InputButton;
    QPushButton* outputButton;
    QPushButton* LearnSettingButton;
    QPushButton* ForeBtn;
    QToolButton* PauseButton;
    QPushButton* StopButton;
    QPushButton* QuitButton;
    QWidget* MainPanel;
    QWidget* SrcPanel;
    QStatusBar* StatusBar;
    QMenuBar* MainMenu;
    QAction* QuitMenu;
    QAction* HelpMenu;
    QAction* AboutMenu;
    TImageView* image2 = nullptr;
    THelpForm* helpForm = nullptr;

    QString helpFile;
    bool firstShowDone = false;
    std::unique_ptr<TLearnProgress> learnProgress;
    std::unique_ptr<TRunController> controller;
    TTeachMenu* teachMenu = nullptr;  // owned by this window (a child object)
};

extern TMainForm* MainForm;
