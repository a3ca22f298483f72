// Reference-counted data objects and the handle that owns one unit of a count.
//
// Every reference type (Text, Picture, Background, Map, Sprite, Sound, Music)
// stores its value as a heap object whose FIRST field is `int32_t refs`. Values
// are shared by every variable, list slot and temporary that holds them; a copy
// is one increment, and modification copies only when the object is shared.
//
// Adding a reference type takes three steps:
//
//   1. The object record, first field the count:
//
//        struct SoundObject {
//          int32_t refs;
//          ...type-specific fields...
//        };
//
//   2. Its traits: the static empty object, the free routine and the copy
//      routine used by copy on write.
//
//        struct SoundTraits {
//          using Object = SoundObject;
//          // The static empty object; its count starts at 1 and that unit is
//          // never given back, so it is never freed. Constant-initialise it
//          // (constinit) so handles made during static initialisation are safe.
//          static Object* empty() noexcept;
//          // Called when the count reaches zero (never for the empty object).
//          static void destroy(Object* object) noexcept;
//          // A new object with count 1 holding a copy of `source`.
//          static Object* clone(const Object& source);
//        };
//
//   3. The value type: `using Sound = Ref<SoundTraits>;` or a class holding a
//      `Ref<SoundTraits>` that adds the type's operations (see values/text.hpp).
//      Its typed list is `TypedList<Sound, kReferenceListFirstGrowth>`
//      (values/typed_list.hpp).
//
// Container mark: an object built over bytes that stay inside the program
// container starts with its count at kContainerMark instead of 1; the slot that
// receives it takes its unit as usual (Ref::share), so the count reads
// kContainerMark + 1 and never reaches zero. Once the type has moved the data
// into a heap buffer of its own it calls clear_container_mark(), after which
// the object lives and dies by its references.
//
// Counts are plain integers: values are used from the program thread only.
#pragma once

#include <cstdint>
#include <utility>

namespace velmo {

inline constexpr int32_t kContainerMark = 0x40000000;

template <class Traits>
class Ref {
 public:
  using Object = typename Traits::Object;

  // Init empty: refers to the type's empty object.
  Ref() noexcept : p_(Traits::empty()) { ++p_->refs; }

  // Takes over one unit that the caller already counted (a freshly made
  // object with count 1, for example).
  static Ref adopt(Object* object) noexcept { return Ref(object); }

  // Init copy from a raw object: takes a new unit (a container-marked object
  // placed into its first slot, for example).
  static Ref share(Object* object) noexcept {
    ++object->refs;
    return Ref(object);
  }

  Ref(const Ref& other) noexcept : p_(other.p_) { ++p_->refs; }

  // The source is left holding the empty object, so a handle is never null.
  Ref(Ref&& other) noexcept : p_(other.p_) {
    other.p_ = Traits::empty();
    ++other.p_->refs;
  }

  ~Ref() { release(p_); }

  Ref& operator=(const Ref& other) noexcept {
    assign(other);
    return *this;
  }

  Ref& operator=(Ref&& other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Assign: take the new unit before giving up the old, so assigning the
  // object already held leaves it intact.
  void assign(const Ref& other) noexcept {
    Object* next = other.p_;
    ++next->refs;
    release(p_);
    p_ = next;
  }

  // Release to empty.
  void reset() noexcept {
    Object* empty = Traits::empty();
    ++empty->refs;
    release(p_);
    p_ = empty;
  }

  // Replaces the held object by one whose unit the caller already counted.
  void reset_adopt(Object* object) noexcept {
    release(p_);
    p_ = object;
  }

  // The held object was moved (reallocated in place of itself) and now lives
  // at `moved`; counts are unchanged. For a type's own growth code only.
  void rebind(Object* moved) noexcept { p_ = moved; }

  // Copy on write: after this the handle is the only holder of its object.
  // A shared object (or the empty object, which is never modified) is copied
  // and one unit of it given up; an object held once is used in place.
  Object* make_unique() {
    if (p_->refs != 1 || p_ == Traits::empty()) [[unlikely]] {
      Object* copy = Traits::clone(*p_);
      release(p_);
      p_ = copy;
    }
    return p_;
  }

  const Object* get() const noexcept { return p_; }
  const Object* operator->() const noexcept { return p_; }
  const Object& operator*() const noexcept { return *p_; }

  // Direct access without copy on write, for the type's own code (for example
  // a picture that decodes its data in place before clearing the mark).
  Object* get_mutable() const noexcept { return p_; }

  bool is_empty_object() const noexcept { return p_ == Traits::empty(); }
  bool same_object(const Ref& other) const noexcept { return p_ == other.p_; }
  int32_t use_count() const noexcept { return p_->refs; }

  // Gives the held unit to the caller, who must later release it.
  [[nodiscard]] Object* detach() noexcept {
    Object* object = p_;
    p_ = Traits::empty();
    ++p_->refs;
    return object;
  }

  // Gives up one unit of `object`; at zero the type frees it.
  static void release(Object* object) noexcept {
    if (--object->refs == 0) [[unlikely]] destroy(object);
  }

 private:
  // Out of line: keeps the free path off the hot path, and the compiler from
  // tracing a free of the (never released) empty object.
  [[gnu::noinline]] static void destroy(Object* object) noexcept { Traits::destroy(object); }

  explicit Ref(Object* object) noexcept : p_(object) {}

  Object* p_;
};

// After a container-marked object has moved its data to memory of its own.
template <class Object>
inline void clear_container_mark(Object* object) noexcept {
  if (object->refs >= kContainerMark) object->refs -= kContainerMark;
}

}  // namespace velmo
