/*
 * Builds cursor and animated cursor file bytes from pictures. Each picture becomes a multi-size
 * icon through BuildMultiSizeIcon, and CursorOf turns that icon into cursor bytes with the hotspot
 * handed to ScaledHotspots. BuildAnimatedCursor gathers those cursors as frames beside a parallel
 * list of rates and packs both with AniFileBytes. The hotspot is checked against the largest
 * requested size before anything is loaded or drawn.
 */
#include "convert/cursors.h"

#include <algorithm>
#include <cmath>

#include "convert/convert.h"
#include "icon/ani.h"
#include "icon/cursor.h"
#include "picture/pictures.h"

namespace {

// The hotspot is given for the largest size; outside it, it points nowhere.
void CheckHotspot(ico::Hotspot hotspot, const MultiSizeOptions& options) {
  // Only called with non-empty sizes, so dereferencing max_element is defined.
  const int largest = *std::max_element(options.sizes.begin(), options.sizes.end());
  // With sizes {32, 48, 64} the largest is 64: a hotspot of 63,63 passes, while 64,0 or -1,5
  // throws.
  if (hotspot.x < 0 || hotspot.y < 0 || hotspot.x >= largest || hotspot.y >= largest)
    throw ConvertError("the hotspot " + std::to_string(hotspot.x) + "," +
                       std::to_string(hotspot.y) + " lies outside the largest image (" +
                       std::to_string(largest) + " x " + std::to_string(largest) +
                       "); it is given in that image's pixels, 0 to " +
                       std::to_string(largest - 1));
}

std::vector<std::uint8_t> CursorOf(const cFileIcon& images, ico::Hotspot hotspot) {
  return CursorFileBytes(images, ScaledHotspots(images, hotspot));
}

cFileIcon IconOf(const FramePicture& picture, const MultiSizeOptions& options) {
  // Without bytes, the string overload loads the file by name, checks the options and loads at the
  // largest size.
  if (!picture.bytes) return BuildMultiSizeIcon(picture.name, options);
  const int largest = *std::max_element(options.sizes.begin(), options.sizes.end());
  return BuildMultiSizeIcon(LoadPictureOrDrawing(*picture.bytes, picture.name, {largest, largest}),
                            options);
}

}  // namespace

std::uint32_t JiffiesOfDelay(int delayMs) {
  // A negative delay counts as 0. At 60 jiffies a second, 25 ms gives 1.5, which lround rounds to
  // 2.
  const long jiffies = std::lround(std::max(delayMs, 0) * ani::kJiffiesPerSecond / 1000.0);
  // A zero or tiny delay still shows the frame for 1 jiffy.
  return static_cast<std::uint32_t>(std::max(jiffies, 1L));
}

std::vector<std::uint8_t> BuildCursor(const std::string& picture, const MultiSizeOptions& options,
                                      ico::Hotspot hotspot) {
  // Empty sizes skip the check; CheckOptions inside BuildMultiSizeIcon then throws for them.
  if (!options.sizes.empty()) CheckHotspot(hotspot, options);
  return CursorOf(BuildMultiSizeIcon(picture, options), hotspot);
}

std::vector<std::uint8_t> BuildCursor(Picture picture, const MultiSizeOptions& options,
                                      ico::Hotspot hotspot) {
  if (!options.sizes.empty()) CheckHotspot(hotspot, options);
  return CursorOf(BuildMultiSizeIcon(std::move(picture), options), hotspot);
}

std::vector<std::uint8_t> BuildAnimatedCursor(const std::vector<FramePicture>& pictures,
                                              const MultiSizeOptions& options,
                                              ico::Hotspot hotspot,
                                              std::optional<std::uint32_t> rate) {
  if (!options.sizes.empty()) CheckHotspot(hotspot, options);
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint32_t> rates;
  // A lone picture is read frame by frame, and ReadPictureFrames calls take once for each frame,
  // up to ani::kMaxFrames.
  if (pictures.size() == 1) {
    const FramePicture& picture = pictures.front();
    const auto take = [&](const Picture& frame, int delayMs) {
      frames.push_back(CursorOf(BuildMultiSizeIcon(frame, options), hotspot));
      // A rate given by the caller overrides every frame's own delay.
      rates.push_back(rate.value_or(JiffiesOfDelay(delayMs)));
    };
    const int most = static_cast<int>(ani::kMaxFrames);
    const int count = picture.bytes ? ReadPictureFrames(*picture.bytes, picture.name, most, take)
                                    : ReadPictureFrames(picture.name, most, take);
    // No frames reported means the picture is loaded again as a single still image.
    if (count == 0) {
      // A still picture: one frame, with no delay of its own.
      frames.push_back(CursorOf(IconOf(picture, options), hotspot));
      rates.push_back(rate.value_or(kDefaultAniRate));
    }
  } else {
    // Several pictures give one frame each, so too many are refused before any is drawn. An empty
    // list also takes this branch and hands AniFileBytes no frames.
    if (pictures.size() > ani::kMaxFrames)
      throw ConvertError("an animated cursor holds at most 10000 frames, and " +
                         std::to_string(pictures.size()) + " pictures were given");
    for (const FramePicture& picture : pictures) {
      frames.push_back(CursorOf(IconOf(picture, options), hotspot));
      rates.push_back(rate.value_or(kDefaultAniRate));
    }
  }
  // frames and rates grow together, so each frame's rate shares its index.
  return AniFileBytes(frames, rates);
}
