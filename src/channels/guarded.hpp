#pragma once
// A value behind its own mutex.
#include <mutex>

namespace kavel::channels {

template <class T>
struct Guarded {
  std::mutex mutex;
  T value{};
};

}  // namespace kavel::channels
