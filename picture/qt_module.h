#pragma once

// What only Qt (with libwmf and libemf2svg) does for pictures: metafiles and SVG drawings, the
// frames of an animated GIF, image files written through Qt's writers, colour names. The command
// line keeps all of it in a module it loads the first time a picture needs it, so that a PNG,
// JPEG, GIF or BMP is converted without mapping Qt Gui and its fonts at all; the wizard and the
// thumbnailer link the same code in. Qt-free.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/colour.h"
#include "platform/picture.h"
#include "platform/rgba.h"

class QtPictureModule {
 public:
  virtual ~QtPictureModule() = default;

  // A WMF or EMF (as LooksLikeWmf and LooksLikeEmf take them) as a drawing. Throws
  // std::runtime_error saying why it cannot be read.
  virtual Picture LoadMetafile(std::span<const std::uint8_t> bytes, bool emf) const = 0;
  // An SVG document as a drawing; `name` stands for the file in errors. Throws PictureError.
  virtual Picture LoadSvg(std::span<const std::uint8_t> bytes, const std::string& name) const = 0;
  // The frames of an animated GIF (see ReadPictureFrames). Throws PictureError.
  virtual int ReadFrames(std::span<const std::uint8_t> bytes, const std::string& name,
                         int maxFrames,
                         const std::function<void(const Picture&, int)>& take) const = 0;
  // `image` as a PNG file (with its alpha when `alpha`) or a BMP file (its colours alone).
  // Throws std::runtime_error with the writer's reason.
  virtual std::vector<std::uint8_t> EncodeImage(const RgbaBitmap& image, bool png,
                                                bool alpha) const = 0;
  // A colour written as #RGB, #RRGGBB, #AARRGGBB or an SVG colour name; false when it is none.
  virtual bool ParseColour(const std::string& text, Colour& colour, int& alpha) const = 0;
  // Drawing text needs a GUI application; this starts one on the offscreen platform, held until
  // the handle goes. Empty when the program has one already.
  virtual std::shared_ptr<void> StartOffscreenGui() const = 0;
  // From now on the toolkit's notes said outside a picture's load are printed through `print`
  // only when critical.
  virtual void QuietNotes(void (*print)(const std::string&)) const = 0;
};

// The module, loaded the first time it is asked for; nullptr when it cannot be (NotLoadedReason
// says why).
const QtPictureModule* TryQtPictureModule();
// The same for loading the picture `file`: throws PictureError naming the file and saying that
// its kind of picture needs the module, and why that cannot be loaded.
const QtPictureModule& RequireQtPictureModule(const std::string& file);
std::string QtPictureModuleMissingReason();
// Whether the module is in this process (linked in, or loaded already).
bool QtPictureModuleLoaded();

// Programs that link the module's code in hand it over here, so nothing is loaded.
void ProvideQtPictureModule(const QtPictureModule* module);
// Runs when the module is first loaded (or at once, when it is there already).
void OnQtPictureModuleLoaded(void (*hook)(const QtPictureModule&));

// The file the module is loaded from: fixed relative to the running program (bin/ and
// lib/brennixico/ side by side, installed or in the build folder), never chosen by the current
// folder or the environment.
std::string QtPictureModulePath();
// The name of the function the module exports, returning its QtPictureModule.
inline constexpr const char* kQtPictureModuleEntry = "brx_qt_picture_module";
