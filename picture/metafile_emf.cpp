// EMF: libemf2svg turns the records into SVG. Where it draws other than the records say, the
// records it reads are adjusted, and marker texts put among them show where in its SVG a path
// stays open or the clip region changes; the SVG is then reworked at the markers and the
// markers taken out.

#include <QString>
#include <QXmlStreamReader>
#include <cmath>
#include <cstdlib>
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
  const EmfHeader header = ReadEmfHeader(bytes);
  const double bl = header.bounds[0], bt = header.bounds[1], br = header.bounds[2],
               bb = header.bounds[3];
  const double fl = header.frame[0], ft = header.frame[1], fr = header.frame[2],
               fb = header.frame[3];
  const double devW = header.devicePixels[0], devH = header.devicePixels[1];
  const double mmW = header.deviceMillimetres[0], mmH = header.deviceMillimetres[1];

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
  QByteArray svg = QByteArray::fromStdString(EmfToSvg(copy));
  if (svg.isEmpty()) throw std::runtime_error("the metafile's records cannot be converted");
  svg.replace("<image ", "<image image-rendering=\"optimizeSpeed\" ");
  std::optional<ReworkedSvg> reworked = SvgReworker(svg).Run();
  if (!reworked) throw std::runtime_error("the metafile's records cannot be converted");
  return std::make_shared<const SvgMetafile>(std::move(reworked->whole), viewBox, widthHiMetric,
                                             heightHiMetric, std::move(reworked->layers));
}
