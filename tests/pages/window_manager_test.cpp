// The wizard on a real X server with a window manager: every Next and Back leaves the window's
// frame where the user saw it. Offscreen windows have no frames, so only this program can see a
// page that lands one title bar lower than the page it replaces.
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "wizard_fixture.h"

using namespace BuildandEnd;

namespace {

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The frame as the X server has it: the outer rectangle of the window's ancestor that is a child
// of the root, which is the window manager's frame (or the window itself when it has none).
// Asked of the server, not of Qt, whose own idea of the frame is what is under test.
QRect FrameOnScreen(const QWidget& window) {
  xcb_connection_t* c = Connection();
  auto id = static_cast<xcb_window_t>(window.winId());
  for (int depth = 0; depth < 16; ++depth) {
    ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr),
                                          &std::free);
    if (!tree) return {};
    if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) break;
    id = tree->parent;
  }
  ReplyPtr<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr), &std::free);
  if (!geometry) return {};
  return {geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
          geometry->height + 2 * geometry->border_width};
}

// Whether the window manager has taken the window into a frame of its own.
bool Framed(const QWidget& window) {
  xcb_connection_t* c = Connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr),
                                        &std::free);
  return tree && tree->parent != tree->root;
}

// Whether the window is mapped, exposed and inside the window manager's frame.
bool OnScreen(const QWidget& window) {
  return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed() &&
         Framed(window);
}

// Waits until `window` is on screen and its frame has kept still for a moment, and returns the
// frame. The window manager works at its own pace, on a loaded machine a slow one, so the frame
// is watched, not sampled once.
QRect SettledFrame(const QWidget& window) {
  QRect last;
  int stillFor = 0;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 30000) {
    QTest::qWait(20);
    const QRect now = OnScreen(window) ? FrameOnScreen(window) : QRect();
    stillFor = (!now.isNull() && now == last) ? stillFor + 1 : 0;
    last = now;
    if (stillFor >= 15) return now;  // 300 ms without a move
  }
  ADD_FAILURE() << "the frame of " << window.metaObject()->className() << " never settled";
  return last;
}

// Asks the window manager to move a window's frame, as a user dragging its title bar does.
void MoveFrameAsTheUserDoes(const QWidget& window, QPoint frameTopLeft) {
  xcb_connection_t* c = Connection();
  auto atom = [c](const char* name) {
    ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  };
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window.winId());
  message.type = atom("_NET_MOVERESIZE_WINDOW");
  // North-west gravity (the point is the frame's corner), x and y given, sent for the user.
  message.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
  message.data.data32[1] = static_cast<std::uint32_t>(frameTopLeft.x());
  message.data.data32[2] = static_cast<std::uint32_t>(frameTopLeft.y());
  xcb_send_event(c, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
}

QWidget* VisiblePage() {
  QWidget* shown = nullptr;
  for (auto name : {WindowName::Form1, WindowName::Form3, WindowName::Form5, WindowName::Form7}) {
    QWidget* page = Window(name).Existing();
    if (page && page->isVisible()) {
      EXPECT_EQ(shown, nullptr) << "two pages on screen at once";
      shown = page;
    }
  }
  return shown;
}

struct Placement {
  const char* name;
  bool atOnce;       // the first page is used as soon as it is on screen, before it settles
  bool movedByUser;  // the user dragged the first page elsewhere before going on
};

void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.name; }

class WindowManagerTest : public WizardTest, public ::testing::WithParamInterface<Placement> {
 protected:
  void SetUp() override {
    TestApplication();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !Connection()) {
      GTEST_SKIP() << "needs an X server with a window manager (tests/pages/run_with_wm.sh)";
    }
    WizardTest::SetUp();
  }
  void TearDown() override {
    if (!IsSkipped()) WizardTest::TearDown();
  }
};

}  // namespace

TEST_P(WindowManagerTest, NextAndBackKeepTheFrameWhereItWas) {
  // Two pictures of their own, so the save page writes beside them and not into the fixtures.
  QStringList pictures;
  for (const char* name : {"first.bmp", "second.bmp"}) {
    const QString path = files.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(QFile::copy(QStringLiteral(BRX_FIXTURES "/pictures/rose_8bit.bmp"), path));
    pictures << path;
  }

  Main();
  ASSERT_NE(Existing<Form1>(), nullptr);
  Form1& form1 = *Existing<Form1>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(form1); }, 30000))
      << "the window manager never framed the first page";
  QRect home = GetParam().atOnce ? FrameOnScreen(form1) : SettledFrame(form1);
  if (GetParam().movedByUser) {
    const QPoint elsewhere = home.topLeft() + QPoint(97, 61);
    MoveFrameAsTheUserDoes(form1, elsewhere);
    ASSERT_TRUE(QTest::qWaitFor([&] { return FrameOnScreen(form1).topLeft() == elsewhere; }))
        << "the window manager did not move the page";
    home = SettledFrame(form1);
  }
  ListFiles(form1, pictures);

  auto press = [](QPushButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->text();
    QTest::mouseClick(button, Qt::LeftButton);
  };
  auto form3 = [] { return Existing<Form3>(); };
  auto form5 = [] { return Existing<Form5>(); };
  struct Move {
    const char* what;
    std::function<QPushButton*()> button;
    const char* arrivesAt;
  };
  const std::vector<Move> round = {
      {"source Next", [&] { return form1.Command4; }, "Form3"},
      {"settings Back", [&] { return form3()->Command3; }, "Form1"},
      {"source Next", [&] { return form1.Command4; }, "Form3"},
      {"settings Next", [&] { return form3()->Command4; }, "Form5"},
      {"save Back", [&] { return form5()->Command3; }, "Form3"},
      {"settings Next", [&] { return form3()->Command4; }, "Form5"},
      {"save Back", [&] { return form5()->Command3; }, "Form3"},
      {"settings Back", [&] { return form3()->Command3; }, "Form1"},
  };
  const std::vector<Move> finish = {
      {"source Next", [&] { return form1.Command4; }, "Form3"},
      {"settings Next", [&] { return form3()->Command4; }, "Form5"},
      {"save (first of two)", [&] { return form5()->Command4; }, "Form3"},
      {"settings Next", [&] { return form3()->Command4; }, "Form5"},
      {"save (last)", [&] { return form5()->Command4; }, "Form7"},
  };
  std::vector<Move> walk;
  for (int repeat = 0; repeat < 3; ++repeat) walk.insert(walk.end(), round.begin(), round.end());
  walk.insert(walk.end(), finish.begin(), finish.end());

  int largest = 0;
  for (std::size_t step = 0; step < walk.size(); ++step) {
    const Move& move = walk[step];
    SCOPED_TRACE(testing::Message() << "step " << step + 1 << ": " << move.what);
    press(move.button());
    if (HasFatalFailure()) return;
    QWidget* page = VisiblePage();
    ASSERT_NE(page, nullptr);
    ASSERT_STREQ(page->metaObject()->className(), move.arrivesAt);
    const QRect frame = SettledFrame(*page);
    const QPoint off = frame.topLeft() - home.topLeft();
    largest = std::max({largest, std::abs(off.x()), std::abs(off.y())});
    EXPECT_TRUE(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
        << "frame at " << frame.x() << "," << frame.y() << ", was at " << home.x() << ","
        << home.y();
  }
  RecordProperty("largest_move", largest);
  std::printf("largest move of the frame over %zu steps: %d px\n", walk.size(), largest);
}

INSTANTIATE_TEST_SUITE_P(Pages, WindowManagerTest,
                         ::testing::Values(Placement{"PlacedByTheWindowManager", false, false},
                                           Placement{"UsedAtOnce", true, false},
                                           Placement{"MovedByTheUser", false, true}),
                         [](const auto& test) { return std::string(test.param.name); });
