// The windows' language: Chinese (the source texts) under a Chinese, C or POSIX locale, English
// when the system prefers English; every window complete in English, with no mnemonic used twice.
#include "pages/language.h"

#include <QKeySequence>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <map>

#include "pages/Crop.h"
#include "pages/Wait.h"
#include "pages/frmAbout.h"
#include "wizard_fixture.h"

namespace {

// The cases show that the first entry the windows can speak decides, that C and POSIX count as
// Chinese, and that a list with neither language falls back to Chinese. For example, de-DE then
// en-US gives English because German is passed over, while de-DE, zh-CN, en gives Chinese.
TEST(UiLanguageFor, TheFirstLanguageTheWindowsSpeakWins) {
  const struct {
    QStringList preferred;
    UiLanguage expected;
  } cases[] = {
      {{"en-US", "en"}, UiLanguage::English},
      {{"en-GB"}, UiLanguage::English},
      {{"en"}, UiLanguage::English},
      {{"zh-CN", "zh"}, UiLanguage::Chinese},
      {{"zh-TW"}, UiLanguage::Chinese},
      {{"C"}, UiLanguage::Chinese},
      {{"POSIX"}, UiLanguage::Chinese},
      {{"de-DE", "en-US"}, UiLanguage::English},  // LANGUAGE=de:en, no German translation
      {{"de-DE", "zh-CN", "en"}, UiLanguage::Chinese},
      {{"fr-FR"}, UiLanguage::Chinese},
      {{}, UiLanguage::Chinese},
  };
  for (const auto& c : cases) {
    // The trace names the preferred list, so a failing case can be told apart from the others.
    SCOPED_TRACE(c.preferred.join(',').toStdString());
    EXPECT_EQ(UiLanguageFor(c.preferred), c.expected);
  }
}

// Every caption a window shows: its title, its buttons' and options' texts, its frames' titles,
// its labels and tooltips.
std::vector<QString> Captions(QWidget& window) {
  std::vector<QString> captions = {window.windowTitle()};
  for (auto* button : window.findChildren<QAbstractButton*>()) captions.push_back(button->text());
  for (auto* group : window.findChildren<QGroupBox*>()) captions.push_back(group->title());
  for (auto* label : window.findChildren<QLabel*>()) captions.push_back(label->text());
  // findChildren<QWidget*> also returns the buttons, frames and labels gathered above, so their
  // tooltips are checked as well as every other widget's.
  for (auto* widget : window.findChildren<QWidget*>()) captions.push_back(widget->toolTip());
  return captions;
}

// The mnemonic letters of a window's buttons, options and frames, with the captions using each.
std::map<QString, QStringList> Mnemonics(QWidget& window) {
  std::map<QString, QStringList> letters;
  const auto add = [&](const QString& caption) {
    // QKeySequence::mnemonic turns the letter after '&' into an Alt key sequence, or into an empty
    // one when the caption has none. Captions without a mnemonic are left out, so only letters
    // actually in use are counted.
    const QKeySequence key = QKeySequence::mnemonic(caption);
    if (!key.isEmpty()) letters[key.toString()] << caption;
  };
  for (auto* button : window.findChildren<QAbstractButton*>()) add(button->text());
  // Labels are not counted here; only button, option and frame captions can clash.
  for (auto* group : window.findChildren<QGroupBox*>()) add(group->title());
  return letters;
}

class LanguageTest : public AnyLanguageTest {
 protected:
  // Every window of the wizard, made afresh in the language now chosen.
  std::vector<std::pair<const char*, QWidget*>> AllWindows() {
    return {{"Form1", &Use<Form1>()}, {"Form3", &Use<Form3>()},      {"Form5", &Use<Form5>()},
            {"Form7", &Use<Form7>()}, {"Crop", &Use<Crop>()},        {"MskColor", &Use<MskColor>()},
            {"Wait", &Use<Wait>()},   {"frmAbout", &Use<frmAbout>()}};
  }
};

TEST_F(LanguageTest, EveryWindowIsCompleteInEnglishWithoutAMnemonicUsedTwice) {
  ASSERT_TRUE(SetUiLanguage(UiLanguage::English));
  // Once SetUiLanguage returns, the default QLocale follows the choice, and that is what the
  // QMessageBox check at the end relies on.
  EXPECT_EQ(QLocale().language(), QLocale::English);
  for (auto [name, window] : AllWindows()) {
    SCOPED_TRACE(name);
    for (const QString& caption : Captions(*window)) EXPECT_FALSE(HasChinese(caption)) << caption;
    // A letter gathered from two captions in one window fails here, and the message lists both
    // captions.
    for (const auto& [letter, captions] : Mnemonics(*window))
      EXPECT_EQ(captions.size(), 1) << letter << ": " << captions.join(" / ");
  }
  const Form1& form1 = Use<Form1>();
  EXPECT_EQ(form1.windowTitle(), "BrennixICO Icon Converter");
  // The mnemonic is L rather than C, because C is already taken by "&Cancel" on the same window.
  EXPECT_EQ(form1.Option1->text(), "From the c&lipboard");
  EXPECT_EQ(form1.Option2->text(), "From &files");
  EXPECT_EQ(form1.Command4->text(), "&Next");
  EXPECT_EQ(form1.Command5->text(), "&Cancel");
  EXPECT_EQ(Use<Form7>().Label1->text(), "All converted successfully!");
  // Qt's own buttons follow.
  QMessageBox box(QMessageBox::Information, "?", "?", QMessageBox::Yes | QMessageBox::No);
  // The standard Yes button reads "&Yes" only if Qt's own texts have switched to English along
  // with the program's.
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Yes");
}

TEST_F(LanguageTest, UnderChineseTheWindowsShowTheirOwnTexts) {
  ASSERT_TRUE(SetUiLanguage(UiLanguage::Chinese));
  EXPECT_EQ(QLocale().language(), QLocale::Chinese);
  for (auto [name, window] : AllWindows()) {
    SCOPED_TRACE(name);
    // Only windows that cast to PageWindow are held to the program's title; the titles of the rest
    // are not checked.
    if (qobject_cast<PageWindow*>(window)) {
      EXPECT_EQ(window->windowTitle(), QStringLiteral("BrennixICO图标转换器"));
    }
  }
  const Form1& form1 = Use<Form1>();
  EXPECT_EQ(form1.Option1->text(), QStringLiteral("从剪贴板导入(&C)"));
  // Both captions use C under Chinese, which passes because the mnemonic check runs only in the
  // English test.
  EXPECT_EQ(form1.Command5->text(), QStringLiteral("放弃(&C)"));  // the same letter, as designed
  // This tooltip stays English in the Chinese window, so this test checks that the listed texts
  // are the windows' own, not that they contain no English.
  EXPECT_EQ(form1.List1->toolTip(), "Drag file(s) to me or click Add");
}

// The program itself reads the system's language from the environment as Qt does.
TEST(WizardLanguage, TheProgramFollowsTheSystemLanguage) {
  // The cases cover LC_ALL set over LANG, LC_MESSAGES set over LANG, and LANGUAGE listing German
  // before English on top of a Chinese LANG.
  const struct {
    std::map<QString, QString> env;
    const char* title;
  } cases[] = {
      {{{"LANG", "en_US.UTF-8"}}, "BrennixICO Icon Converter"},
      {{{"LANG", "zh_CN.UTF-8"}}, "BrennixICO图标转换器"},
      {{{"LANG", "C"}}, "BrennixICO图标转换器"},
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, "BrennixICO Icon Converter"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}}, "BrennixICO图标转换器"},
      {{{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "de:en"}}, "BrennixICO Icon Converter"},
  };
  for (const auto& c : cases) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The four variables are removed from the inherited environment first, so the host's own
    // language settings cannot leak into a case.
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(name);
    for (const auto& [name, value] : c.env) env.insert(name, value);
    // The offscreen platform lets the program start without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // filter("L") keeps every entry containing an L, so the trace includes the language variables
    // among others.
    SCOPED_TRACE(env.toStringList().filter("L").join(' ').toStdString());
    QProcess wizard;
    wizard.setProcessEnvironment(env);
    // The program runs with --smoke-test, and its standard output is searched for the line naming
    // the first page's title.
    wizard.start(QStringLiteral(BRX_WIZARD), {"--smoke-test"});
    // If the program does not finish within sixty seconds, the failed ASSERT ends the whole test,
    // and no later case is tried.
    ASSERT_TRUE(wizard.waitForFinished(60000));
    const QString out = QString::fromUtf8(wizard.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("first page shown: ") + QString::fromUtf8(c.title)))
        << out.toStdString() << wizard.readAllStandardError().toStdString();
  }
}

}  // namespace
