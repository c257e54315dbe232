// Some parts of the seam (system/system.h), each by reference, in one small
// value: what a unit that touches more than one part of Windows takes, so
// that its signature names them all, SystemParts<Files, Environment>. It is
// made from anything that is each of them (the whole System, a fake), or
// from other SystemParts that hold them among more; get<Files>() gives one.
#ifndef ZQRENEW_SYSTEM_SYSTEM_PARTS_H_
#define ZQRENEW_SYSTEM_SYSTEM_PARTS_H_

namespace zq {

template <typename... Parts>
class SystemParts;

namespace system_parts {

// Where one part is kept.
template <typename Part>
struct Slot {
  Part* part;
};

// `Part` of `whole`, which either is it or holds it among other parts.
template <typename Part>
Part& Of(Part& whole) {
  return whole;
}
template <typename Part, typename... Others>
Part& Of(const SystemParts<Others...>& parts) {
  return parts.template get<Part>();
}

}  // namespace system_parts

template <typename... Parts>
class SystemParts : private system_parts::Slot<Parts>... {
 public:
  // Not explicit: the whole is passed where some of its parts are asked for.
  template <typename Whole>
  SystemParts(Whole& whole) : system_parts::Slot<Parts>{&system_parts::Of<Parts>(whole)}... {}

  template <typename Part>
  Part& get() const {
    return *static_cast<const system_parts::Slot<Part>*>(this)->part;
  }
};

}  // namespace zq

#endif  // ZQRENEW_SYSTEM_SYSTEM_PARTS_H_
