/*
 * Animates a sheet of paper between two folders inside a message window with three texts and a
 * counter. Showing the window starts the animation through showEvent() and hiding it stops it
 * through hideEvent(), so a caller does not handle the animation itself. Play() sets the frame
 * range and starts the timer, step() advances frame at each tick, and paintEvent() works out the
 * whole picture from the frame numbers.
 */
#include "dialogs/LearnDataBuildMessageFrm.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

TLearnDataBuildMessageForm* LearnDataBuildMessageForm = nullptr;

namespace {
constexpr int kFrameMs = 50;
}

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
    setFixedSize(272, 60);
    timer.setInterval(kFrameMs);
    connect(&timer, &QTimer::timeout, this, [this] { step(); });
}

// A toFrame below fromFrame is raised to it, so the range holds at least one frame. A call during
// a run starts over, and a count of 1 or less gives one pass, because step() tests the count after
// a pass.
void TAnimate::Play(int fromFrame, int toFrame, int repetitions) {
    firstFrame = fromFrame;
    lastFrame = std::max(fromFrame, toFrame);
    frame = firstFrame;
    repetitionsLeft = repetitions;
    timer.start();
    update();
}

void TAnimate::Stop() {
    timer.stop();
}

// In a range of 1 to 34 the tick after frame 34 makes 35: the frame returns to 1 or, after the
// last pass, is put back to 34 and the timer stops.
void TAnimate::step() {
    if (++frame > lastFrame) {
        if (--repetitionsLeft <= 0) {
            frame = lastFrame;
            timer.stop();
        } else {
            frame = firstFrame;
        }
    }
    update();
}

void TAnimate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto drawFolder = [&p](qreal x, qreal y) {
        p.setPen(QColor(150, 110, 20));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(QRectF(x, y + 6, 44, 30));
        p.drawRect(QRectF(x, y, 18, 6));
    };
    drawFolder(8, 16);
    drawFolder(width() - 52, 16);
    // The sheet flies along an arc from the left folder to the right one.
    const qreal t = lastFrame > firstFrame
                        ? qreal(frame - firstFrame) / qreal(lastFrame - firstFrame)
                        : 0.0;
    const qreal x = 30 + t * (width() - 90);
    // The arc is a parabola with t from 0 to 1: y is 20 at both ends and 20 - 64 * 0.25 = 4 in the
    // middle. At the fixed width of 272, x runs from 30 to 212.
    const qreal y = 20 - 16 * 4 * t * (1 - t);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(x, y, 18, 22));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(x + 3, y + 6 + 5 * line), QPointF(x + 15, y + 6 + 5 * line));
}

TLearnDataBuildMessageForm::TLearnDataBuildMessageForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LearnDataBuildMessageForm"));
    setWindowTitle(QStringLiteral("LearnDataBuildMessageForm"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    setAutoFillBackground(true);

    auto makeLabel = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(name));
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        return label;
    };
    MessageLabel1 = makeLabel("MessageLabel1", QStringLiteral("MessageLabel1"));
    MessageLabel2 = makeLabel("MessageLabel2", QStringLiteral("MessageLabel2"));
    WaitMesLabel = makeLabel("WaitMesLabel", QStringLiteral("WaitMesLabel"));
    WaitMesLabel->setFixedSize(100, 20);
    CountLabel = makeLabel("CountLabel", QStringLiteral("CountLabel"));
    // The fixed size keeps the layout still while SetCount() changes the text.
    CountLabel->setFixedSize(120, 20);
    Animate1 = new TAnimate(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    auto* inner = new QVBoxLayout(frame);
    inner->addWidget(MessageLabel1);
    inner->addWidget(MessageLabel2);
    inner->addWidget(Animate1, 0, Qt::AlignHCenter);
    auto* counter = new QHBoxLayout;
    counter->addWidget(WaitMesLabel);
    counter->addWidget(CountLabel);
    counter->addStretch();
    inner->addLayout(counter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    setMinimumWidth(420);
}

void TLearnDataBuildMessageForm::ShowMessage(const QString& message1, const QString& message2,
                                             const QString& waitMessage) {
    MessageLabel1->setText(message1);
    MessageLabel2->setText(message2);
    WaitMesLabel->setText(waitMessage);
    // The size must follow the new texts before the move, since centring uses width() and
    // height().
    adjustSize();
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
}

void TLearnDataBuildMessageForm::SetCount(const QString& counter) {
    CountLabel->setText(counter);
}

void TLearnDataBuildMessageForm::FormShow() {
    // Ten passes of 34 frames at 50 ms take about 17 seconds; if the window stays up longer, the
    // sheet rests at the right folder.
    Animate1->Play(1, 34, 10);
}

void TLearnDataBuildMessageForm::FormClose() {
    Animate1->Stop();
}

void TLearnDataBuildMessageForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TLearnDataBuildMessageForm::hideEvent(QHideEvent* event) {
    FormClose();
    QDialog::hideEvent(event);
}
