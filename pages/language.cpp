#include "pages/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <vector>

UiLanguage UiLanguageFor(const QStringList& preferred) {
  for (const QString& name : preferred) {
    const QString language = name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
    if (language.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return UiLanguage::English;
    if (language.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0 ||
        language.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0 ||
        language.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0)
      return UiLanguage::Chinese;
  }
  return UiLanguage::Chinese;
}

UiLanguage SystemUiLanguage() { return UiLanguageFor(QLocale::system().uiLanguages()); }

namespace {

// The translators installed by the last choice, removed again by the next.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
  static std::vector<std::unique_ptr<QTranslator>> installed;
  return installed;
}

bool Install(const QString& name, const QString& folder) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(name, folder)) return false;
  QCoreApplication::installTranslator(translator.get());
  Installed().push_back(std::move(translator));
  return true;
}

}  // namespace

bool SetUiLanguage(UiLanguage language) {
  for (auto& translator : Installed()) QCoreApplication::removeTranslator(translator.get());
  Installed().clear();
  if (language == UiLanguage::English) {
    // Dates and numbers as the user's own English locale writes them.
    const QLocale system = QLocale::system();
    QLocale::setDefault(system.language() == QLocale::English
                            ? system
                            : QLocale(QLocale::English, QLocale::UnitedStates));
    // Our texts; Qt's own are English already.
    return Install(QStringLiteral("brennixico_en"), QStringLiteral(":/i18n"));
  }
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  // Our texts are Chinese already; Qt's own are not. Without Qt's catalogue Qt speaks English.
  return Install(QStringLiteral("qtbase_zh_CN"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
