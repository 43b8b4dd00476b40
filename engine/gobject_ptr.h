#pragma once

#include <glib-object.h>

#include <utility>

namespace orvando {

// One owned reference to a GObject, given back when the holder goes: the program's C objects
// of the toolkit and the engine (views, sources, registrations, connections) are held by one
// of these, never unreferenced by hand.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a floating one is sunk first).
  explicit GObjectPtr(T* owned) : object_(owned) {
    if (object_ != nullptr && g_object_is_floating(object_)) g_object_ref_sink(object_);
  }
  // Takes a reference of its own to an object someone else owns.
  static GObjectPtr Share(T* object) {
    if (object != nullptr) g_object_ref(object);
    return GObjectPtr(object);
  }
  ~GObjectPtr() { reset(); }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to the caller.
  T* release() { return std::exchange(object_, nullptr); }
  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(object_, owned)) g_object_unref(old);
  }

 private:
  T* object_ = nullptr;
};

}  // namespace orvando
