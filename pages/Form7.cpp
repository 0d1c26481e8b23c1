/*
 * Shows the finish page: a headline with a blinking colour, and below it the list of skipped files
 * when there are any. The constructor builds the widgets and the timer, Load starts the timer, and
 * showEvent fills in both labels from State, which are the counts kept by the save page and the
 * skipped list. Timer1_Timer turns the headline's text colour between black and red by way of
 * SetLabelColour.
 */
#include "pages/Form7.h"

#include <QFileInfo>

#include "app/step.h"
#include "pages/windows.h"

using namespace BuildandEnd;

Form7::Form7() {
  const Frame frame = BuildFrame(137, tr("完成(&F)"), false);
  Image1 = frame.Image1;
  Line1 = frame.Line1;
  Command6 = frame.Command6;
  Command4 = frame.Command4;
  Command4->setFocus();  // About is first in line, but the page starts at its default button

  Label1 = new QLabel(tr("全部成功转换！"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(32, 176, 377, 25);
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setFont(HeiFont(15.75));
  Label1->setAutoFillBackground(false);  // transparent: the page shows through
  // This also sets labelColour_ to black, which is the value the first timer tick toggles from.
  SetLabelColour(RGB(0, 0, 0));

  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(32, 208, 377, 88);
  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label2->setWordWrap(true);
  Label2->hide();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Ticks every 500 ms, but only once Load has started the timer.
  Timer1->setInterval(500);

  connect(Timer1, &QTimer::timeout, this, &Form7::Timer1_Timer);
  connect(Command4, &QPushButton::clicked, this, [] { EndProgram(); });
  connect(Command6, &QPushButton::clicked, this, [] { ShowAbout(); });
}

// The colour is kept in labelColour_ so the timer can toggle it without reading the palette back.
void Form7::SetLabelColour(Colour colour) {
  labelColour_ = colour;
  QPalette palette = Label1->palette();
  palette.setColor(QPalette::WindowText, QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)));
  Label1->setPalette(palette);
}

void Form7::Load() {
  Sleep(100);
  Step([this] { Timer1->start(); });
}

void Form7::showEvent(QShowEvent* event) {
  // The run is over by the time this page shows: tell how it went.
  Step([this] {
    const QStringList& skipped = State.SkippedFiles;
    if (skipped.isEmpty()) {
      Label1->setText(tr("全部成功转换！"));
      Label2->hide();
      return;
    }
    // For example, 3 files written and 2 skipped gives "已转换 3 个文件，跳过 2 个".
    Label1->setText(tr("已转换 %1 个文件，跳过 %2 个").arg(State.WrittenFiles).arg(skipped.size()));
    QStringList names;
    for (const QString& path : skipped) names << QFileInfo(path).fileName();
    const QString text = tr("跳过的文件：%1").arg(names.join(QStringLiteral("、")));
    // Text wider than four label widths is cut off with an ellipsis. The tooltip still holds every
    // full path.
    Label2->setText(Label2->fontMetrics().elidedText(text, Qt::ElideRight,
                                                     Label2->width() * 4));
    Label2->setToolTip(skipped.join(QLatin1Char('\n')));
    Label2->show();
  });
  PageWindow::showEvent(event);
}

void Form7::Timer1_Timer() {
  // Black turns to red, and any other colour turns to black, so the headline alternates.
  Step([this] { SetLabelColour(labelColour_ != RGB(0, 0, 0) ? RGB(0, 0, 0) : RGB(255, 0, 0)); });
}

void Form7::Unload() { EndProgram(); }
