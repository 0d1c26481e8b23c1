// WMF: libwmf plays the records into our own device layer, which writes SVG with the exact
// colours, pens and fill rules of the metafile.

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/qt/metafile.h"
#include "platform/qt/metafile_detail.h"

// libwmf's headers name its integer types U16 and U32 as macros, which would rewrite our field
// readers of the same names; nothing here uses the macros. Qt's headers use those names too, so
// libwmf's come after them.
#include <libwmf/api.h>
#include <libwmf/ipa.h>

#undef U16
#undef U32

namespace {

using bytes::I16;
using bytes::U16;
using bytes::U32;
using metafile_detail::kPlaceableKey;

constexpr std::size_t kPlaceableSize = 22;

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

// Arcs, chords and pies: the player gives the ellipse's box and the start and end points
// relative to the ellipse's centre; GDI draws counter-clockwise from start to end.
void ArcPath(wmfAPI* api, wmfDrawArc_t* a, int kind /* 0 arc, 1 chord, 2 pie */) {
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
  if (kind == 1) {
    d += " Z";
    fill = FillAttributes(a->dc);
  } else if (kind == 2) {
    d += " L" + Num(cx) + "," + Num(cy) + " Z";
    fill = FillAttributes(a->dc);
  }
  Emit(api, "<path d=\"" + d + "\"" + fill + StrokeAttributes(api, a->dc) + "/>");
}
void DrawArc(wmfAPI* api, wmfDrawArc_t* a) { ArcPath(api, a, 0); }
void DrawChord(wmfAPI* api, wmfDrawArc_t* a) { ArcPath(api, a, 1); }
void DrawPie(wmfAPI* api, wmfDrawArc_t* a) { ArcPath(api, a, 2); }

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

int PutToByteArray(char* text, void* context) {
  static_cast<QByteArray*>(context)->append(text);
  return 0;
}
int ResetByteArray(void* context) {
  static_cast<QByteArray*>(context)->clear();
  return 0;
}

void BmpDraw(wmfAPI* api, wmfBMP_Draw_t* b) {
  EnsureFrame(api, b->dc);
  if (!b->bmp.data || b->crop.w == 0 || b->crop.h == 0) return;
  QByteArray base64;
  wmfStream stream{&base64, PutToByteArray, ResetByteArray};
  wmf_ipa_bmp_b64(api, b, &stream);
  if (base64.isEmpty()) return;
  const double width = LengthX(api, b->pixel_width * b->crop.w);
  const double height = LengthY(api, b->pixel_height * b->crop.h);
  Emit(api, "<image x=\"" + Num(X(api, b->pt.x)) + "\" y=\"" + Num(Y(api, b->pt.y)) +
                "\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
                "\" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" "
                "xlink:href=\"data:image/png;base64," +
                base64.trimmed() + "\"/>");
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

const FontChoice& FindFonts() {
  static const FontChoice choice = [] {
    FontChoice c;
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
    if (found.isEmpty()) return c;
    // libwmf's standard names, each with the files that match it best.
    const std::vector<std::pair<const char*, std::vector<const char*>>> wanted = {
        {"Times-Roman", {"DejaVuSerif.ttf", "LiberationSerif-Regular.ttf", "FreeSerif.ttf"}},
        {"Times-Bold", {"DejaVuSerif-Bold.ttf", "LiberationSerif-Bold.ttf", "FreeSerifBold.ttf"}},
        {"Times-Italic",
         {"DejaVuSerif-Italic.ttf", "LiberationSerif-Italic.ttf", "FreeSerifItalic.ttf"}},
        {"Times-BoldItalic",
         {"DejaVuSerif-BoldItalic.ttf", "LiberationSerif-BoldItalic.ttf",
          "FreeSerifBoldItalic.ttf"}},
        {"Helvetica", {"DejaVuSans.ttf", "LiberationSans-Regular.ttf", "FreeSans.ttf"}},
        {"Helvetica-Bold", {"DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf", "FreeSansBold.ttf"}},
        {"Helvetica-Oblique",
         {"DejaVuSans-Oblique.ttf", "LiberationSans-Italic.ttf", "FreeSansOblique.ttf"}},
        {"Helvetica-BoldOblique",
         {"DejaVuSans-BoldOblique.ttf", "LiberationSans-BoldItalic.ttf",
          "FreeSansBoldOblique.ttf"}},
        {"Courier", {"DejaVuSansMono.ttf", "LiberationMono-Regular.ttf", "FreeMono.ttf"}},
        {"Courier-Bold",
         {"DejaVuSansMono-Bold.ttf", "LiberationMono-Bold.ttf", "FreeMonoBold.ttf"}},
        {"Courier-Oblique",
         {"DejaVuSansMono-Oblique.ttf", "LiberationMono-Italic.ttf", "FreeMonoOblique.ttf"}},
        {"Courier-BoldOblique",
         {"DejaVuSansMono-BoldOblique.ttf", "LiberationMono-BoldItalic.ttf",
          "FreeMonoBoldOblique.ttf"}},
        {"Symbol", {}},
        {"ZapfDingbats", {}},
    };
    std::vector<QString> chosen(wanted.size());
    QStringList used;
    const auto take = [&](std::size_t i, const QString& file) {
      chosen[i] = file;
      used.append(file);
    };
    for (std::size_t i = 0; i < wanted.size(); ++i)
      for (const char* name : wanted[i].second) {
        if (!chosen[i].isEmpty()) break;
        for (const QString& f : found)
          if (!used.contains(f) && QFileInfo(f).fileName().compare(QString::fromLatin1(name),
                                                                   Qt::CaseInsensitive) == 0) {
            take(i, f);
            break;
          }
      }
    for (std::size_t i = 0; i < wanted.size(); ++i)
      for (const QString& f : found) {
        if (!chosen[i].isEmpty()) break;
        if (!used.contains(f)) take(i, f);
      }
    // Fewer fonts than names: the rest share the first, which fails only where a metafile uses
    // both names.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (chosen[i].isEmpty()) chosen[i] = used.front();
      c.files.emplace_back(wanted[i].first, chosen[i].toStdString());
    }
    c.directory = QFileInfo(used.front()).absolutePath().toStdString();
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

// A WMF is a sequence of records of a stated size in 16-bit words, ending with a record of
// function 0; anything that does not reach that end is refused before libwmf sees it.
std::size_t CheckWmf(std::span<const std::uint8_t> b) {
  std::size_t pos = 0;
  if (b.size() >= 4 && U32(b, 0) == kPlaceableKey) {
    if (b.size() < kPlaceableSize) throw std::runtime_error("the placeable header is cut short");
    const int l = I16(b, 6), t = I16(b, 8), r = I16(b, 10), bo = I16(b, 12);
    if (U16(b, 14) == 0) throw std::runtime_error("the header gives 0 units to the inch");
    if (r == l || bo == t) throw std::runtime_error("the picture frame is empty");
    pos = kPlaceableSize;
  }
  if (b.size() < pos + 18) throw std::runtime_error("the metafile header is cut short");
  const std::uint16_t type = U16(b, pos), headerWords = U16(b, pos + 2);
  if ((type != 1 && type != 2) || headerWords != 9)
    throw std::runtime_error("the metafile header is not valid");
  pos += 18;
  for (;;) {
    if (b.size() - pos < 6) throw std::runtime_error("the file ends before its last record");
    const std::uint64_t words = U32(b, pos);
    const std::uint16_t function = U16(b, pos + 4);
    if (words < 3) throw std::runtime_error("a record has an impossible size");
    if (words * 2 > b.size() - pos)
      throw std::runtime_error("a record runs past the end of the file");
    pos += static_cast<std::size_t>(words * 2);
    if (function == 0) return pos;
  }
}

void SetU16(std::vector<unsigned char>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<unsigned char>(v & 0xFF);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// libwmf plays drawing-state records in ways of its own, which the records are rewritten to
// undo, so that it draws what the writer meant:
// - it keeps a state's objects as slots of the object table, so an object deleted while a
//   saved state (or the current one) still holds it is replaced by the next object created in
//   its slot, and RESTOREDC brings back the newcomer (a white pattern brush restored as the
//   cyan brush made after it). Objects are renumbered so that a held object keeps a slot of its
//   own to the end and what is created later lands elsewhere;
// - it selects every pen, brush and font as it is created; the object selected before is
//   selected again after the creation (the defaults are made first so there always is one);
// - it restores one saved state whatever RESTOREDC asks for; a request for several becomes
//   that many single ones, and one that cannot be met is dropped, as the platform fails it.
// `b` is a WMF whose records CheckWmf has accepted, `length` bytes long. A file that would need
// more object slots than a WMF can number is passed on as it is.
std::vector<unsigned char> PlayableWmf(std::span<const std::uint8_t> b, std::size_t length) {
  const std::vector<unsigned char> in(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
  const std::size_t header = U32(b, 0) == kPlaceableKey ? kPlaceableSize : 0;

  enum class Kind { Pen, Brush, Font, Palette, Region };
  struct Slot {
    bool used = false;
    bool held = false;  // selected when a state was saved, or deleted while selected
    Kind kind = Kind::Pen;
  };
  struct State {
    int pen = -1, brush = -1, font = -1, palette = -1;  // our slots
  };
  std::vector<int> writerSlots;  // the writer's slot -> ours, -1 when free
  std::vector<Slot> ours;
  State state;
  std::vector<State> saved;

  std::vector<unsigned char> out(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(header + 18));
  out.reserve(in.size() + 64);
  const auto put = [&](std::uint16_t function, std::initializer_list<std::uint16_t> params) {
    bytes::PutU32(out, static_cast<std::uint32_t>(3 + params.size()));
    bytes::PutU16(out, function);
    for (std::uint16_t v : params) bytes::PutU16(out, v);
  };
  const auto firstFree = [](auto& table, auto isFree, auto fresh) {
    std::size_t i = 0;
    while (i < table.size() && !isFree(table[i])) ++i;
    if (i == table.size()) table.push_back(fresh);
    return i;
  };
  const auto create = [&](Kind kind) {
    const std::size_t o = firstFree(
        ours, [](const Slot& x) { return !x.used; }, Slot{});
    ours[o] = Slot{true, false, kind};
    return static_cast<int>(o);
  };
  // The platform's defaults, a black pen and a white brush, made and held before anything else.
  put(0x02FA, {0, 0, 0, 0, 0});
  put(0x02FC, {0, 0xFFFF, 0x00FF, 0});
  state.pen = create(Kind::Pen);
  state.brush = create(Kind::Brush);
  ours[0].held = ours[1].held = true;

  const auto mapped = [&](std::uint16_t w) { return w < writerSlots.size() ? writerSlots[w] : -1; };
  std::size_t pos = header + 18;
  while (pos < length) {
    const auto words = static_cast<std::size_t>(U32(in, pos));
    const std::uint16_t function = U16(in, pos + 4);
    const std::size_t at = out.size(), params = at + 6, count = words - 3;
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
               in.begin() + static_cast<std::ptrdiff_t>(pos + 2 * words));
    pos += 2 * words;
    const auto renumber = [&](std::size_t field) {
      const int o = mapped(U16(out, field));
      if (o >= 0) SetU16(out, field, static_cast<std::uint16_t>(o));
      return o;
    };
    std::optional<Kind> created;
    switch (function) {
      case 0x02FA:  // CREATEPENINDIRECT
        created = Kind::Pen;
        break;
      case 0x02FC:  // CREATEBRUSHINDIRECT
      case 0x01F9:  // CREATEPATTERNBRUSH
      case 0x0142:  // DIBCREATEPATTERNBRUSH
        created = Kind::Brush;
        break;
      case 0x02FB:  // CREATEFONTINDIRECT
        created = Kind::Font;
        break;
      case 0x00F7:  // CREATEPALETTE
        created = Kind::Palette;
        break;
      case 0x06FF:  // CREATEREGION
        created = Kind::Region;
        break;
      case 0x012D:  // SELECTOBJECT
        if (count >= 1) {
          const int o = renumber(params);
          if (o >= 0) {
            const Kind kind = ours[static_cast<std::size_t>(o)].kind;
            if (kind == Kind::Pen) state.pen = o;
            if (kind == Kind::Brush) state.brush = o;
            if (kind == Kind::Font) state.font = o;
          }
        }
        break;
      case 0x0234:  // SELECTPALETTE
        if (count >= 1) {
          const int o = renumber(params);
          if (o >= 0) state.palette = o;
        }
        break;
      case 0x001E:  // SAVEDC
        for (int o : {state.pen, state.brush, state.font, state.palette})
          if (o >= 0) ours[static_cast<std::size_t>(o)].held = true;
        saved.push_back(state);
        break;
      case 0x0127: {  // RESTOREDC: relative when negative, else the n-th saved state
        const auto n = count >= 1 ? static_cast<std::int16_t>(U16(out, params)) : -1;
        const std::int64_t levels =
            n < 0 ? -std::int64_t{n} : static_cast<std::int64_t>(saved.size()) - n + 1;
        out.resize(at);
        if (n == 0 || levels < 1 || levels > static_cast<std::int64_t>(saved.size())) break;
        for (std::int64_t k = 0; k < levels; ++k) {
          state = saved.back();
          saved.pop_back();
          put(0x0127, {0xFFFF});
        }
        break;
      }
      case 0x01F0:  // DELETEOBJECT
        if (count >= 1) {
          const std::uint16_t w = U16(out, params);
          const int o = mapped(w);
          if (o < 0) break;
          writerSlots[w] = -1;
          Slot& slot = ours[static_cast<std::size_t>(o)];
          if (slot.held || o == state.pen || o == state.brush || o == state.font ||
              o == state.palette) {
            // Still in use: it stays in its slot, which nothing else will take.
            slot.held = true;
            out.resize(at);
          } else {
            slot.used = false;
            SetU16(out, params, static_cast<std::uint16_t>(o));
          }
        }
        break;
      case 0x012C:  // SELECTCLIPREGION
      case 0x012B:  // PAINTREGION
      case 0x012A:  // INVERTREGION
        if (count >= 1) renumber(params);
        break;
      case 0x0228:  // FILLREGION: a region and a brush
      case 0x0429:  // FRAMEREGION: a region, a brush and a size
        if (count >= 2) {
          renumber(params);
          renumber(params + 2);
        }
        break;
      default:
        break;
    }
    if (created) {
      // Both tables give a new object the first free slot.
      const std::size_t w = firstFree(
          writerSlots, [](int x) { return x < 0; }, -1);
      writerSlots[w] = create(*created);
      const int previous = *created == Kind::Pen     ? state.pen
                           : *created == Kind::Brush ? state.brush
                           : *created == Kind::Font  ? state.font
                                                     : -1;
      if (previous >= 0) put(0x012D, {static_cast<std::uint16_t>(previous)});
    }
    if (function == 0) break;
  }
  if (ours.size() > 0xFFFF) return std::vector<unsigned char>(in.begin(), in.end());
  // The header's file size (in words) and table size follow the rewriting.
  bytes::SetU32(out, header + 6, static_cast<std::uint32_t>((out.size() - header) / 2));
  if (ours.size() > U16(out, header + 10))
    SetU16(out, header + 10, static_cast<std::uint16_t>(ours.size()));
  if (U32(out, header + 12) < 8) bytes::SetU32(out, header + 12, 8);  // the largest record added
  return out;
}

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
  if (U32(bytes, 0) == kPlaceableKey) {
    writer.placeable = true;
    writer.left = I16(bytes, 6), writer.top = I16(bytes, 8);
    writer.right = I16(bytes, 10), writer.bottom = I16(bytes, 12);
    const double inch = U16(bytes, 14);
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
