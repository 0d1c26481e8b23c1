// EMF: libemf2svg turns the records into SVG. Where it draws other than the records say, the
// records it reads are adjusted, and marker texts put among them show where in its SVG a path
// stays open or the clip region changes; the SVG is then reworked at the markers and the
// markers taken out.

#include <emf2svg.h>

#include <QString>
#include <QXmlStreamReader>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/qt/metafile.h"

namespace {

using bytes::I32;
using bytes::U32;

// An EMF is a header record and records of a stated size, ending with EMR_EOF.
std::size_t CheckEmf(std::span<const std::uint8_t> b) {
  if (b.size() < 88 || U32(b, 0) != 1 || U32(b, 40) != 0x464D4520)
    throw std::runtime_error("the metafile header is not valid");
  std::size_t pos = 0;
  for (;;) {
    if (b.size() - pos < 8) throw std::runtime_error("the file ends before its last record");
    const std::uint32_t type = U32(b, pos), size = U32(b, pos + 4);
    if (size < 8 || size % 4 != 0) throw std::runtime_error("a record has an impossible size");
    if (size > b.size() - pos) throw std::runtime_error("a record runs past the end of the file");
    pos += size;
    if (type == 14 /* EMR_EOF */) return pos;
  }
}

// The markers' text: a private-use character no writer puts before "brx:".
constexpr char16_t kMarkerLead = u'\uE000';
const QString kMarkerPrefix = QString(QChar(kMarkerLead)) + QStringLiteral("brx:");

void PutMarker(std::vector<char>& out, const std::string& text) {
  // EMR_EXTTEXTOUTW at the origin; the string and its advances follow the fixed fields.
  std::u16string chars = std::u16string(1, kMarkerLead) + u"brx:";
  for (char c : text) chars.push_back(static_cast<char16_t>(c));
  const auto n = static_cast<std::uint32_t>(chars.size());
  const std::uint32_t stringAt = 76, stringBytes = (2 * n + 3) / 4 * 4;
  const std::uint32_t dxAt = stringAt + stringBytes, size = dxAt + 4 * n;
  std::vector<std::uint8_t> r;
  for (std::uint32_t v : {84u, size, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 1u, 0u, 0u, 0u, 0u, n,
                          stringAt, 0u, 0u, 0u, 0u, 0u, dxAt})
    bytes::PutU32(r, v);
  for (char16_t c : chars) bytes::PutU16(r, c);
  r.resize(dxAt, 0);
  r.resize(size, 0);
  out.insert(out.end(), r.begin(), r.end());
}

// Whether the path begun by the EMR_BEGINPATH at `pos` ends with an open figure and is stroked.
bool StrokedOpen(std::span<const std::uint8_t> b, std::size_t pos, std::size_t length) {
  bool open = false, ended = false;
  for (pos += U32(b, pos + 4); pos < length; pos += U32(b, pos + 4)) {
    const std::uint32_t type = U32(b, pos);
    if (ended) {
      if (type == 63 || type == 64) return open;  // EMR_STROKEANDFILLPATH, STROKEPATH
      if (type == 14 || (type >= 59 && type <= 68)) return false;  // anything else on paths
      continue;
    }
    switch (type) {
      case 60:  // EMR_ENDPATH
        ended = true;
        break;
      case 14:  // EMR_EOF, EMR_BEGINPATH, EMR_ABORTPATH
      case 59:
      case 68:
        return false;
      case 27:  // EMR_MOVETOEX: a new figure, with no line yet
      case 61:  // EMR_CLOSEFIGURE
      case 3:   // EMR_POLYGON and the other closed shapes
      case 86:
      case 8:
      case 91:
      case 42:
      case 43:
      case 44:
      case 46:
      case 47:
        open = false;
        break;
      case 54:  // EMR_LINETO and the other open lines and curves
      case 2:
      case 4:
      case 5:
      case 6:
      case 7:
      case 41:
      case 45:
      case 55:
      case 56:
      case 85:
      case 87:
      case 88:
      case 89:
      case 90:
      case 92:
        open = true;
        break;
      default:
        break;
    }
  }
  return false;
}

// The records libemf2svg reads, with these changes:
// - a pen made by EMR_CREATEPEN more than a unit wide becomes the same pen made by
//   EMR_EXTCREATEPEN, whose width it keeps (it draws the first kind one pixel wide);
// - it closes every path it strokes; a path stroked with its last figure open is marked
//   ("open" before it, "end" after it) so that the closing is taken off again;
// - it clips only some elements, and takes every clip record for a new clip region. Each record
//   that makes a clip shape is marked with its number ("clip:N", after the shape it writes), and
//   each change of the clip region with the shapes it is made of ("state:N,-M": inside N and
//   outside M; "state:" nothing clipped; "state:?" a region not followed, drawn unclipped).
// It writes a path's element while the path is built, so no marker goes inside a path: those
// due there wait for its end.
// `b` is an EMF whose records CheckEmf has accepted, `length` bytes long.
std::vector<char> PlayableEmf(std::span<const std::uint8_t> b, std::size_t length) {
  std::vector<char> out;
  out.reserve(length + length / 4);
  std::uint32_t records = 0;
  bool inPath = false, openMarked = false;
  std::vector<std::string> waiting;
  const auto putMarker = [&](const std::string& text) {
    PutMarker(out, text);
    ++records;
  };
  const auto mark = [&](const std::string& text) {
    if (inPath)
      waiting.push_back(text);
    else
      putMarker(text);
  };
  const auto pathEnds = [&] {
    inPath = false;
    if (openMarked) putMarker("end");
    openMarked = false;
    for (const std::string& text : waiting) putMarker(text);
    waiting.clear();
  };

  struct Clip {
    bool followed = true;
    std::vector<int> shapes;  // shape numbers, negative for "outside"
  };
  Clip clip;
  std::vector<Clip> saved;
  int shapes = 0;
  const auto markState = [&] {
    std::string text = "state:";
    if (!clip.followed) {
      text += "?";
    } else {
      for (std::size_t i = 0; i < clip.shapes.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(clip.shapes[i]);
      }
    }
    mark(text);
  };
  // A new clip shape combined with the region by one of the platform's modes.
  const auto combine = [&](std::uint32_t mode) {
    const int shape = ++shapes;
    mark("clip:" + std::to_string(shape));
    switch (mode) {
      case 5:  // RGN_COPY
        clip = Clip{true, {shape}};
        break;
      case 1:  // RGN_AND
        clip.shapes.push_back(shape);
        break;
      case 4:  // RGN_DIFF
        clip.shapes.push_back(-shape);
        break;
      default:  // RGN_OR, RGN_XOR: not followed
        clip.followed = false;
        break;
    }
    markState();
  };

  for (std::size_t pos = 0; pos < length;) {
    const std::uint32_t type = U32(b, pos), size = U32(b, pos + 4);
    const auto param = [&](std::size_t k) { return U32(b, pos + 8 + 4 * k); };
    const auto has = [&](std::size_t params) { return size >= 8 + 4 * params; };
    if (type == 14 && inPath) pathEnds();                        // a path never ended
    if (type == 59 && !inPath && StrokedOpen(b, pos, length)) {  // EMR_BEGINPATH
      putMarker("open");
      openMarked = true;
    }
    ++records;
    if (type == 38 && has(5) && static_cast<std::int32_t>(param(2)) > 1) {  // EMR_CREATEPEN
      // ihPen, style, width, (unused), colour -> the same as a geometric pen with a solid brush
      std::vector<std::uint8_t> r;
      for (std::uint32_t v : {95u, 52u, param(0), 0u, 0u, 0u, 0u, param(1) | 0x10000u, param(2), 0u,
                              param(4), 0u, 0u})
        bytes::PutU32(r, v);
      out.insert(out.end(), r.begin(), r.end());
    } else {
      out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(pos),
                 b.begin() + static_cast<std::ptrdiff_t>(pos + size));
    }
    switch (type) {
      case 59:  // EMR_BEGINPATH
        inPath = true;
        break;
      case 60:  // EMR_ENDPATH, ABORTPATH
      case 68:
        pathEnds();
        break;
      case 33:  // EMR_SAVEDC
        saved.push_back(clip);
        break;
      case 34:  // EMR_RESTOREDC, counted back from the last state saved
        if (has(1)) {
          const auto back = static_cast<std::int32_t>(param(0));
          if (back < 0 &&
              -static_cast<std::int64_t>(back) <= static_cast<std::int64_t>(saved.size())) {
            for (std::int32_t k = back; k < 0; ++k) {
              clip = saved.back();
              saved.pop_back();
            }
            markState();
          }
        }
        break;
      case 67:  // EMR_SELECTCLIPPATH
        if (has(1)) combine(param(0));
        break;
      case 30:  // EMR_INTERSECTCLIPRECT
        combine(1);
        break;
      case 29:  // EMR_EXCLUDECLIPRECT
        combine(4);
        break;
      case 75:  // EMR_EXTSELECTCLIPRGN: no region data with RGN_COPY clears the clip
        if (has(2)) {
          if (param(0) == 0 && param(1) == 5) {
            clip = Clip{};
            markState();
          } else if (param(0) != 0) {
            combine(param(1));
          }
        }
        break;
      case 26:  // EMR_OFFSETCLIPRGN: moves the region, which is not followed
        if (!clip.shapes.empty()) {
          clip.followed = false;
          markState();
        }
        break;
      default:
        break;
    }
    pos += size;
    if (type == 14) break;  // EMR_EOF
  }
  // The header's file size and record count follow the changes.
  const auto set32 = [&](std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  set32(48, static_cast<std::uint32_t>(out.size()));
  set32(52, records);
  return out;
}

// XML of the SVG, written back as it was read.
QByteArray Escaped(QStringView text) {
  QString s = text.toString();
  s.replace(u'&', QStringLiteral("&amp;"));
  s.replace(u'<', QStringLiteral("&lt;"));
  s.replace(u'>', QStringLiteral("&gt;"));
  s.replace(u'"', QStringLiteral("&quot;"));
  return s.toUtf8();
}

// libemf2svg's SVG reworked at the markers: open paths lose the closing it gave them, its own
// clip references are dropped, and the drawing is cut into layers wherever the clip region
// changes, each with the masks of the shapes its region is made of.
struct ReworkedSvg {
  QByteArray whole;  // everything, unclipped
  std::vector<SvgLayer> layers;
};

class SvgReworker {
 public:
  explicit SvgReworker(const QByteArray& svg) : reader_(svg) {}

  std::optional<ReworkedSvg> Run() {
    while (!reader_.atEnd()) {
      reader_.readNext();
      if (reader_.isStartElement()) {
        if (root_.isEmpty()) {
          root_ = StartTag();
          continue;
        }
        const QStringView name = reader_.name();
        if (name == u"g" || name == u"svg") {
          const QByteArray tag = StartTag();
          Append(tag);
          context_.push_back({tag, reader_.qualifiedName().toUtf8()});
        } else if (name == u"defs") {
          Defs();
        } else {
          QString text;
          const QByteArray element = Element(&text);
          if (text.startsWith(kMarkerPrefix))
            Marker(text.mid(kMarkerPrefix.size()));
          else
            Append(element);
        }
      } else if (reader_.isEndElement()) {
        if (context_.empty()) break;  // the root's end
        Append("</" + context_.back().name + ">");
        context_.pop_back();
      }
    }
    if (reader_.hasError() || root_.isEmpty()) return std::nullopt;
    EndLayer();
    ReworkedSvg result;
    const QByteArray head = root_ + "<defs>" + defs_ + "</defs>\n";
    result.whole = head + whole_ + "</svg>\n";
    if (!clipped_) return result;
    for (const Layer& layer : layers_) {
      SvgLayer out;
      out.svg = head + layer.body + "</svg>\n";
      for (int shape : layer.shapes) {
        const Shape& s = shapes_[static_cast<std::size_t>(std::abs(shape) - 1)];
        QByteArray mask = root_;
        for (const Open& open : s.context) mask += open.tag;
        mask += "<g fill=\"#000000\" stroke=\"none\">" + s.content + "</g>";
        for (auto open = s.context.rbegin(); open != s.context.rend(); ++open)
          mask += "</" + open->name + ">";
        out.masks.push_back({mask + "</svg>\n", shape < 0});
      }
      result.layers.push_back(std::move(out));
    }
    return result;
  }

 private:
  struct Open {
    QByteArray tag, name;
  };
  struct Shape {
    QByteArray content;
    std::vector<Open> context;
  };
  struct Layer {
    QByteArray body;
    std::vector<int> shapes;  // indices + 1 into shapes_, negative for "outside"
  };

  QByteArray StartTag() {
    QByteArray tag = "<" + reader_.qualifiedName().toUtf8();
    for (const QXmlStreamNamespaceDeclaration& ns : reader_.namespaceDeclarations()) {
      tag += ns.prefix().isEmpty() ? QByteArray(" xmlns=\"")
                                   : " xmlns:" + ns.prefix().toUtf8() + "=\"";
      tag += Escaped(ns.namespaceUri()) + "\"";
    }
    for (const QXmlStreamAttribute& a : reader_.attributes()) {
      if (a.qualifiedName() == u"clip-path") continue;
      tag += " " + a.qualifiedName().toUtf8() + "=\"" + Escaped(a.value()) + "\"";
    }
    return tag + ">";
  }

  // The element at the reader, whole; its text is gathered into `text`.
  QByteArray Element(QString* text) {
    QByteArray out;
    int depth = 0;
    do {
      if (reader_.isStartElement()) {
        ++depth;
        if (openPath_ && reader_.name() == u"path") {
          out += OpenPathTag();
        } else {
          out += StartTag();
        }
      } else if (reader_.isEndElement()) {
        --depth;
        out += "</" + reader_.qualifiedName().toUtf8() + ">";
        if (depth == 0) break;
      } else if (reader_.isCharacters()) {
        out += Escaped(reader_.text());
        if (text) *text += reader_.text();
      }
      reader_.readNext();
    } while (!reader_.atEnd());
    return out;
  }

  // A path stroked open: libemf2svg ends it with a closing "Z" of its own.
  QByteArray OpenPathTag() {
    QByteArray tag = "<" + reader_.qualifiedName().toUtf8();
    for (const QXmlStreamAttribute& a : reader_.attributes()) {
      if (a.qualifiedName() == u"clip-path") continue;
      QString value = a.value().toString();
      if (a.qualifiedName() == u"d") {
        value = value.trimmed();
        if (value.endsWith(u'Z') || value.endsWith(u'z')) value.chop(1);
      }
      tag += " " + a.qualifiedName().toUtf8() + "=\"" + Escaped(value) + "\"";
    }
    return tag + ">";
  }

  // Definitions: clip shapes are kept apart with the groups around them; the rest (gradients,
  // patterns) goes to the front of every document.
  void Defs() {
    while (!reader_.atEnd()) {
      reader_.readNext();
      if (reader_.isEndElement()) return;  // </defs>
      if (!reader_.isStartElement()) continue;
      if (reader_.name() == u"clipPath") {
        Shape shape;
        shape.context = context_;
        while (!reader_.atEnd()) {
          reader_.readNext();
          if (reader_.isEndElement()) break;  // </clipPath>
          if (reader_.isStartElement()) shape.content += Element(nullptr);
        }
        newestShape_ = static_cast<int>(shapes_.size());
        shapes_.push_back(std::move(shape));
      } else {
        defs_ += Element(nullptr);
      }
    }
  }

  void Marker(const QString& what) {
    if (what == u"open") {
      openPath_ = true;
    } else if (what == u"end") {
      openPath_ = false;
    } else if (what.startsWith(u"clip:")) {
      // The shape libemf2svg wrote for this record, if it wrote one since the last.
      const int number = what.mid(5).toInt();
      if (number > 0) {
        if (static_cast<std::size_t>(number) > numbered_.size())
          numbered_.resize(static_cast<std::size_t>(number), -1);
        numbered_[static_cast<std::size_t>(number - 1)] = newestShape_;
      }
      newestShape_ = -1;
    } else if (what.startsWith(u"state:")) {
      std::vector<int> shapes;
      const QString list = what.mid(6);
      bool followed = list != u"?";
      if (followed && !list.isEmpty()) {
        for (const QString& item : list.split(u',')) {
          const int number = item.toInt();
          const std::size_t k = static_cast<std::size_t>(std::abs(number));
          if (number == 0 || k > numbered_.size() || numbered_[k - 1] < 0) {
            followed = false;
            break;
          }
          const int shape = numbered_[k - 1] + 1;
          shapes.push_back(number < 0 ? -shape : shape);
        }
      }
      if (!followed) shapes.clear();  // a region not followed is drawn unclipped
      if (shapes != current_.shapes) {
        EndLayer();
        current_.shapes = std::move(shapes);
        current_.body.clear();
        for (const Open& open : context_) current_.body += open.tag;
        started_ = current_.body.size();
      }
    }
  }

  void Append(const QByteArray& text) {
    current_.body += text;
    current_.body += '\n';
    whole_ += text;
    whole_ += '\n';
  }

  void EndLayer() {
    if (current_.body.size() > started_) {
      for (auto open = context_.rbegin(); open != context_.rend(); ++open)
        current_.body += "</" + open->name + ">";
      if (!current_.shapes.empty()) clipped_ = true;
      layers_.push_back(current_);
    }
    current_ = Layer{};
    started_ = 0;
  }

  QXmlStreamReader reader_;
  QByteArray root_, defs_, whole_;
  std::vector<Open> context_;
  std::vector<Shape> shapes_;
  std::vector<int> numbered_;  // clip record number - 1 -> index into shapes_, or -1
  int newestShape_ = -1;
  bool openPath_ = false;
  Layer current_;
  qsizetype started_ = 0;  // the body's length when the layer began: the groups it reopened
  std::vector<Layer> layers_;
  bool clipped_ = false;
};

}  // namespace

std::shared_ptr<const SvgMetafile> LoadEmf(std::span<const std::uint8_t> bytes) {
  const std::size_t length = CheckEmf(bytes);
  // Header: bounds (device units, inclusive), frame (HiMetric, inclusive), reference device in
  // pixels and in millimetres.
  const double bl = I32(bytes, 8), bt = I32(bytes, 12), br = I32(bytes, 16), bb = I32(bytes, 20);
  const double fl = I32(bytes, 24), ft = I32(bytes, 28), fr = I32(bytes, 32), fb = I32(bytes, 36);
  const double devW = I32(bytes, 72), devH = I32(bytes, 76);
  const double mmW = I32(bytes, 80), mmH = I32(bytes, 84);

  std::int32_t widthHiMetric = static_cast<std::int32_t>(std::lround(fr - fl));
  std::int32_t heightHiMetric = static_cast<std::int32_t>(std::lround(fb - ft));
  QRectF viewBox;
  if (widthHiMetric > 0 && heightHiMetric > 0 && devW > 0 && devH > 0 && mmW > 0 && mmH > 0) {
    const double kx = devW / (mmW * 100.0), ky = devH / (mmH * 100.0);
    // emf2svg puts the bounds' top-left corner at the origin.
    viewBox = QRectF(fl * kx - bl, ft * ky - bt, (fr - fl) * kx, (fb - ft) * ky);
  } else if (br > bl && bb > bt) {
    widthHiMetric = PixelsToHiMetric(static_cast<int>(br - bl));
    heightHiMetric = PixelsToHiMetric(static_cast<int>(bb - bt));
    viewBox = QRectF(0, 0, br - bl, bb - bt);
  } else {
    throw std::runtime_error("the metafile has no size");
  }

  std::vector<char> copy = PlayableEmf(bytes, length);
  generatorOptions options{};
  char nameSpace[] = "";
  options.nameSpace = nameSpace;
  options.svgDelimiter = true;
  options.emfplus = false;
  char* out = nullptr;
  std::size_t outLength = 0;
  const int ok = emf2svg(copy.data(), copy.size(), &out, &outLength, &options);
  QByteArray svg = out ? QByteArray(out, static_cast<qsizetype>(outLength)) : QByteArray();
  std::free(out);
  if (!ok || svg.isEmpty()) throw std::runtime_error("the metafile's records cannot be converted");
  svg.replace("<image ", "<image image-rendering=\"optimizeSpeed\" ");
  std::optional<ReworkedSvg> reworked = SvgReworker(svg).Run();
  if (!reworked) throw std::runtime_error("the metafile's records cannot be converted");
  return std::make_shared<const SvgMetafile>(std::move(reworked->whole), viewBox, widthHiMetric,
                                             heightHiMetric, std::move(reworked->layers));
}
