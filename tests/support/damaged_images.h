// Images damaged as a truncated copy or a hostile file would have them: the
// reader's tests take them as cases, and its fuzz target as its first inputs.
#ifndef ZQRENEW_TESTS_SUPPORT_DAMAGED_IMAGES_H_
#define ZQRENEW_TESTS_SUPPORT_DAMAGED_IMAGES_H_

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image/pe_image.h"
#include "support/pe_builder.h"

namespace zq::testing_support {

struct DamagedImage {
  DamagedImage(std::string case_name, const std::function<BuiltPe()>& build, ImageVerdict expected)
      : name(std::move(case_name)), bytes(build().bytes), verdict(expected) {}
  std::string name;
  std::string bytes;
  ImageVerdict verdict;  // what the reader makes of it
};

inline void PrintTo(const DamagedImage& image, std::ostream* os) { *os << image.name; }

std::vector<DamagedImage> DamagedImages();

}  // namespace zq::testing_support

#endif  // ZQRENEW_TESTS_SUPPORT_DAMAGED_IMAGES_H_
