#pragma once
#include <future>
#include <type_traits>

namespace kavel::shell {

template <class F>
auto call_on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
  auto fut = task->get_future();
  run_on_main([task] { (*task)(); });
  return fut.get();
}

}  // namespace kavel::shell
