#pragma once

// What the tests of brennixico-cli's commands share: running the program and the pictures they
// feed it.

#include <QImage>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "icon/cFileIcon.h"
#include "tests/support/support.h"

namespace clitest {

// brennixico-cli with the arguments.
inline ProcessResult Cli(std::vector<std::string> args) {
  args.insert(args.begin(), BRX_CLI);
  return RunProcess(args);
}

// The icon file at `path`, read whole.
inline cFileIcon LoadedIcon(const std::string& path) {
  cFileIcon icon;
  icon.LoadIconFromMemory(ReadFile(path));
  return icon;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A 120 x 80 picture: an orange ellipse on transparency.
inline std::string Ellipse(const ScratchFolder& scratch, const std::string& name = "ellipse.png") {
  QImage image(120, 80, QImage::Format_ARGB32);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const double dx = (x + 0.5 - 60) / 58, dy = (y + 0.5 - 40) / 38;
      image.setPixel(x, y, dx * dx + dy * dy < 1 ? qRgba(250, 140, 20, 255) : qRgba(0, 0, 0, 0));
    }
  const std::string path = scratch / name;
  EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
  return path;
}

}  // namespace clitest
