// WMF: libwmf plays the records into our own device layer, which writes SVG with the exact
// colours, pens and fill rules of the metafile.

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "picture/metafile.h"
#include "picture/wmf_records.h"

// libwmf's headers name its integer types U16 and U32 as macros, which would rewrite any field
// reader of the same names; nothing here uses the macros. Qt's headers use those names too, so
// libwmf's come after them.
#include <libwmf/api.h>
#include <libwmf/ipa.h>

#undef U16
#undef U32

namespace {

std::int32_t ToHiMetric(double units, double unitsPerInch) {
  return static_cast<std::int32_t>(std::lround(std::abs(units) * 2540.0 / unitsPerInch));
}

// libwmf's device coordinates stretch the window over a square, whatever its shape, so pens and
// arcs would come out squeezed; the writer takes everything back to the frame context's logical
// units, which are the same size both ways.
struct WmfSvgWriter {
  QByteArray body;
  bool framed = false;
  double kx = 1, ky = 1;  // device -> logical units of the first drawing context
  QRectF frame;           // in those units
  bool placeable = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  std::int32_t widthHiMetric = 0;
  std::int32_t heightHiMetric = 0;
};

WmfSvgWriter* Writer(wmfAPI* api) { return static_cast<WmfSvgWriter*>(api->device_data); }

// Units per inch of a WMF's logical coordinates in each mapping mode; anisotropic and isotropic
// files carry no physical size, and are taken at 1440 units to the inch as word processors write.
double UnitsPerInch(unsigned mapMode) {
  switch (mapMode) {
    case 1:
      return 96.0;  // MM_TEXT: pixels
    case 2:
      return 254.0;  // MM_LOMETRIC
    case 3:
      return 2540.0;  // MM_HIMETRIC
    case 4:
      return 100.0;  // MM_LOENGLISH
    case 5:
      return 1000.0;  // MM_HIENGLISH
    case 6:
      return 1440.0;  // MM_TWIPS
    default:
      return 1440.0;  // MM_ISOTROPIC, MM_ANISOTROPIC
  }
}

// The frame in device coordinates is fixed by the first drawing context the player hands us:
// the placeable header's rectangle, or else the window, through that context's mapping.
void EnsureFrame(wmfAPI* api, const wmfDC* dc) {
  WmfSvgWriter* w = Writer(api);
  if (!w || w->framed || !dc) return;
  w->framed = true;
  const double ox = dc->Window.Ox, oy = dc->Window.Oy;
  double l, t, r, b;
  if (w->placeable) {
    l = w->left, t = w->top, r = w->right, b = w->bottom;
  } else {
    l = ox, t = oy, r = ox + dc->Window.width, b = oy + dc->Window.height;
    const double upi = UnitsPerInch(dc->map_mode);
    w->widthHiMetric = ToHiMetric(r - l, upi);
    w->heightHiMetric = ToHiMetric(b - t, upi);
  }
  if (dc->pixel_width != 0) w->kx = 1.0 / dc->pixel_width;
  if (dc->pixel_height != 0) w->ky = 1.0 / dc->pixel_height;
  const double x0 = l - ox, x1 = r - ox, y0 = t - oy, y1 = b - oy;
  w->frame = QRectF(QPointF(std::min(x0, x1), std::min(y0, y1)),
                    QPointF(std::max(x0, x1), std::max(y0, y1)));
}

QByteArray Num(double v) { return QByteArray::number(v, 'f', 4); }

// Device coordinates and lengths in the writer's units.
double X(wmfAPI* api, double v) { return Writer(api) ? v * Writer(api)->kx : v; }
double Y(wmfAPI* api, double v) { return Writer(api) ? v * Writer(api)->ky : v; }
double LengthX(wmfAPI* api, double v) { return std::abs(X(api, v)); }
double LengthY(wmfAPI* api, double v) { return std::abs(Y(api, v)); }
QByteArray Point(wmfAPI* api, const wmfD_Coord& c) {
  return Num(X(api, c.x)) + "," + Num(Y(api, c.y));
}

QByteArray HexColour(const wmfRGB& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return QByteArray(buf);
}

QByteArray FillAttributes(const wmfDC* dc) {
  const wmfBrush* brush = dc->brush;
  if (!brush || brush->lbStyle == 1 /* BS_NULL */) return " fill=\"none\"";
  QByteArray a = " fill=\"" + HexColour(brush->lbColor) + "\"";
  a += dc->polyfillmode == 2 /* WINDING */ ? " fill-rule=\"nonzero\"" : " fill-rule=\"evenodd\"";
  return a;
}

QByteArray StrokeAttributes(wmfAPI* api, const wmfDC* dc) {
  const wmfPen* pen = dc->pen;
  if (!pen) return " stroke=\"none\"";
  const unsigned style = pen->lopnStyle & 0x0F;
  if (style == 5 /* PS_NULL */) return " stroke=\"none\"";
  QByteArray a = " stroke=\"" + HexColour(pen->lopnColor) + "\"";
  // A pen of no width is one device pixel wide whatever the scale.
  const bool cosmetic = pen->width < 0.1;
  const double width = cosmetic ? 1.0 : LengthX(api, pen->width);
  a += " stroke-width=\"" + Num(width) + "\"";
  if (cosmetic) a += " vector-effect=\"non-scaling-stroke\"";
  switch (pen->lopnStyle & 0x0F00) {
    case 0x0100:
      a += " stroke-linecap=\"square\"";
      break;
    case 0x0200:
      a += " stroke-linecap=\"butt\"";
      break;
    default:
      a += " stroke-linecap=\"round\"";
      break;
  }
  switch (pen->lopnStyle & 0xF000) {
    case 0x1000:
      a += " stroke-linejoin=\"bevel\"";
      break;
    case 0x2000:
      a += " stroke-linejoin=\"miter\"";
      break;
    default:
      a += " stroke-linejoin=\"round\"";
      break;
  }
  const double u = width;
  switch (style) {
    case 1:
      a += " stroke-dasharray=\"" + Num(3 * u) + "," + Num(u) + "\"";
      break;
    case 2:
      a += " stroke-dasharray=\"" + Num(u) + "," + Num(u) + "\"";
      break;
    case 3:
      a += " stroke-dasharray=\"" + Num(3 * u) + "," + Num(u) + "," + Num(u) + "," + Num(u) + "\"";
      break;
    case 4:
      a += " stroke-dasharray=\"" + Num(3 * u) + "," + Num(u) + "," + Num(u) + "," + Num(u) + "," +
           Num(u) + "," + Num(u) + "\"";
      break;
    default:
      break;
  }
  return a;
}

QByteArray Points(wmfAPI* api, const wmfD_Coord* pt, unsigned count) {
  QByteArray s;
  for (unsigned i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += Point(api, pt[i]);
  }
  return s;
}

void Emit(wmfAPI* api, const QByteArray& element) {
  if (WmfSvgWriter* w = Writer(api)) w->body += element + "\n";
}

void DeviceNothing(wmfAPI*) {}
template <class T>
void Nothing(wmfAPI*, T*) {}

void DrawPixel(wmfAPI* api, wmfDrawPixel_t* p) {
  EnsureFrame(api, p->dc);
  Emit(api, "<rect x=\"" + Num(X(api, p->pt.x)) + "\" y=\"" + Num(Y(api, p->pt.y)) + "\" width=\"" +
                Num(LengthX(api, p->pixel_width)) + "\" height=\"" +
                Num(LengthY(api, p->pixel_height)) + "\" fill=\"" + HexColour(p->color) + "\"/>");
}

// What is drawn of an ellipse between two angles: the open arc, the arc closed by its chord, or
// the slice closed through the centre.
enum class ArcKind { kArc, kChord, kPie };

// Arcs, chords and pies: the player gives the ellipse's box and the start and end points
// relative to the ellipse's centre; GDI draws counter-clockwise from start to end.
void ArcPath(wmfAPI* api, wmfDrawArc_t* a, ArcKind kind) {
  EnsureFrame(api, a->dc);
  const double cx = X(api, (a->TL.x + a->BR.x) / 2), cy = Y(api, (a->TL.y + a->BR.y) / 2);
  const double rx = LengthX(api, a->BR.x - a->TL.x) / 2, ry = LengthY(api, a->BR.y - a->TL.y) / 2;
  if (rx <= 0 || ry <= 0) return;
  // The player hands the end points turned so the arc runs clockwise on the page (y down) from
  // start to end, i.e. with growing angle.
  const double a0 = std::atan2(Y(api, a->start.y) / ry, X(api, a->start.x) / rx);
  const double a1 = std::atan2(Y(api, a->end.y) / ry, X(api, a->end.x) / rx);
  double sweep = a1 - a0;
  while (sweep <= 1e-9) sweep += 2 * M_PI;
  auto at = [&](double angle) {
    return Num(cx + rx * std::cos(angle)) + "," + Num(cy + ry * std::sin(angle));
  };
  const QByteArray radii = " A" + Num(rx) + "," + Num(ry) + " 0 ";
  QByteArray d = "M" + at(a0);
  // Equal end points mean the whole ellipse, which one SVG arc cannot draw.
  if (sweep > M_PI)
    d += radii + "0 1 " + at(a0 + M_PI) + radii + "0 1 " + at(a1);
  else
    d += radii + "0 1 " + at(a1);
  QByteArray fill = " fill=\"none\"";
  if (kind == ArcKind::kChord) {
    d += " Z";
    fill = FillAttributes(a->dc);
  } else if (kind == ArcKind::kPie) {
    d += " L" + Num(cx) + "," + Num(cy) + " Z";
    fill = FillAttributes(a->dc);
  }
  Emit(api, "<path d=\"" + d + "\"" + fill + StrokeAttributes(api, a->dc) + "/>");
}
void DrawArc(wmfAPI* api, wmfDrawArc_t* a) { ArcPath(api, a, ArcKind::kArc); }
void DrawChord(wmfAPI* api, wmfDrawArc_t* a) { ArcPath(api, a, ArcKind::kChord); }
void DrawPie(wmfAPI* api, wmfDrawArc_t* a) { ArcPath(api, a, ArcKind::kPie); }

void DrawEllipse(wmfAPI* api, wmfDrawArc_t* a) {
  EnsureFrame(api, a->dc);
  const double cx = X(api, (a->TL.x + a->BR.x) / 2), cy = Y(api, (a->TL.y + a->BR.y) / 2);
  const double rx = LengthX(api, a->BR.x - a->TL.x) / 2, ry = LengthY(api, a->BR.y - a->TL.y) / 2;
  Emit(api, "<ellipse cx=\"" + Num(cx) + "\" cy=\"" + Num(cy) + "\" rx=\"" + Num(rx) + "\" ry=\"" +
                Num(ry) + "\"" + FillAttributes(a->dc) + StrokeAttributes(api, a->dc) + "/>");
}

void DrawLine(wmfAPI* api, wmfDrawLine_t* l) {
  EnsureFrame(api, l->dc);
  Emit(api, "<line x1=\"" + Num(X(api, l->from.x)) + "\" y1=\"" + Num(Y(api, l->from.y)) +
                "\" x2=\"" + Num(X(api, l->to.x)) + "\" y2=\"" + Num(Y(api, l->to.y)) + "\"" +
                StrokeAttributes(api, l->dc) + "/>");
}

void PolyLine(wmfAPI* api, wmfPolyLine_t* p) {
  EnsureFrame(api, p->dc);
  if (!p->pt || p->count < 2) return;
  Emit(api, "<polyline points=\"" + Points(api, p->pt, p->count) + "\" fill=\"none\"" +
                StrokeAttributes(api, p->dc) + "/>");
}

void DrawPolygon(wmfAPI* api, wmfPolyLine_t* p) {
  EnsureFrame(api, p->dc);
  if (!p->pt || p->count < 2) return;
  Emit(api, "<polygon points=\"" + Points(api, p->pt, p->count) + "\"" + FillAttributes(p->dc) +
                StrokeAttributes(api, p->dc) + "/>");
}

void DrawPolyPolygon(wmfAPI* api, wmfPolyPoly_t* p) {
  EnsureFrame(api, p->dc);
  if (!p->pt || !p->count) return;
  QByteArray d;
  for (unsigned i = 0; i < p->npoly; ++i) {
    if (!p->pt[i] || p->count[i] < 2) continue;
    d +=
        "M" + Points(api, p->pt[i], 1) + " L" + Points(api, p->pt[i] + 1, p->count[i] - 1u) + " Z ";
  }
  if (d.isEmpty()) return;
  Emit(api, "<path d=\"" + d + "\"" + FillAttributes(p->dc) + StrokeAttributes(api, p->dc) + "/>");
}

void DrawRectangle(wmfAPI* api, wmfDrawRectangle_t* r) {
  EnsureFrame(api, r->dc);
  const double x = std::min(X(api, r->TL.x), X(api, r->BR.x));
  const double y = std::min(Y(api, r->TL.y), Y(api, r->BR.y));
  QByteArray e = "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" +
                 Num(LengthX(api, r->BR.x - r->TL.x)) + "\" height=\"" +
                 Num(LengthY(api, r->BR.y - r->TL.y)) + "\"";
  if (r->width > 0 && r->height > 0)
    e += " rx=\"" + Num(LengthX(api, r->width) / 2) + "\" ry=\"" +
         Num(LengthY(api, r->height) / 2) + "\"";
  Emit(api, e + FillAttributes(r->dc) + StrokeAttributes(api, r->dc) + "/>");
}

void FillRects(wmfAPI* api, wmfPolyRectangle_t* r, const QByteArray& fill) {
  if (!r->TL || !r->BR) return;
  for (unsigned i = 0; i < r->count; ++i) {
    Emit(api, "<rect x=\"" + Num(std::min(X(api, r->TL[i].x), X(api, r->BR[i].x))) + "\" y=\"" +
                  Num(std::min(Y(api, r->TL[i].y), Y(api, r->BR[i].y))) + "\" width=\"" +
                  Num(LengthX(api, r->BR[i].x - r->TL[i].x)) + "\" height=\"" +
                  Num(LengthY(api, r->BR[i].y - r->TL[i].y)) + "\"" + fill + " stroke=\"none\"/>");
  }
}
void RegionPaint(wmfAPI* api, wmfPolyRectangle_t* r) {
  EnsureFrame(api, r->dc);
  FillRects(api, r, FillAttributes(r->dc));
}

void RopDraw(wmfAPI* api, wmfROP_Draw_t* r) {
  EnsureFrame(api, r->dc);
  QByteArray fill;
  switch (r->ROP) {
    case 0x00F00021:
      fill = FillAttributes(r->dc);
      break;  // PATCOPY
    case 0x00000042:
      fill = " fill=\"#000000\"";
      break;  // BLACKNESS
    case 0x00FF0062:
      fill = " fill=\"#ffffff\"";
      break;  // WHITENESS
    default:
      return;
  }
  wmfD_Coord tl = r->TL, br = r->BR;
  wmfPolyRectangle_t one{r->dc, &tl, &br, 1, 0, 0};
  FillRects(api, &one, fill);
}

// A bitmap goes into the SVG as a PNG of its cropped part, no larger than the drawing will ever
// show it: twice its size in the frame's natural pixels. A large bitmap in a small frame is
// averaged down once here instead of being encoded, stored and decoded whole at every drawing.
constexpr std::int64_t kMaxEmbeddedPixels = 16'000'000;

QImage CroppedBitmap(wmfAPI* api, wmfBMP_Draw_t* b, double drawnWidth, double drawnHeight) {
  const int cropW = b->crop.w, cropH = b->crop.h;
  int outW = std::clamp(static_cast<int>(std::ceil(2 * drawnWidth)), 1, cropW);
  int outH = std::clamp(static_cast<int>(std::ceil(2 * drawnHeight)), 1, cropH);
  if (std::int64_t{outW} * outH > kMaxEmbeddedPixels) {
    const double k = std::sqrt(static_cast<double>(kMaxEmbeddedPixels) / outW / outH);
    outW = std::max(1, static_cast<int>(outW * k));
    outH = std::max(1, static_cast<int>(outH * k));
  }
  QImage out(outW, outH, QImage::Format_ARGB32);
  const double stepX = static_cast<double>(cropW) / outW, stepY = static_cast<double>(cropH) / outH;
  // Up to 4 x 4 samples spread over the bitmap pixels each output pixel covers.
  const int samplesX = std::clamp(static_cast<int>(std::ceil(stepX)), 1, 4);
  const int samplesY = std::clamp(static_cast<int>(std::ceil(stepY)), 1, 4);
  for (int y = 0; y < outH; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < outW; ++x) {
      int r = 0, g = 0, bl = 0, a = 0;
      for (int j = 0; j < samplesY; ++j)
        for (int i = 0; i < samplesX; ++i) {
          const auto sx = static_cast<unsigned>((x + (i + 0.5) / samplesX) * stepX);
          const auto sy = static_cast<unsigned>((y + (j + 0.5) / samplesY) * stepY);
          // libwmf counts the bitmap's rows, and the crop's, from the bottom.
          wmfRGB rgb{};
          const int opacity =
              wmf_ipa_bmp_color(api, &b->bmp, &rgb, b->crop.x + sx, b->crop.y + (cropH - 1 - sy));
          const int o = std::clamp(opacity, 0, 255);
          r += rgb.r * o, g += rgb.g * o, bl += rgb.b * o, a += o;
        }
      const int n = samplesX * samplesY;
      line[x] = a == 0 ? qRgba(0, 0, 0, 0) : qRgba(r / a, g / a, bl / a, a / n);
    }
  }
  return out;
}

void BmpDraw(wmfAPI* api, wmfBMP_Draw_t* b) {
  EnsureFrame(api, b->dc);
  WmfSvgWriter* w = Writer(api);
  if (!w || !b->bmp.data || b->crop.w == 0 || b->crop.h == 0) return;
  const double width = LengthX(api, b->pixel_width * b->crop.w);
  const double height = LengthY(api, b->pixel_height * b->crop.h);
  // The frame's natural pixels to the writer's units.
  const double naturalX =
      w->frame.width() > 0 ? w->widthHiMetric * 96.0 / 2540 / w->frame.width() : 1;
  const double naturalY =
      w->frame.height() > 0 ? w->heightHiMetric * 96.0 / 2540 / w->frame.height() : 1;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!CroppedBitmap(api, b, width * naturalX, height * naturalY).save(&buffer, "PNG")) return;
  Emit(api, "<image x=\"" + Num(X(api, b->pt.x)) + "\" y=\"" + Num(Y(api, b->pt.y)) +
                "\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
                "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" "
                "xlink:href=\"data:image/png;base64," +
                png.toBase64() + "\"/>");
}

QByteArray XmlEscaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

// WMF text is in the code page of the font's character set.
QString DecodeText(const char* bytes, unsigned charSet) {
  const char* codec = "windows-1252";
  switch (charSet) {
    case 128:
      codec = "Shift_JIS";
      break;
    case 129:
      codec = "EUC-KR";
      break;
    case 134:
      codec = "GBK";
      break;
    case 136:
      codec = "Big5";
      break;
    case 161:
      codec = "windows-1253";
      break;
    case 162:
      codec = "windows-1254";
      break;
    case 177:
      codec = "windows-1255";
      break;
    case 178:
      codec = "windows-1256";
      break;
    case 186:
      codec = "windows-1257";
      break;
    case 204:
      codec = "windows-1251";
      break;
    case 238:
      codec = "windows-1250";
      break;
    default:
      break;
  }
  QStringDecoder decoder(codec);
  if (!decoder.isValid()) return QString::fromLatin1(bytes);
  return decoder.decode(QByteArrayView(bytes));
}

void DrawText(wmfAPI* api, wmfDrawText_t* t) {
  EnsureFrame(api, t->dc);
  if (!t->str || !*t->str || !t->dc) return;
  const wmfFont* font = t->dc->font;
  const double x = X(api, t->pt.x), y = Y(api, t->pt.y);
  QByteArray e = "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" +
                 Num(LengthY(api, t->font_height)) + "\" fill=\"" + HexColour(t->dc->textcolor) +
                 "\"";
  if (font) {
    if (font->lfFaceName && *font->lfFaceName)
      e += " font-family=\"" + XmlEscaped(QString::fromLatin1(font->lfFaceName)) + "\"";
    if (font->lfWeight >= 600) e += " font-weight=\"bold\"";
    if (font->lfItalic) e += " font-style=\"italic\"";
    if (font->lfEscapement != 0)
      e += " transform=\"rotate(" + Num(-font->lfEscapement / 10.0) + " " + Num(x) + " " + Num(y) +
           ")\"";
  }
  const unsigned charSet = font ? font->lfCharSet : 0;
  Emit(api, e + ">" + XmlEscaped(DecodeText(t->str, charSet)) + "</text>");
}

void InstallDevice(wmfAPI* api) {
  auto* fr = static_cast<wmfFunctionReference*>(wmf_malloc(api, sizeof(wmfFunctionReference)));
  if (!fr) return;
  std::memset(fr, 0, sizeof *fr);
  fr->device_open = DeviceNothing;
  fr->device_close = DeviceNothing;
  fr->device_begin = DeviceNothing;
  fr->device_end = DeviceNothing;
  fr->flood_interior = Nothing<wmfFlood_t>;
  fr->flood_exterior = Nothing<wmfFlood_t>;
  fr->draw_pixel = DrawPixel;
  fr->draw_pie = DrawPie;
  fr->draw_chord = DrawChord;
  fr->draw_arc = DrawArc;
  fr->draw_ellipse = DrawEllipse;
  fr->draw_line = DrawLine;
  fr->poly_line = PolyLine;
  fr->draw_polygon = DrawPolygon;
  fr->draw_polypolygon = DrawPolyPolygon;
  fr->draw_rectangle = DrawRectangle;
  fr->rop_draw = RopDraw;
  fr->bmp_draw = BmpDraw;
  fr->bmp_read = wmf_ipa_bmp_read;
  fr->bmp_free = wmf_ipa_bmp_free;
  fr->draw_text = DrawText;
  fr->udata_init = Nothing<wmfUserData_t>;
  fr->udata_copy = Nothing<wmfUserData_t>;
  fr->udata_set = Nothing<wmfUserData_t>;
  fr->udata_free = Nothing<wmfUserData_t>;
  fr->region_frame = Nothing<wmfPolyRectangle_t>;
  fr->region_paint = RegionPaint;
  fr->region_clip = Nothing<wmfPolyRectangle_t>;
  api->function_reference = fr;
}

// libwmf measures text with a font file and refuses to play without one; any outline font
// serves, the drawing itself uses Qt's fonts. It maps every face to one of its standard names,
// and fails on a second name mapped to a file it has already loaded, so each name gets a file
// of its own: the matching style where one is installed, else any other unused font.
struct FontChoice {
  std::string directory;
  std::vector<std::pair<std::string, std::string>> files;  // standard name, font file
};

// The outline font files installed for everyone and for this user, sorted by path.
QStringList InstalledFontFiles() {
  const QStringList roots = {"/usr/share/fonts", "/usr/local/share/fonts",
                             QDir::homePath() + "/.local/share/fonts"};
  QStringList found;
  for (const QString& root : roots) {
    QDir dir(root);
    if (!dir.exists()) continue;
    QStringList stack = {dir.absolutePath()};
    while (!stack.isEmpty() && found.size() < 4000) {
      QDir d(stack.takeLast());
      for (const QFileInfo& fi :
           d.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (fi.isDir()) {
          stack.append(fi.absoluteFilePath());
        } else if (fi.suffix().compare("ttf", Qt::CaseInsensitive) == 0 ||
                   fi.suffix().compare("pfb", Qt::CaseInsensitive) == 0) {
          found.append(fi.absoluteFilePath());
        }
      }
    }
  }
  found.sort();
  return found;
}

// libwmf's standard names, each with the files that match it best.
struct StandardFont {
  const char* name;
  std::vector<const char*> files;
};
const std::vector<StandardFont>& StandardFonts() {
  static const std::vector<StandardFont> fonts = {
      {"Times-Roman", {"DejaVuSerif.ttf", "LiberationSerif-Regular.ttf", "FreeSerif.ttf"}},
      {"Times-Bold", {"DejaVuSerif-Bold.ttf", "LiberationSerif-Bold.ttf", "FreeSerifBold.ttf"}},
      {"Times-Italic",
       {"DejaVuSerif-Italic.ttf", "LiberationSerif-Italic.ttf", "FreeSerifItalic.ttf"}},
      {"Times-BoldItalic",
       {"DejaVuSerif-BoldItalic.ttf", "LiberationSerif-BoldItalic.ttf", "FreeSerifBoldItalic.ttf"}},
      {"Helvetica", {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "FreeSans.ttf"}},
      {"Helvetica-Bold", {"DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf", "FreeSansBold.ttf"}},
      {"Helvetica-Oblique",
       {"DejaVuSans-Oblique.ttf", "LiberationSans-Italic.ttf", "FreeSansOblique.ttf"}},
      {"Helvetica-BoldOblique",
       {"DejaVuSans-BoldOblique.ttf", "LiberationSans-BoldItalic.ttf", "FreeSansBoldOblique.ttf"}},
      {"Courier", {"DejaVuSansMono.ttf", "LiberationMono-Regular.ttf", "FreeMono.ttf"}},
      {"Courier-Bold", {"DejaVuSansMono-Bold.ttf", "LiberationMono-Bold.ttf", "FreeMonoBold.ttf"}},
      {"Courier-Oblique",
       {"DejaVuSansMono-Oblique.ttf", "LiberationMono-Italic.ttf", "FreeMonoOblique.ttf"}},
      {"Courier-BoldOblique",
       {"DejaVuSansMono-BoldOblique.ttf", "LiberationMono-BoldItalic.ttf",
        "FreeMonoBoldOblique.ttf"}},
      {"Symbol", {}},
      {"ZapfDingbats", {}},
  };
  return fonts;
}

// A file of its own for each standard name from `found` (not empty): the best match, else any
// unused file; with fewer files than names the rest share the first, which fails only where a
// metafile uses both names. `first` is the first file taken.
std::vector<QString> ChooseFontFiles(const QStringList& found, QString& first) {
  const std::vector<StandardFont>& wanted = StandardFonts();
  std::vector<QString> chosen(wanted.size());
  QStringList used;
  const auto take = [&](std::size_t i, const QString& file) {
    chosen[i] = file;
    used.append(file);
  };
  for (std::size_t i = 0; i < wanted.size(); ++i)
    for (const char* name : wanted[i].files) {
      if (!chosen[i].isEmpty()) break;
      for (const QString& f : found)
        if (!used.contains(f) &&
            QFileInfo(f).fileName().compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0) {
          take(i, f);
          break;
        }
    }
  for (std::size_t i = 0; i < wanted.size(); ++i)
    for (const QString& f : found) {
      if (!chosen[i].isEmpty()) break;
      if (!used.contains(f)) take(i, f);
    }
  for (QString& file : chosen)
    if (file.isEmpty()) file = used.front();
  first = used.front();
  return chosen;
}

const FontChoice& FindFonts() {
  static const FontChoice choice = [] {
    FontChoice c;
    const QStringList found = InstalledFontFiles();
    if (found.isEmpty()) return c;
    QString first;
    const std::vector<QString> chosen = ChooseFontFiles(found, first);
    for (std::size_t i = 0; i < chosen.size(); ++i)
      c.files.emplace_back(StandardFonts()[i].name, chosen[i].toStdString());
    c.directory = QFileInfo(first).absolutePath().toStdString();
    return c;
  }();
  return choice;
}

// Owns a libwmf session; destroying it releases everything libwmf allocated.
class WmfSession {
 public:
  WmfSession() = default;
  WmfSession(const WmfSession&) = delete;
  WmfSession& operator=(const WmfSession&) = delete;
  ~WmfSession() {
    if (api_) {
      if (opened_) wmf_mem_close(api_);
      wmf_api_destroy(api_);
    }
  }
  wmfAPI*& Api() { return api_; }
  void SetOpened() { opened_ = true; }

 private:
  wmfAPI* api_ = nullptr;
  bool opened_ = false;
};

}  // namespace

std::shared_ptr<const SvgMetafile> LoadWmf(std::span<const std::uint8_t> bytes) {
  const std::size_t length = CheckWmf(bytes);
  const FontChoice& fonts = FindFonts();
  if (fonts.files.empty())
    throw std::runtime_error("no font file was found to measure the metafile's text with");

  std::vector<char> dir(fonts.directory.begin(), fonts.directory.end());
  dir.push_back('\0');
  char* dirs[] = {dir.data(), nullptr};
  // libwmf takes the names and files as writable strings.
  std::vector<std::string> keep;
  keep.reserve(2 * fonts.files.size());
  for (const auto& [name, file] : fonts.files) {
    keep.push_back(name);
    keep.push_back(file);
  }
  std::vector<wmfMapping> ps;
  for (std::size_t i = 0; i + 1 < keep.size(); i += 2)
    ps.push_back(wmfMapping{keep[i].data(), keep[i + 1].data(), FT_ENCODING_NONE});
  ps.push_back(wmfMapping{nullptr, nullptr, FT_ENCODING_NONE});

  // libwmf keeps state of its own in globals (its font and gd code): one session at a time, so
  // that pictures can be loaded from several threads. The session ends before the lock does.
  static std::mutex libraryInUse;
  const std::lock_guard<std::mutex> lock(libraryInUse);
  wmfAPI_Options options{};
  options.function = InstallDevice;
  options.fontdirs = dirs;
  options.font.ps = ps.data();
  WmfSession session;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_FONTDIRS | WMF_OPT_FONTMAP |
                              WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&session.Api(), flags, &options) != wmf_E_None || !session.Api())
    throw std::runtime_error("the metafile reader could not start");
  wmfAPI* api = session.Api();
  if (!api->function_reference) throw std::runtime_error("the metafile reader could not start");

  std::vector<unsigned char> copy = PlayableWmf(bytes, length);
  if (wmf_mem_open(api, copy.data(), static_cast<long>(copy.size())) != wmf_E_None)
    throw std::runtime_error("the metafile cannot be opened");
  session.SetOpened();

  WmfSvgWriter writer;
  if (const std::optional<WmfPlaceable> placeable = ReadWmfPlaceable(bytes)) {
    writer.placeable = true;
    writer.left = placeable->left, writer.top = placeable->top;
    writer.right = placeable->right, writer.bottom = placeable->bottom;
    const double inch = placeable->unitsPerInch;
    writer.widthHiMetric = ToHiMetric(writer.right - writer.left, inch);
    writer.heightHiMetric = ToHiMetric(writer.bottom - writer.top, inch);
  }
  api->device_data = &writer;

  wmfD_Rect bbox{};
  if (wmf_scan(api, 0, &bbox) != wmf_E_None) {
    api->device_data = nullptr;
    throw std::runtime_error("the metafile's records cannot be read");
  }
  const wmf_error_t played = wmf_play(api, 0, &bbox);
  api->device_data = nullptr;
  if (played != wmf_E_None) throw std::runtime_error("the metafile's records cannot be played");
  if (writer.widthHiMetric <= 0 || writer.heightHiMetric <= 0)
    throw std::runtime_error("the metafile has no size");

  QRectF viewBox = writer.frame;
  if (!writer.framed || viewBox.isEmpty()) viewBox = QRectF(0, 0, 1, 1);
  QByteArray svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "version=\"1.2\" baseProfile=\"tiny\" viewBox=\"" +
      Num(viewBox.x()) + " " + Num(viewBox.y()) + " " + Num(viewBox.width()) + " " +
      Num(viewBox.height()) + "\" preserveAspectRatio=\"none\">\n" + writer.body + "</svg>\n";
  return std::make_shared<const SvgMetafile>(std::move(svg), viewBox, writer.widthHiMetric,
                                             writer.heightHiMetric);
}
