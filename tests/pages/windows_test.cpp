// The windows' layout, the finish page's blinking, the about box and the wait box.
#include <QGuiApplication>
#include <QScreen>

#include "pages/Wait.h"
#include "pages/frmAbout.h"
#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

// One row of a layout table: the control's object name, its parent's object name, its geometry in
// that parent's coordinates, and optionally the caption it must show.
struct Place {
  const char* control;
  const char* parent;  // the window itself when empty
  int x, y, w, h;
  const char* caption;  // nullptr: no caption to check
};

// Looks up each row's control by object name anywhere below the window, since findChild searches
// recursively, then checks its parent, geometry and caption. A missing control makes ASSERT_NE
// return from ExpectLayout, so the rows after it go unchecked.
void ExpectLayout(QWidget& window, const std::vector<Place>& table) {
  for (const Place& p : table) {
    SCOPED_TRACE(p.control);
    auto* control = window.findChild<QWidget*>(QString::fromLatin1(p.control));
    ASSERT_NE(control, nullptr);
    // A direct child of the window gives an empty string, which matches a row with parent "". Any
    // other control gives its parent's object name; List1 on Form1, for example, gives "Frame1".
    const QString parent =
        control->parentWidget() == &window ? QString() : control->parentWidget()->objectName();
    EXPECT_EQ(parent, QString::fromLatin1(p.parent));
    EXPECT_EQ(control->geometry(), QRect(p.x, p.y, p.w, p.h));
    // Only a nullptr caption skips this check. An empty string is still compared, which is how
    // Form1's Frame1 must have an empty group title.
    if (!p.caption) continue;
    const QString caption = QString::fromUtf8(p.caption);
    // The caption is read by kind of control: text() for buttons (radio buttons included) and
    // labels, title() for group boxes. Any other kind with a caption in its row fails the test.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), caption);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_EQ(label->text(), caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
      EXPECT_EQ(group->title(), caption);
    } else {
      ADD_FAILURE() << "no caption on this kind of control";
    }
  }
}

// A separator line given by its end points: the control spans them, `width` pixels thick.
void ExpectLine(QWidget& window, const char* name, int x1, int y1, int x2, int y2, int width,
                Colour colour) {
  SCOPED_TRACE(name);
  auto* line = window.findChild<LineControl*>(QString::fromLatin1(name));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::make_tuple(line->X1(), line->Y1(), line->X2(), line->Y2()),
            std::make_tuple(x1, y1, x2, y2));
  EXPECT_EQ(line->BorderWidth(), width);
  EXPECT_EQ(line->BorderColor(), colour);
  // The control's rectangle grows by the thickness on both axes. For Line1 on the pages,
  // (8,304)-(424,304) at width 1 gives QRect(8, 304, 417, 1). For the about box's Line1_0,
  // (7,164)-(377,164) at width 2 gives 372 by 2.
  EXPECT_EQ(line->geometry(), QRect(x1, y1, x2 - x1 + width, y2 - y1 + width));
}

// Checks what every wizard page shares: a fixed client size (437 by 348 unless given), the title,
// a minimize button without a maximize button, an icon, the grey separator Line1, and Command4 as
// the default button.
void ExpectPageFrame(QWidget& page, int clientWidth = 437, int clientHeight = 348) {
  EXPECT_EQ(page.size(), QSize(clientWidth, clientHeight));
  EXPECT_EQ(page.minimumSize(), page.maximumSize()) << "fixed border";
  EXPECT_EQ(page.windowTitle(), QString::fromUtf8("BrennixICO图标转换器"));
  EXPECT_FALSE(page.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(page.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(page.windowIcon().isNull());
  ExpectLine(page, "Line1", 8, 304, 424, 304, 1, RGB(128, 128, 128));
  auto* next = page.findChild<QPushButton*>("Command4");
  ASSERT_NE(next, nullptr);
  // On failure the message names the widget that holds focus, or "none", to help show why Command4
  // is not the default.
  EXPECT_TRUE(next->isDefault()) << (QApplication::focusWidget()
                                         ? QApplication::focusWidget()->objectName()
                                         : QString("none"));
}

}  // namespace

// Start shows the first page and waits for it to be exposed. Each later page comes from Use, gets
// the shared frame checks, and then gets its own table plus the starting state of its controls.
TEST_F(WizardTest, PagesMatchTheirLayoutTables) {
  Form1& form1 = Start();
  ExpectPageFrame(form1);
  ExpectLayout(form1, {
                          {"Image1", "", 8, 16, 145, 142, nullptr},
                          {"Label1", "", 160, 16, 273, 57,
                           "选择以下格式的图片 (BMP,JPG,GIF, WMF,EMF)   转为 (ICO或BMP)"},
                          {"Label2", "", 168, 88, 201, 25, "选择导入方式:"},
                          {"Option1", "", 168, 112, 185, 25, "从剪贴板导入(&C)"},
                          {"Option2", "", 168, 136, 132, 25, "打开目录(&F)"},
                          {"Frame1", "", 8, 160, 425, 137, ""},
                          {"List1", "Frame1", 8, 16, 409, 76, nullptr},
                          {"Command1", "Frame1", 8, 104, 57, 25, "添加(&A)"},
                          {"Command2", "Frame1", 360, 104, 57, 25, "移除(&R)"},
                          {"Command6", "", 16, 312, 81, 25, "关于"},
                          {"Command3", "", 200, 312, 65, 25, "后退(&B)"},
                          {"Command4", "", 264, 312, 65, 25, "下一步(&N)"},
                          {"Command5", "", 352, 312, 65, 25, "放弃(&C)"},
                      });
  EXPECT_EQ(form1.List1->toolTip(), "Drag file(s) to me or click Add");
  EXPECT_EQ(form1.List1->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_FALSE(form1.List1->isSortingEnabled());
  // This 100 ms timer is the one the fixture's ListFiles waits on to enable Next after a drop, so
  // it must already be running on a fresh page.
  EXPECT_EQ(form1.Timer1->interval(), 100);
  EXPECT_TRUE(form1.Timer1->isActive());
  EXPECT_FALSE(form1.Option1->isChecked());
  EXPECT_FALSE(form1.Option2->isChecked());

  auto& form3 = Use<Form3>();
  ExpectPageFrame(form3);
  ExpectLayout(form3, {
                          {"Image1", "", 8, 16, 145, 145, nullptr},
                          {"Label1", "", 160, 8, 201, 25, "选择输出设置:"},
                          {"Frame1", "", 160, 24, 257, 73, "尺寸"},
                          {"Picture4", "Frame1", 8, 16, 225, 49, nullptr},
                          {"Option1", "Picture4", 0, 0, 177, 17, "16 X 16"},
                          {"Option2", "Picture4", 0, 16, 177, 17, "32 X 32"},
                          {"Option3", "Picture4", 0, 32, 177, 17, "48 X 48"},
                          {"Frame2", "", 160, 96, 257, 89, "颜色"},
                          {"Picture5", "Frame2", 8, 16, 225, 65, nullptr},
                          {"Option9", "Picture5", 0, 0, 177, 17, "黑白2色"},
                          {"Option4", "Picture5", 0, 16, 177, 17, "16 色"},
                          {"Option5", "Picture5", 0, 32, 177, 17, "256 色"},
                          {"Option8", "Picture5", 0, 48, 177, 17, "24 位色"},
                          {"Label2", "", 8, 192, 217, 17, "图片输出方式"},
                          {"Option6", "", 16, 208, 97, 25, "按比例输出(&S)"},
                          {"Option7", "", 16, 232, 97, 25, "裁剪输出"},
                          {"Command1", "", 16, 264, 89, 29, "裁剪设置"},
                          {"Picture3", "", 288, 216, 89, 73, nullptr},
                          // 24, 16 inside the box's 2-pixel sunken border
                          {"Picture1", "Picture3", 26, 18, 32, 32, nullptr},
                          {"Picture2", "", 152, 248, 32, 32, nullptr},
                          {"Command6", "", 16, 312, 81, 25, "关于"},
                          {"Command3", "", 200, 312, 65, 25, "后退(&B)"},
                          {"Command4", "", 264, 312, 65, 25, "下一步(&N)"},
                          {"Command5", "", 352, 312, 65, 25, "放弃(&C)"},
                      });
  // The starting choices checked here are Option2, Option5 and Option6, with Command1 disabled
  // alongside them.
  EXPECT_TRUE(form3.Option2->isChecked());
  EXPECT_TRUE(form3.Option5->isChecked());
  EXPECT_TRUE(form3.Option6->isChecked());
  EXPECT_FALSE(form3.Command1->isEnabled());
  // isVisibleTo asks whether Picture2 would show if form3 were shown, so the result does not
  // depend on whether the page itself is on screen.
  EXPECT_FALSE(form3.Picture2->isVisibleTo(&form3));
  EXPECT_EQ(form3.Picture3->frameShadow(), QFrame::Sunken);
  EXPECT_EQ(form3.Picture1->BackColor(), RGB(0, 0, 0));

  auto& form5 = Use<Form5>();
  ExpectPageFrame(form5);
  // Form5 is the only page whose position this test checks.
  EXPECT_EQ(form5.pos(), QPoint(152, 124));
  ExpectLayout(form5, {
                          {"Image1", "", 8, 16, 145, 137, nullptr},
                          {"Label1", "", 160, 24, 257, 25, "选择输出格式："},
                          {"Option1", "", 160, 56, 137, 17, "&ICO"},
                          {"Option2", "", 160, 80, 137, 17, "&BMP"},
                          {"Label3", "", 16, 160, 177, 17, "选择输出目录："},
                          {"Text1", "", 16, 192, 201, 19, nullptr},
                          {"Command1", "", 224, 192, 113, 25, "浏览(B&)"},
                          {"Command2", "", 16, 216, 137, 25, "遮罩(&M)"},
                          {"Label4", "", 16, 272, 409, 25, "BMP必须是24位色"},
                          {"Command6", "", 16, 312, 81, 25, "关于"},
                          {"Command3", "", 200, 312, 65, 25, "后退(&B)"},
                          {"Command4", "", 264, 312, 65, 25, "保存(&S)"},
                          {"Command5", "", 352, 312, 65, 25, "放弃(&C)"},
                      });
  EXPECT_TRUE(form5.Option1->isChecked());
  EXPECT_FALSE(form5.Option2->isChecked());
  EXPECT_TRUE(form5.Text1->isReadOnly());
  EXPECT_TRUE(form5.Label4->font().bold());
  // The pixel sizes here and for Form7 follow 4 pixels to 3 points: 12 points gives 16, and 15.75
  // gives 21.
  EXPECT_EQ(form5.Label4->font().pixelSize(), 16);  // 12 points
  EXPECT_EQ(form5.Label4->palette().color(QPalette::WindowText), QColor(255, 0, 0));

  auto& form7 = Use<Form7>();
  ExpectPageFrame(form7);
  ExpectLayout(form7, {
                          {"Image1", "", 8, 16, 145, 137, nullptr},
                          {"Label1", "", 32, 176, 377, 25, "全部成功转换！"},
                          {"Command6", "", 16, 312, 81, 25, "关于"},
                          {"Command4", "", 264, 312, 65, 25, "完成(&F)"},
                      });
  // findChild returning nullptr means the finish page has no Back or Cancel control at all, not
  // just hidden ones.
  EXPECT_EQ(form7.findChild<QWidget*>("Command3"), nullptr);
  EXPECT_EQ(form7.findChild<QWidget*>("Command5"), nullptr);
  EXPECT_TRUE(form7.Label1->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(form7.Label1->font().pixelSize(), 21);  // 15.75 points
}

// Covers the about box, the wait box and the mask editor. Each is checked for size, position where
// it applies, title, frame flags and its own layout table.
TEST_F(WizardTest, SmallWindowsMatchTheirLayoutTables) {
  auto& about = Use<frmAbout>();
  EXPECT_EQ(about.size(), QSize(382, 248));
  EXPECT_EQ(about.pos(), QPoint(156, 129));
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("关于"));
  EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // WindowType_Mask keeps only the window-type bits, so comparing with Qt::Tool ignores the button
  // hints checked on the line above.
  EXPECT_EQ(about.windowFlags() & Qt::WindowType_Mask, Qt::Tool) << "not in the taskbar";
  ExpectLayout(about, {{"Label1", "", 40, 48, 305, 81, nullptr}});
  const QString text = about.Label1->text();
  EXPECT_EQ(text, QString::fromUtf8("Brennix在线转换请登录(支持ICO分层) ") +
                      QString::fromLatin1(frmAbout::kAddress));
  EXPECT_TRUE(QUrl::fromUserInput(frmAbout::kAddress).host().endsWith(".example.com"));
  ExpectLine(about, "Line1_1", 6, 163, 377, 163, 1, RGB(128, 128, 128));
  // Two lines are stacked: a 1-pixel grey one at y 163, and just below it a 2-pixel white one that
  // starts one pixel further right.
  ExpectLine(about, "Line1_0", 7, 164, 377, 164, 2, RGB(255, 255, 255));

  auto& wait = Use<Wait>();
  EXPECT_TRUE(wait.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(wait.windowTitle().isEmpty());
  // The wait box's label sits inside a child named Client, so its row gives "Client" as parent and
  // its geometry is relative to that 312 by 35 area.
  EXPECT_EQ(wait.Client->size(), QSize(312, 35));
  ExpectLayout(wait, {{"Label1", "Client", 32, 8, 233, 17,
                       "请稍后.............................................."}});
  // Counting the dots pins the length of the trailing run, which is hard to check by eye in the
  // literal above.
  EXPECT_EQ(wait.Label1->text().count('.'), 46);

  auto& mask = Use<MskColor>();
  EXPECT_EQ(mask.size(), QSize(515, 350));
  EXPECT_EQ(mask.pos(), QPoint(111, 136));
  EXPECT_EQ(mask.windowTitle(), QString::fromUtf8("遮罩"));
  // None of the close, system-menu, minimize or maximize hints is set on the mask window.
  EXPECT_FALSE(mask.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                                     Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(mask.windowFlags() & Qt::WindowType_Mask, Qt::Tool) << "not in the taskbar";
  ExpectLayout(mask, {
                         {"Picture3", "", 8, 8, 321, 321, nullptr},
                         {"myoP", "", 416, 32, 32, 32, nullptr},
                         {"Frame1", "", 368, 96, 129, 153, "遮罩设置"},
                         {"Option1_0", "Frame1", 32, 24, 65, 25, "像素方式"},
                         {"Option1_1", "Frame1", 32, 72, 65, 25, "颜色方式"},
                         {"Option1_2", "Frame1", 32, 120, 65, 25, "自动遮罩"},
                         {"Command2", "", 368, 264, 129, 25, "刷新(&R)"},
                         {"Command1", "", 368, 304, 129, 25, "确定(&OK)"},
                     });
  EXPECT_TRUE(mask.Command1->isDefault());
  // These options are push buttons. Being checkable lets the chosen one stay pressed.
  for (QPushButton* option : {mask.Option1_0, mask.Option1_1, mask.Option1_2}) {
    EXPECT_TRUE(option->isCheckable()) << "button-style options stay pressed";
  }
  EXPECT_TRUE(mask.Option1_0->isChecked());
  // Picture3's background must equal the mask window's palette Window colour, converted channel by
  // channel. It therefore follows the look that TestApplication applied.
  EXPECT_EQ(mask.Picture3->BackColor(), [&] {
    const QColor c = mask.palette().color(QPalette::Window);
    return RGB(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
               static_cast<std::uint8_t>(c.blue()));
  }());
  EXPECT_EQ(mask.myoP->BackColor(), RGB(0, 0, 0));
}

// The box is moved to 3,5 before it is shown, so passing means showing it puts it back in the
// centre of the primary screen. The 1-pixel tolerance allows for integer halving of odd sizes.
TEST_F(WizardTest, WaitBoxIsCentredOnTheScreen) {
  auto& wait = Use<Wait>();
  wait.move(3, 5);
  wait.show();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_LE(std::abs(wait.frameGeometry().center().x() - screen.center().x()), 1);
  EXPECT_LE(std::abs(wait.frameGeometry().center().y() - screen.center().y()), 1);
  // Closed after use; the next showing is a new, centred box.
  wait.close();
  // Flush runs the deferred deletions. A null Existing afterwards means closing the box deleted
  // it, and ends at 0 means closing it did not end the program.
  Flush();
  EXPECT_EQ(Existing<Wait>(), nullptr);
  EXPECT_EQ(ends, 0);
}

TEST_F(WizardTest, AboutOpensOnceFromEveryPageAndLeavesThePageUsable) {
  Form1& form1 = Start();
  ListFiles(form1, {MakePicture("a.bmp")});
  // Counts visible top-level about boxes rather than asking Existing, so a second box or a hidden
  // leftover would change the count.
  auto countAbout = [] {
    int open = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (qobject_cast<frmAbout*>(window) && window->isVisible()) ++open;
    }
    return open;
  };
  QTest::mouseClick(form1.Command6, Qt::LeftButton);
  QTest::mouseClick(form1.Command6, Qt::LeftButton);
  // Two clicks in a row still give one box: a second About while one is open makes no new box.
  EXPECT_EQ(countAbout(), 1);
  frmAbout* first = Existing<frmAbout>();
  ASSERT_NE(first, nullptr);

  // The page beneath still works: Next goes on while the box stays open.
  QTest::mouseClick(form1.Command4, Qt::LeftButton);
  auto& form3 = *Existing<Form3>();
  EXPECT_TRUE(form3.isVisible());
  QTest::mouseClick(form3.Command6, Qt::LeftButton);
  EXPECT_EQ(countAbout(), 1);
  // The box opened from Form1 is the same object that Form3's About finds, so moving between pages
  // neither closes it nor duplicates it.
  EXPECT_EQ(Existing<frmAbout>(), first);

  // Closing the box changes nothing in the wizard; the next About makes a new one.
  first->close();
  Flush();
  EXPECT_EQ(countAbout(), 0);
  // After close and Flush the box is gone, so the About on Form5 below must build a new one.
  EXPECT_EQ(Existing<frmAbout>(), nullptr);
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(form3.isVisible());
  QTest::mouseClick(form3.Command4, Qt::LeftButton);
  auto& form5 = *Existing<Form5>();
  QTest::mouseClick(form5.Command6, Qt::LeftButton);
  EXPECT_EQ(countAbout(), 1);
  QTest::mouseClick(form5.Command4, Qt::LeftButton);
  auto& form7 = *Existing<Form7>();
  QTest::mouseClick(form7.Command6, Qt::LeftButton);
  EXPECT_EQ(countAbout(), 1);
  // Escape closes it too, as it closes any small window; the page stays.
  QTest::keyClick(Existing<frmAbout>(), Qt::Key_Escape);
  Flush();
  EXPECT_EQ(countAbout(), 0);
  EXPECT_TRUE(form7.isVisible());
  EXPECT_EQ(ends, 0);
}

TEST_F(WizardTest, FinishMessageBlinksBlackThenRedEveryHalfSecond) {
  auto& form7 = Use<Form7>();
  // Before show the timer is idle. It starts with the page's load, which happens when the page is
  // exposed.
  EXPECT_FALSE(form7.Timer1->isActive()) << "the timer starts with the page's load";
  form7.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form7));
  EXPECT_TRUE(form7.Timer1->isActive());
  EXPECT_EQ(form7.Timer1->interval(), 500);

  // What the label shows: count its strongly red pixels.
  auto redPixels = [&] {
    const QImage shot = form7.Label1->grab().toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
      }
    }
    return red;
  };
  EXPECT_EQ(form7.LabelColour(), RGB(0, 0, 0));
  EXPECT_EQ(redPixels(), 0);
  // Calling Timer1_Timer directly steps the blink without waiting: black becomes red, then black,
  // then red. Each red step must paint more than 20 red pixels, and each black step none.
  const Colour expected[] = {RGB(255, 0, 0), RGB(0, 0, 0), RGB(255, 0, 0)};
  for (Colour colour : expected) {
    form7.Timer1_Timer();
    EXPECT_EQ(form7.LabelColour(), colour);
    if (colour == RGB(255, 0, 0)) {
      EXPECT_GT(redPixels(), 20);
    } else {
      EXPECT_EQ(redPixels(), 0);
    }
  }
  // And the running timer does it by itself.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form7.LabelColour() == RGB(0, 0, 0); }, 2000));
}
