#pragma once

#include <QDialog>
#include <QTimer>
#include <QWidget>

class QLabel;

// A small "files being copied" animation: a sheet travels from one folder to the
// other over frames 1 to 34. Play() runs the frames a number of times and stops.
// GUI thread only.
class TAnimate : public QWidget {
    Q_OBJECT
public:
    explicit TAnimate(QWidget* parent = nullptr);

    void Play(int fromFrame, int toFrame, int repetitions);
    void Stop();
    bool Active() const { return timer.isActive(); }
    int CurrentFrame() const { return frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();

    QTimer timer;
    int firstFrame = 1;
    int lastFrame = 34;
    int frame = 1;
    int repetitionsLeft = 0;
};

// The borderless, always-on-top window shown while the learned data of a class is
// built from its example images. The builder sets the four texts, shows it and
// closes it when the class is done (or the build fails); the main window is
// disabled meanwhile. Created once at start-up and reused. GUI thread only.
class TLearnDataBuildMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TLearnDataBuildMessageForm(QWidget* parent = nullptr);

    // Sets the three texts and shows the window centred on its parent.
    void ShowMessage(const QString& message1, const QString& message2,
                     const QString& waitMessage);
    void SetCount(const QString& counter);

    QLabel* MessageLabel1;
    QLabel* MessageLabel2;
    QLabel* WaitMesLabel;
    QLabel* CountLabel;
    TAnimate* Animate1;

protected:
    void FormShow();
    void FormClose();
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

extern TLearnDataBuildMessageForm* LearnDataBuildMessageForm;
