// SvgMetafile, the drawing that both kinds of metafile come to. The readers are in
// metafile_wmf.cpp and metafile_emf.cpp.

#include "picture/metafile.h"

#include <QPainter>
#include <QSemaphore>
#include <QSvgRenderer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "platform/surface.h"

SvgMetafile::SvgMetafile(QByteArray svg, QRectF viewBox, std::int32_t widthHiMetric,
                         std::int32_t heightHiMetric, std::vector<SvgLayer> layers,
                         std::vector<QByteArray> clipShapes)
    : svg_(std::move(svg)),
      layers_(std::move(layers)),
      clipShapes_(std::move(clipShapes)),
      viewBox_(viewBox),
      widthHiMetric_(widthHiMetric),
      heightHiMetric_(heightHiMetric) {}

double SvgMetafile::NaturalWidthF() const { return widthHiMetric_ * 96.0 / 2540.0; }
double SvgMetafile::NaturalHeightF() const { return heightHiMetric_ * 96.0 / 2540.0; }
std::size_t SvgMetafile::ClipSteps() const {
  std::size_t steps = 0;
  for (const SvgLayer& layer : layers_) steps += layer.steps.size();
  return steps;
}

std::size_t SvgMetafile::DocumentBytes() const {
  std::size_t bytes = static_cast<std::size_t>(svg_.size());
  for (const SvgLayer& layer : layers_) bytes += static_cast<std::size_t>(layer.svg.size());
  for (const QByteArray& shape : clipShapes_) bytes += static_cast<std::size_t>(shape.size());
  return bytes;
}

bool SvgMetafile::Heavy() const {
  constexpr std::size_t kClipSteps = 1000;
  constexpr std::size_t kDocumentBytes = std::size_t{4} << 20;
  return ClipSteps() >= kClipSteps || DocumentBytes() >= kDocumentBytes;
}

int SvgMetafile::NaturalWidth() const { return HiMetricToPixels(widthHiMetric_); }
int SvgMetafile::NaturalHeight() const { return HiMetricToPixels(heightHiMetric_); }

QImage SvgMetafile::RenderImage(QSize imageSize, double scaleX, double scaleY, double offsetX,
                           double offsetY, QRectF clip) const {
  // Qt splits the conversion of a large image across its global thread pool unless the caller is
  // one of the pool's own threads. A drawing clipped thousands of times converts a mask for each
  // step, and waking the pool each time cost as much again as the work itself: such a drawing
  // is drawn on a pool thread, where every conversion stays on that thread.
  QThreadPool* pool = QThreadPool::globalInstance();
  // Only a drawing with layers is moved onto a pool thread. The calling thread blocks on `done`
  // until the task ends, so the captures by reference stay alive. The nested call runs on a pool
  // thread, so `contains` is true there and it draws in place instead of being sent on again. An
  // exception cannot leave the task, so it is carried back in `failure` and rethrown here.
  if (!layers_.empty() && pool && !pool->contains(QThread::currentThread())) {
    QImage drawn;
    std::exception_ptr failure;
    QSemaphore done;
    pool->start([&] {
      try {
        drawn = RenderImage(imageSize, scaleX, scaleY, offsetX, offsetY, clip);
      } catch (...) {
        failure = std::current_exception();
      }
      // Released after the try block, so the waiting thread wakes whether the render returned or
      // threw.
      done.release();
    });
    done.acquire();
    if (failure) std::rethrow_exception(failure);
    return drawn;
  }
  QImage image(imageSize, QImage::Format_ARGB32_Premultiplied);
  // A null image, for example from an empty size, is handed back as it is.
  if (image.isNull()) return image;
  image.fill(Qt::transparent);
  // The frame in natural pixels; the renderer maps `viewBox_` onto it.
  const QRectF frame(0, 0, NaturalWidthF(), NaturalHeightF());
  // Draws one SVG document onto `onto` with the frame in place.
  const auto draw = [&](const QByteArray& svg, QImage& onto) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return;
    renderer.setViewBox(viewBox_);
    QPainter painter(&onto);
    // Shapes are anti-aliased; bitmaps inside are stretched to whole-pixel blocks as the
    // metafile's own stretch calls do (their elements ask for that with image-rendering).
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(offsetX, offsetY);
    painter.scale(scaleX, scaleY);
    // Nothing outside the frame is drawn, even where `clip` reaches beyond it.
    painter.setClipRect(frame.intersected(clip));
    renderer.render(&painter, frame);
  };
  if (layers_.empty()) {
    draw(svg_, image);
    return image;
  }
  // The clip region follows the steps in order, one mask image at a time: each step costs one
  // shape drawn, however many came before it. Saved regions share their images until changed.
  enum class Mode { Unclipped, Lost, Masked };
  // Only `Masked` uses `mask`: `Unclipped` and `Lost` layers are both drawn without a mask (see
  // the check after the steps), and their `mask` is null.
  struct Region {
    Mode mode = Mode::Unclipped;
    QImage mask;  // where the region lies, as opacity
  };
  Region region;
  std::vector<Region> saved;
  // An index outside `clipShapes_` gives an all-zero mask, so intersecting with it hides
  // everything after it until the region is replaced, unclipped or restored.
  const auto shapeMask = [&](int shape) {
    QImage mask(imageSize, QImage::Format_Alpha8);
    mask.fill(0);
    if (shape >= 0 && static_cast<std::size_t>(shape) < clipShapes_.size())
      draw(clipShapes_[static_cast<std::size_t>(shape)], mask);
    return mask;
  };
  const auto combine = [](QImage& into, const QImage& with, QPainter::CompositionMode mode) {
    QPainter painter(&into);
    painter.setCompositionMode(mode);
    painter.drawImage(0, 0, with);
  };
  for (const SvgLayer& layer : layers_) {
    for (const ClipStep& step : layer.steps) {
      switch (step.kind) {
        case ClipStep::Kind::Intersect:
          // DestinationIn keeps the current mask's opacity scaled by the shape's. From `Unclipped`
          // or `Lost`, the shape's own mask becomes the region.
          if (region.mode == Mode::Masked)
            combine(region.mask, shapeMask(step.value), QPainter::CompositionMode_DestinationIn);
          else
            region.mask = shapeMask(step.value);
          region.mode = Mode::Masked;
          break;
        case ClipStep::Kind::Exclude:
          // From an unmasked region, excluding starts from a fully opaque mask, and DestinationOut
          // then cuts the shape out of it.
          if (region.mode != Mode::Masked) {
            region.mask = QImage(imageSize, QImage::Format_Alpha8);
            region.mask.fill(255);
          }
          combine(region.mask, shapeMask(step.value), QPainter::CompositionMode_DestinationOut);
          region.mode = Mode::Masked;
          break;
        case ClipStep::Kind::Replace:
          region = Region{Mode::Masked, shapeMask(step.value)};
          break;
        case ClipStep::Kind::Unclip:
          region = Region{};
          break;
        case ClipStep::Kind::Lose:
          region = Region{Mode::Lost, QImage()};
          break;
        case ClipStep::Kind::Save:
          saved.push_back(region);
          break;
        case ClipStep::Kind::Restore:
          // Restore n drops the n-1 latest saves and takes the next one as the region. For
          // example, with 3 saved and n = 2, `saved` shrinks to 2, the region becomes the old
          // `saved[1]`, and 1 save remains. An n of 0, or one above the number saved, changes
          // nothing.
          if (step.value >= 1 && static_cast<std::size_t>(step.value) <= saved.size()) {
            saved.resize(saved.size() - static_cast<std::size_t>(step.value - 1));
            region = std::move(saved.back());
            saved.pop_back();
          }
          break;
      }
    }
    // Unclipped and lost regions draw the layer straight onto the image.
    if (region.mode != Mode::Masked) {
      draw(layer.svg, image);
      continue;
    }
    // A masked layer is drawn alone on a transparent image, cut to the mask by DestinationIn, then
    // laid over what is already drawn.
    QImage piece(imageSize, QImage::Format_ARGB32_Premultiplied);
    piece.fill(Qt::transparent);
    draw(layer.svg, piece);
    combine(piece, region.mask, QPainter::CompositionMode_DestinationIn);
    combine(image, piece, QPainter::CompositionMode_SourceOver);
  }
  return image;
}

void SvgMetafile::Draw(Surface& target, int x, int y, int w, int h) const {
  if (w <= 0 || h <= 0) return;
  // Only the part of the box that lies on the target is rendered, so the image is never larger
  // than `dest`.
  const QRect dest = QRect(x, y, w, h).intersected(QRect(0, 0, target.Width(), target.Height()));
  if (dest.isEmpty()) return;
  // The offset is negative when the box starts left of or above the target. For example, x = -10
  // gives dest.x() = 0 and offset -10, so the natural origin lands 10 pixels outside the image.
  const double sx = w / NaturalWidthF(), sy = h / NaturalHeightF();
  const QImage image = RenderImage(dest.size(), sx, sy, x - dest.x(), y - dest.y(),
                              QRectF(0, 0, NaturalWidthF(), NaturalHeightF()));
  CompositeImage(target, dest.x(), dest.y(), image, RasterOp::kSrcCopy);
}

void SvgMetafile::Paint(Surface& target, int x1, int y1, int width1, int height1, double x2,
                        double y2, double width2, double height2, std::uint32_t rop) const {
  // A negative width or height mirrors the drawing: the scale turns negative while `dest` is the
  // normalized box. With x1 = 200 and width1 = -100, `dest` starts at 100 and is 100 wide. The
  // source's x2 then lands at image column x2·sx + 200 - 100 - x2·sx = 100, which is target x 200.
  if (width1 == 0 || height1 == 0 || width2 == 0 || height2 == 0) return;
  const double sx = width1 / width2, sy = height1 / height2;
  const QRect dest = QRect(QPoint(std::min(x1, x1 + width1), std::min(y1, y1 + height1)),
                           QSize(std::abs(width1), std::abs(height1)))
                         .intersected(QRect(0, 0, target.Width(), target.Height()));
  if (dest.isEmpty()) return;
  // The source rectangle in natural pixels; normalized, so a mirrored source still clips the right
  // area.
  const QRectF clip = QRectF(QPointF(x2, y2), QSizeF(width2, height2)).normalized();
  const QImage image =
      RenderImage(dest.size(), sx, sy, x1 - dest.x() - x2 * sx, y1 - dest.y() - y2 * sy, clip);
  CompositeImage(target, dest.x(), dest.y(), image, rop);
}

RgbaBitmap SvgMetafile::Render(int width, int height, int x, int y, int w, int h) const {
  // The whole frame is scaled to w x h and placed at (x, y) inside an image of width x height. It
  // is converted to straight alpha so each RGBA byte is stored unpremultiplied.
  const QRectF frame(0, 0, NaturalWidthF(), NaturalHeightF());
  const QImage image = RenderImage(QSize(width, height), w / frame.width(), h / frame.height(), x,
                                   y, frame)
                           .convertToFormat(QImage::Format_ARGB32);
  RgbaBitmap out(image.width(), image.height());
  for (int row = 0; row < image.height(); ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
    for (int col = 0; col < image.width(); ++col) {
      std::uint8_t* p = out.At(col, row);
      p[0] = static_cast<std::uint8_t>(qRed(line[col]));
      p[1] = static_cast<std::uint8_t>(qGreen(line[col]));
      p[2] = static_cast<std::uint8_t>(qBlue(line[col]));
      p[3] = static_cast<std::uint8_t>(qAlpha(line[col]));
    }
  }
  return out;
}

void CompositeImage(Surface& target, int x, int y, const QImage& image, std::uint32_t rop) {
  // Any other format is converted once; the recursive call then takes the premultiplied path.
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    CompositeImage(target, x, y, image.convertToFormat(QImage::Format_ARGB32_Premultiplied), rop);
    return;
  }
  for (int j = 0; j < image.height(); ++j) {
    const int ty = y + j;
    if (ty < 0 || ty >= target.Height()) continue;
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(j));
    auto row = target.Row(ty);
    for (int i = 0; i < image.width(); ++i) {
      const int tx = x + i;
      if (tx < 0 || tx >= target.Width()) continue;
      const QRgb p = line[i];
      const int a = qAlpha(p);
      // Fully transparent pixels leave the target alone. Opaque ones take the raster operation's
      // result with no mixing.
      if (a == 0) continue;
      const Colour dst = row[tx];
      if (a == 255) {
        row[tx] = ApplyRasterOp(
            rop,
            RGB(static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                static_cast<std::uint8_t>(qBlue(p))),
            dst);
        continue;
      }
      // Un-premultiply for the raster operation, then mix by coverage.
      auto un = [a](int c) {
        // Rounding unpremultiply: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. The `min`
        // keeps a channel above its alpha within 255.
        return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
      };
      const Colour src = RGB(un(qRed(p)), un(qGreen(p)), un(qBlue(p)));
      const Colour res = ApplyRasterOp(rop, src, dst);
      auto mix = [a](int s, int d) {
        // The coverage blend rounds to nearest: s = 255, d = 0, a = 128 gives (32640 + 127) / 255
        // = 128.
        return static_cast<std::uint8_t>((s * a + d * (255 - a) + 127) / 255);
      };
      row[tx] = RGB(mix(RedOf(res), RedOf(dst)), mix(GreenOf(res), GreenOf(dst)),
                    mix(BlueOf(res), BlueOf(dst)));
    }
  }
}
