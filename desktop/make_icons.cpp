// brennixico-icons FOLDER: writes the program's icon into FOLDER as a hicolor icon theme holds it,
// FOLDER/NxN/apps/NAME.png for every size the window icon has, so the desktop's menus show the
// same picture as the wizard's windows.
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>

#include "pages/artwork.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: brennixico-icons FOLDER NAME\n", stderr);
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (const int size : Artwork::kIconSizes) {
    const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    const QString path = apps + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!QDir().mkpath(apps) || !Artwork::IconImage(size).save(path, "PNG")) {
      std::fprintf(stderr, "brennixico-icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
