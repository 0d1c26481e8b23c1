#include "pages/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A little landscape: sky, sun and two hills over a lake. Drawn at any size, so the photo and
// the pixel-coarse icons made from it are the same scene.
QImage Landscape(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal W = w, H = h;

  QLinearGradient sky(0, 0, 0, H * 0.7);
  sky.setColorAt(0, QColor(64, 140, 230));
  sky.setColorAt(1, QColor(190, 225, 250));
  p.fillRect(QRectF(0, 0, W, H), sky);

  QRadialGradient sun(W * 0.72, H * 0.28, W * 0.16);
  sun.setColorAt(0, QColor(255, 244, 160));
  sun.setColorAt(0.75, QColor(255, 196, 40));
  sun.setColorAt(1, QColor(255, 160, 20));
  p.setPen(Qt::NoPen);
  p.setBrush(sun);
  p.drawEllipse(QPointF(W * 0.72, H * 0.28), W * 0.14, W * 0.14);

  QPainterPath far;
  far.moveTo(0, H * 0.62);
  far.cubicTo(W * 0.25, H * 0.30, W * 0.45, H * 0.42, W * 0.62, H * 0.58);
  far.cubicTo(W * 0.78, H * 0.48, W * 0.92, H * 0.46, W, H * 0.56);
  far.lineTo(W, H);
  far.lineTo(0, H);
  far.closeSubpath();
  p.setBrush(QColor(52, 140, 74));
  p.drawPath(far);

  QPainterPath near;
  near.moveTo(0, H * 0.80);
  near.cubicTo(W * 0.30, H * 0.58, W * 0.60, H * 0.70, W, H * 0.74);
  near.lineTo(W, H);
  near.lineTo(0, H);
  near.closeSubpath();
  QLinearGradient grass(0, H * 0.6, 0, H);
  grass.setColorAt(0, QColor(124, 200, 70));
  grass.setColorAt(1, QColor(60, 150, 50));
  p.setBrush(grass);
  p.drawPath(near);
  return image;
}

// The same scene reduced to `cells` x `cells` and enlarged again without smoothing: an icon.
QImage PixelIcon(int cells, int size) {
  return Landscape(cells, cells).scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void DrawTile(QPainter& p, const QRect& r, int cells) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 70));
  p.drawRoundedRect(QRectF(r).translated(2, 2), 2, 2);
  p.drawImage(r, PixelIcon(cells, r.width()));
  p.setPen(QPen(QColor(255, 255, 255, 230), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(r).adjusted(-0.5, -0.5, 0.5, 0.5));
  p.restore();
}

QImage DrawSidePicture() {
  QImage image(160, 120, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);

  QLinearGradient back(0, 0, 160, 120);
  back.setColorAt(0, QColor(24, 52, 104));
  back.setColorAt(1, QColor(58, 128, 190));
  p.fillRect(image.rect(), back);
  // Faint pixel grid: the world of icons.
  p.setPen(QColor(255, 255, 255, 18));
  for (int x = 0; x < 160; x += 8) p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, 120));
  for (int y = 0; y < 120; y += 8) p.drawLine(QPointF(0, y + 0.5), QPointF(160, y + 0.5));

  // The photo, slightly turned, with a white border and a shadow.
  p.save();
  p.translate(44, 62);
  p.rotate(-9);
  const QRectF card(-34, -27, 68, 54);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 80));
  p.drawRoundedRect(card.translated(3, 3), 2, 2);
  p.setBrush(QColor(250, 250, 246));
  p.drawRoundedRect(card, 2, 2);
  p.drawImage(card.adjusted(4, 4, -4, -10), Landscape(120, 80));
  p.restore();

  // The arrow from the photo to its icons.
  QPainterPath arrow;
  arrow.moveTo(80, 44);
  arrow.cubicTo(90, 30, 98, 28, 106, 30);
  p.setPen(QPen(QColor(255, 255, 255, 220), 2.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arrow);
  QPolygonF head;
  head << QPointF(110, 31) << QPointF(102, 25.5) << QPointF(103, 35);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 220));
  p.drawPolygon(head);

  // The icons: 48, 32 and 16 pixels at half scale, ever coarser.
  DrawTile(p, QRect(114, 14, 32, 32), 12);
  DrawTile(p, QRect(122, 56, 24, 24), 9);
  DrawTile(p, QRect(130, 90, 16, 16), 6);
  return image;
}

QImage DrawIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  const QRectF tile(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(24, 52, 104));
  p.drawRoundedRect(tile, s * 0.16, s * 0.16);
  // The scene in coarse pixels, framed in white.
  const int inner = static_cast<int>(s * 0.72 + 0.5);
  const int at = (size - inner) / 2;
  const int cells = size <= 16 ? 8 : (size <= 32 ? 10 : 12);
  p.setBrush(QColor(250, 250, 246));
  p.drawRect(QRectF(at - s * 0.05, at - s * 0.05, inner + s * 0.1, inner + s * 0.1));
  p.drawImage(QRect(at, at, inner, inner), PixelIcon(cells, inner));
  return image;
}

}  // namespace

namespace Artwork {

const QImage& SidePicture() {
  static const QImage picture = DrawSidePicture();
  return picture;
}

QImage IconImage(int size) { return DrawIcon(size); }

const QIcon& WindowIcon() {
  static const QIcon icon = [] {
    QIcon made;
    for (int size : kIconSizes) made.addPixmap(QPixmap::fromImage(DrawIcon(size)));
    return made;
  }();
  return icon;
}

}  // namespace Artwork
