// SiteMember<T>: an object that the site settings own while knowing its
// type only by name (the firewall monitor, the page cache, the local
// static-file cache, the object-mapping centre live in the layers above).
// The layer that makes one (`SiteMember<T>::Make`, instantiated where T is
// complete) gives with it how to copy, renew and destroy it, so the
// settings can copy and destroy their members without including them.
//
// A holder is empty until made; get() is then null. Copying a holder
// copies the object (T's copy constructor; a T that has none, such as a
// cache with its own lock, gets a new default-constructed one); Fresh()
// gives a holder of a new default-constructed T. Moving hands the object
// over.
//
// Thread safety: that of T; the holder adds nothing.
#ifndef ORYX_CONFIG_SITE_MEMBER_H_
#define ORYX_CONFIG_SITE_MEMBER_H_

#include <type_traits>
#include <utility>

namespace oryx {

template <class T>
class SiteMember {
 public:
  SiteMember() = default;

  template <class... Args>
  static SiteMember Make(Args&&... args) {
    SiteMember m;
    m.object_ = new T(std::forward<Args>(args)...);
    m.ops_ = &kOps<>;
    return m;
  }

  SiteMember(const SiteMember& other)
      : object_(other.object_ ? other.ops_->copy(other.object_) : nullptr), ops_(other.ops_) {}
  SiteMember(SiteMember&& other) noexcept : object_(other.object_), ops_(other.ops_) {
    other.object_ = nullptr;
  }
  SiteMember& operator=(SiteMember other) noexcept {
    std::swap(object_, other.object_);
    std::swap(ops_, other.ops_);
    return *this;
  }
  ~SiteMember() {
    if (object_ != nullptr) ops_->destroy(object_);
  }

  // A holder of a new default-constructed object of the same kind; empty
  // when this holder was never made.
  SiteMember Fresh() const {
    SiteMember m;
    if (ops_ != nullptr) {
      m.object_ = ops_->make();
      m.ops_ = ops_;
    }
    return m;
  }

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  struct Ops {
    T* (*make)();
    T* (*copy)(const T*);
    void (*destroy)(T*);
  };
  // A variable template, so that its initialiser (which needs T complete)
  // is instantiated only by Make.
  template <class = void>
  static constexpr Ops kOps = {[]() { return new T(); },
                               [](const T* p) {
                                 if constexpr (std::is_copy_constructible_v<T>) {
                                   return new T(*p);
                                 } else {
                                   (void)p;
                                   return new T();
                                 }
                               },
                               [](T* p) { delete p; }};

  T* object_ = nullptr;
  const Ops* ops_ = nullptr;
};

}  // namespace oryx

#endif  // ORYX_CONFIG_SITE_MEMBER_H_
