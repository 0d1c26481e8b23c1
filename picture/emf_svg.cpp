// libemf2svg behind the EMF records: in the Qt picture module, with the rest of the metafile
// playback.
#include <emf2svg.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "picture/emf_records.h"

std::string EmfToSvg(std::vector<char>& playable) {
  generatorOptions options{};
  char nameSpace[] = "";
  options.nameSpace = nameSpace;
  options.svgDelimiter = true;
  options.emfplus = false;
  char* out = nullptr;
  std::size_t outLength = 0;
  int ok = 0;
  {
    // libemf2svg makes no promise about threads: one conversion at a time, so that pictures
    // can be loaded from several threads.
    static std::mutex libraryInUse;
    const std::lock_guard<std::mutex> lock(libraryInUse);
    ok = emf2svg(playable.data(), playable.size(), &out, &outLength, &options);
  }
  std::string svg = ok && out ? std::string(out, outLength) : std::string();
  std::free(out);
  return svg;
}
