#pragma once

// The 1024 x 1024 pictures with alpha that the icon benchmarks make into icons, made on first use
// and kept beside the benchmark program (never committed): clean artwork, the same with photo
// grain, ImageMagick's radial gradient, a logo with hard edges and a photo-like texture fading
// out. Each differs in what compresses: smooth gradients, noise, flat colour, texture.
//
// Needs a QGuiApplication (Qt draws the artwork) and ImageMagick at /usr/bin/convert.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "icon/cFileIcon.h"
#include "icon/icon_detail.h"
#include "platform/rgba.h"
#include "tests/support/process.h"

namespace bench_pictures {

namespace fs = std::filesystem;

inline fs::path BenchFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

enum Source { kArt, kGrain, kGradient, kLogo, kPhoto, kSources };
inline const char* kSourceNames[kSources] = {"art", "grain", "gradient", "logo", "photo"};

// A disc of gradients with a soft transparent edge, as artwork is drawn; with `noise`, grain of
// +-4 in every channel as a photo has, which no writer can compress away.
inline void DrawArt(const fs::path& path, bool noise) {
  QImage image(1024, 1024, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(QPointF(400, 380), 620);
    gradient.setColorAt(0, QColor(255, 220, 80));
    gradient.setColorAt(0.5, QColor(220, 60, 40));
    gradient.setColorAt(1, QColor(40, 30, 120));
    painter.setBrush(gradient);
    painter.setPen(QPen(QColor(0, 0, 0, 160), 18));
    painter.drawEllipse(QRectF(60, 60, 904, 904));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 140));
    painter.drawRoundedRect(QRectF(300, 420, 420, 180), 60, 60);
  }
  std::uint32_t seed = 12345;
  for (int y = 0; y < 1024 && noise; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < 1024; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = static_cast<int>(seed >> 29) - 4;
      const QRgb p = line[x];
      if (qAlpha(p) == 0) continue;
      line[x] = qRgba(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                      std::clamp(qBlue(p) + n, 0, 255), qAlpha(p));
    }
  }
  if (!image.save(QString::fromStdString(path.string()), "PNG"))
    throw std::runtime_error("cannot write " + path.string());
}

// `format` names what ImageMagick writes ("PNG32:" for 8-bit RGBA whatever the colours drawn),
// or nothing for what the file name says.
inline void RunImageMagick(std::vector<std::string> arguments, const fs::path& path,
                           const std::string& format = "") {
  arguments.insert(arguments.begin(), "/usr/bin/convert");
  arguments.push_back(format + path.string());
  if (RunProcess(arguments).exitCode != 0)
    throw std::runtime_error("ImageMagick cannot make " + path.string());
}

// The path of the picture, made when it is not there yet.
inline std::string Picture1024(Source source) {
  const fs::path path =
      BenchFolder() / ("icon_source_" + std::string(kSourceNames[source]) + ".png");
  if (fs::exists(path)) return path.string();
  switch (source) {
    case kArt:
    case kGrain:
      DrawArt(path, source == kGrain);
      break;
    case kGradient:
      RunImageMagick({"-size", "1024x1024", "radial-gradient:rgba(255,80,0,1)-rgba(0,0,255,0)"},
                     path, "PNG32:");
      break;
    case kLogo:
      RunImageMagick({"-size", "1024x1024", "xc:none", "+antialias", "-fill", "#1a73e8", "-draw",
                      "roundrectangle 96,96 928,928 160,160", "-fill", "white", "-draw",
                      "polygon 300,720 512,260 724,720", "-fill", "#fbbc05", "-draw",
                      "circle 512,580 512,660", "-fill", "#34a853", "-draw",
                      "rectangle 200,780 824,840"},
                     path, "PNG32:");
      break;
    case kPhoto:
      RunImageMagick({"-size", "1024x1024", "-seed", "7", "plasma:fractal", "-blur", "0x1", "(",
                      "-size", "1024x1024", "radial-gradient:white-black", "-level", "30%,75%",
                      ")", "-alpha", "off", "-compose", "copyopacity", "-composite", "-depth",
                      "8"},
                     path, "PNG32:");
      break;
    default:
      throw std::invalid_argument("no such picture");
  }
  return path.string();
}

// The largest PNG image of an icon file, decoded; empty when it has none.
inline RgbaBitmap LargestPngImage(const std::string& iconFile) {
  cFileIcon icon;
  RgbaBitmap out;
  if (!icon.LoadIcon(iconFile)) return out;
  for (std::int32_t i = 1; i <= icon.ImageCount(); ++i) {  // numbered from 1
    icon_detail::DecodedPng png;
    if (!icon.IsPngImage(i) || !icon_detail::DecodePng(icon.ImageData(i), png) ||
        png.width <= out.width)
      continue;
    out = RgbaBitmap(png.width, png.height);
    out.pixels = std::move(png.rgba);
  }
  return out;
}

}  // namespace bench_pictures
