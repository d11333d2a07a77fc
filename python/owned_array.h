#pragma once

// Arrays that own the samples a renderer made: the numpy array points into them, and a capsule holding
// the C++ object frees them when the array goes; nothing is copied.

#include <memory>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace ripplesmith_python {

// An array of `shape` (C order) over `data`, a pointer into the memory of `owner`, which the array keeps
// alive. Moving a picture or a map into `owner` moves its buffer, so `data` may be taken from it after.
template <class Sample, class Owner>
pybind11::array_t<Sample> OwnedArray(std::unique_ptr<Owner> owner, const Sample* data,
                                     std::vector<pybind11::ssize_t> shape) {
  if (data == nullptr) return pybind11::array_t<Sample>(std::move(shape));  // no samples, no buffer
  pybind11::capsule base(owner.get(), [](void* kept) { delete static_cast<Owner*>(kept); });
  owner.release();
  return pybind11::array_t<Sample>(std::move(shape), data, base);
}

}  // namespace ripplesmith_python
