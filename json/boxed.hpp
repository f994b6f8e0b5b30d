// json::Boxed<T>: a record held on the heap with value semantics.
//
// A tagged enumeration sized by its largest alternative wastes that size on
// every small one: a queue of 100,000 deletes would each carry room for a
// whole task. Alternatives that carry a large record hold it through a Boxed,
// which costs one pointer. Copies clone the record, equality compares the
// records, and the JSON form is the record's own: a Boxed reads and writes
// exactly like the T it holds.
//
// A default-constructed Boxed is empty until a value is read or assigned into
// it, and is then written as the empty-valued record.
//
// Thread safety: a plain value.
#pragma once

#include <memory>
#include <utility>

#include "json/codec.hpp"

namespace ombrel::json {

template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  bool has_value() const { return ptr_ != nullptr; }
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  // The record, made empty-valued first when the box holds none.
  T& ensure() {
    if (!ptr_) ptr_ = std::make_unique<T>();
    return *ptr_;
  }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

template <class T>
struct Codec<Boxed<T>> {
  static constexpr std::string_view expected = Codec<T>::expected;
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, Boxed<T>& out) {
    return Codec<T>::read(source, e, out.ensure());
  }
  // An empty box writes as an empty-valued record rather than failing.
  static void write(std::string& out, const Boxed<T>& v) { Codec<T>::write(out, v.has_value() ? *v : T{}); }
  static Value to_value(const Boxed<T>& v) { return Codec<T>::to_value(v.has_value() ? *v : T{}); }
};

}  // namespace ombrel::json
