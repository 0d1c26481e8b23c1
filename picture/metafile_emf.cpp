// EMF: libemf2svg turns the records into SVG. Where it draws other than the records say, the
// records it reads are adjusted, and marker texts put among them show where in its SVG a path
// stays open or the clip region changes; the SVG is then reworked at the markers and the
// markers taken out.

#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "picture/emf_records.h"
#include "picture/metafile.h"

namespace {

// The markers' text as the SVG carries it.
const QString kMarkerPrefix = QString(QChar(kEmfMarkerLead)) + QString::fromLatin1(kEmfMarkerTag);

// XML of the SVG, written back as it was read.
QByteArray Escaped(QStringView text) {
  QByteArray utf8 = text.toUtf8();
  const auto special = [](char c) { return c == '&' || c == '<' || c == '>' || c == '"'; };
  if (std::none_of(utf8.begin(), utf8.end(), special)) return utf8;  // nearly every value
  QByteArray out;
  out.reserve(utf8.size() + 16);
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// ` name="value"` onto a tag being written.
void AppendAttribute(QByteArray& tag, QStringView name, QStringView value) {
  tag += ' ';
  tag += name.toUtf8();
  tag += "=\"";
  tag += Escaped(value);
  tag += '"';
}

// libemf2svg's SVG reworked at the markers: open paths lose the closing it gave them, its own
// clip references are dropped, and the drawing is cut into layers wherever the clip region
// changes, each with the steps the region took before it. Everything is written once, in order.
struct ReworkedSvg {
  QByteArray whole;  // the drawing, when nothing in it is clipped
  std::vector<SvgLayer> layers;
  std::vector<QByteArray> clipShapes;
};

// Past this many bytes of SVG documents for the layers of a drawing (each repeats the drawing's
// definitions), the drawing is refused: it costs more to draw than a picture may.
constexpr qsizetype kMaxLayerBytes = 256 * 1024 * 1024;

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
    if (!clipped_) {
      // Nothing is drawn inside a region: the layers go back together into one drawing.
      result.whole = head;
      for (const Layer& layer : layers_) result.whole += layer.body;
      result.whole += "</svg>\n";
      return result;
    }
    if (static_cast<qsizetype>(layers_.size()) * head.size() + bodyBytes_ > kMaxLayerBytes)
      throw std::runtime_error(
          "the drawing is cut into more clipped parts than a picture may have");
    for (Layer& layer : layers_)
      result.layers.push_back({std::move(layer.steps), head + layer.body + "</svg>\n"});
    for (const Shape& s : shapes_) {
      QByteArray mask = root_;
      for (const Open& open : s.context) mask += open.tag;
      mask += "<g fill=\"#000000\" stroke=\"none\">" + s.content + "</g>";
      for (auto open = s.context.rbegin(); open != s.context.rend(); ++open)
        mask += "</" + open->name + ">";
      result.clipShapes.push_back(mask + "</svg>\n");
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
    std::vector<ClipStep> steps;
    bool drawn = false;  // whether anything was written into it beyond the reopened groups
  };
  // The clip region as the layers see it: unclipped, not followed (drawn unclipped too), or the
  // region made by one step (numbered from 1).
  static constexpr int kUnclipped = 0, kLost = -1;
  static int Drawn(int region) { return region == kLost ? kUnclipped : region; }

  QByteArray StartTag() {
    QByteArray tag = "<" + reader_.qualifiedName().toUtf8();
    for (const QXmlStreamNamespaceDeclaration& ns : reader_.namespaceDeclarations()) {
      tag += ns.prefix().isEmpty() ? QByteArray(" xmlns=\"")
                                   : " xmlns:" + ns.prefix().toUtf8() + "=\"";
      tag += Escaped(ns.namespaceUri()) + "\"";
    }
    for (const QXmlStreamAttribute& a : reader_.attributes()) {
      if (a.qualifiedName() == u"clip-path") continue;
      AppendAttribute(tag, a.qualifiedName(), a.value());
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
      AppendAttribute(tag, a.qualifiedName(), value);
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
    } else {
      ClipMarker(what);
    }
  }

  // The shape libemf2svg wrote for clip record `number` (an index into shapes_), or -1.
  int ShapeOf(const QString& number) const {
    const int n = number.toInt();
    if (n <= 0 || static_cast<std::size_t>(n) > numbered_.size()) return -1;
    return numbered_[static_cast<std::size_t>(n - 1)];
  }

  void ClipMarker(const QString& what) {
    const qsizetype colon = what.indexOf(u':');
    const QStringView kind = colon < 0 ? QStringView(what) : QStringView(what).left(colon);
    const QString value = colon < 0 ? QString() : what.mid(colon + 1);
    const auto shapeStep = [&](ClipStep::Kind step) {
      const int shape = ShapeOf(value);
      if (shape < 0) {  // a shape libemf2svg did not write is not followed
        Step({ClipStep::Kind::Lose}, kLost);
      } else {
        Step({step, shape}, ++regions_);
      }
    };
    if (kind == u"and" || kind == u"diff") {
      if (region_ == kLost) return;  // combined with a region not followed, it stays so
      shapeStep(kind == u"and" ? ClipStep::Kind::Intersect : ClipStep::Kind::Exclude);
    } else if (kind == u"copy") {
      shapeStep(ClipStep::Kind::Replace);
    } else if (kind == u"clear") {
      Step({ClipStep::Kind::Unclip}, kUnclipped);
    } else if (kind == u"lost") {
      Step({ClipStep::Kind::Lose}, kLost);
    } else if (kind == u"save") {
      saved_.push_back(region_);
      Step({ClipStep::Kind::Save}, region_);
    } else if (kind == u"restore") {
      const int levels = value.toInt();
      if (levels < 1 || static_cast<std::size_t>(levels) > saved_.size()) return;
      const int back = saved_[saved_.size() - static_cast<std::size_t>(levels)];
      saved_.resize(saved_.size() - static_cast<std::size_t>(levels));
      Step({ClipStep::Kind::Restore, levels}, back);
    }
  }

  // A step of the clip region, after which it is `region`. The steps wait for the next layer
  // that draws anything; a layer ends where the region it is drawn in changes.
  void Step(ClipStep step, int region) {
    pendingSteps_.push_back(step);
    const bool changed = Drawn(region) != Drawn(region_);
    region_ = region;
    if (!changed) return;
    EndLayer();
    for (const Open& open : context_) current_.body += open.tag;
  }

  void Append(const QByteArray& text) {
    if (!current_.drawn) {
      current_.drawn = true;
      current_.steps = std::move(pendingSteps_);
      pendingSteps_.clear();
      if (Drawn(region_) != kUnclipped) clipped_ = true;
    }
    current_.body += text;
    current_.body += '\n';
  }

  void EndLayer() {
    if (current_.drawn) {
      for (auto open = context_.rbegin(); open != context_.rend(); ++open)
        current_.body += "</" + open->name + ">";
      bodyBytes_ += current_.body.size();
      layers_.push_back(std::move(current_));
    }
    current_ = Layer{};
  }

  QXmlStreamReader reader_;
  QByteArray root_, defs_;
  std::vector<Open> context_;
  std::vector<Shape> shapes_;
  std::vector<int> numbered_;  // clip record number - 1 -> index into shapes_, or -1
  int newestShape_ = -1;
  bool openPath_ = false;
  Layer current_;
  std::vector<Layer> layers_;
  qsizetype bodyBytes_ = 0;
  std::vector<ClipStep> pendingSteps_;
  int region_ = kUnclipped;
  int regions_ = 0;  // regions made so far
  std::vector<int> saved_;
  bool clipped_ = false;  // whether any layer is drawn inside a region
};

}  // namespace

std::shared_ptr<const SvgMetafile> LoadEmf(std::span<const std::uint8_t> bytes) {
  const std::size_t length = CheckEmf(bytes);
  const EmfHeader header = ReadEmfHeader(bytes);
  const double bl = header.bounds[0], bt = header.bounds[1], br = header.bounds[2],
               bb = header.bounds[3];
  const double fl = header.frame[0], ft = header.frame[1], fr = header.frame[2],
               fb = header.frame[3];
  const double devW = header.devicePixels[0], devH = header.devicePixels[1];
  const double mmW = header.deviceMillimetres[0], mmH = header.deviceMillimetres[1];

  // A frame or bounds wider than a HiMetric length can say is no drawing's size.
  constexpr double kMaxHiMetric = std::numeric_limits<std::int32_t>::max();
  const auto fits = [](double extent, double most) { return extent > 0 && extent <= most; };
  std::int32_t widthHiMetric = 0, heightHiMetric = 0;
  QRectF viewBox;
  if (fits(fr - fl, kMaxHiMetric) && fits(fb - ft, kMaxHiMetric) && devW > 0 && devH > 0 &&
      mmW > 0 && mmH > 0) {
    widthHiMetric = static_cast<std::int32_t>(std::lround(fr - fl));
    heightHiMetric = static_cast<std::int32_t>(std::lround(fb - ft));
    const double kx = devW / (mmW * 100.0), ky = devH / (mmH * 100.0);
    // emf2svg puts the bounds' top-left corner at the origin.
    viewBox = QRectF(fl * kx - bl, ft * ky - bt, (fr - fl) * kx, (fb - ft) * ky);
  } else if (fits(br - bl, kMaxHiMetric * 96 / 2540) && fits(bb - bt, kMaxHiMetric * 96 / 2540)) {
    widthHiMetric = PixelsToHiMetric(static_cast<int>(br - bl));
    heightHiMetric = PixelsToHiMetric(static_cast<int>(bb - bt));
    viewBox = QRectF(0, 0, br - bl, bb - bt);
  } else {
    throw std::runtime_error("the metafile has no size");
  }

  std::vector<char> copy = PlayableEmf(bytes, length);
  QByteArray svg = QByteArray::fromStdString(EmfToSvg(copy));
  if (svg.isEmpty()) throw std::runtime_error("the metafile's records cannot be converted");
  svg.replace("<image ", "<image image-rendering=\"optimizeSpeed\" ");
  std::optional<ReworkedSvg> reworked = SvgReworker(svg).Run();
  if (!reworked) throw std::runtime_error("the metafile's records cannot be converted");
  return std::make_shared<const SvgMetafile>(std::move(reworked->whole), viewBox, widthHiMetric,
                                             heightHiMetric, std::move(reworked->layers),
                                             std::move(reworked->clipShapes));
}
