#pragma once
// Owning pointers for reference-counted GLib objects. Every GObject the shell
// keeps is held by one of these, so a reference is never leaked on an early
// return and never dropped twice when objects are handed between threads.
#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace iw {

template <class T>
struct GObjectRefs {
  static void ref(T* p) { g_object_ref(p); }
  static void unref(T* p) { g_object_unref(p); }
};

template <class T, class Refs = GObjectRefs<T>>
class GRef {
 public:
  GRef() = default;
  GRef(std::nullptr_t) {}

  // Takes over a reference the caller owns ("transfer full"). A floating
  // reference (a fresh GInitiallyUnowned) is sunk, so it becomes ours.
  static GRef adopt(T* p) {
    if constexpr (std::is_same_v<Refs, GObjectRefs<T>>) {
      if (p && g_object_is_floating(p)) g_object_ref_sink(p);
    }
    GRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of our own to an object we only borrow ("transfer none").
  static GRef retain(T* p) {
    if (p) Refs::ref(p);
    GRef r;
    r.p_ = p;
    return r;
  }

  GRef(const GRef& other) : p_(other.p_) {
    if (p_) Refs::ref(p_);
  }
  GRef(GRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~GRef() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) Refs::unref(p);
  }
  // Hands our reference to a callee that takes ownership.
  [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <class T>
using GObjectPtr = GRef<T>;

// The same for the few plain GLib allocations the shell receives.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesRefs {
  static void ref(GBytes* b) { g_bytes_ref(b); }
  static void unref(GBytes* b) { g_bytes_unref(b); }
};
using GBytesPtr = GRef<GBytes, GBytesRefs>;

}  // namespace iw
