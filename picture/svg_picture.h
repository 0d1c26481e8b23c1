#pragma once

// SVG drawings as pictures: kept as vectors and drawn at whatever size they are painted, with
// whatever they leave uncovered transparent, like the metafiles.

#include <cstdint>
#include <span>
#include <string>

#include "platform/picture.h"

// Whether the bytes look like an SVG document (an XML or <svg> start, an <svg element near it).
bool LooksLikeSvg(std::span<const std::uint8_t> bytes);

// Loads an SVG file as a metafile picture whose natural size is the document's (its width and
// height, else its view box, at 96 dots per inch). Throws PictureError naming the file.
Picture LoadSvgPicture(const std::string& path);
// The same for a document already in memory; `name` stands for the file in errors.
Picture LoadSvgPictureFromMemory(std::span<const std::uint8_t> bytes, const std::string& name);

// The document itself through Qt SVG, in the Qt picture module (see qt_module.h).
Picture LoadSvgDocument(std::span<const std::uint8_t> bytes, const std::string& name);
