// The table behind the opaque handles a family of calls gives out (memory
// blocks, open printers, device contexts): values under handles that count up
// and are never reused, behind one mutex. Not installed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace printsys {

template <typename Handle, typename Value>
class HandleTable {
 public:
  // Handles start at First and step by Step, so the families' handles differ.
  explicit HandleTable(std::uintptr_t First, std::uintptr_t Step = 1) : next_(First), step_(Step) {}
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  Handle Add(Value V) {
    std::lock_guard lock(mutex_);
    const std::uintptr_t id = next_;
    next_ += step_;
    values_.emplace(id, std::move(V));
    return reinterpret_cast<Handle>(id);
  }

  // Fn(Value*) with the table locked: null for an unknown handle.
  template <typename F>
  decltype(auto) With(Handle H, F&& Fn) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(reinterpret_cast<std::uintptr_t>(H));
    return Fn(it == values_.end() ? nullptr : &it->second);
  }

  // Removes H and gives its value back (to be destroyed outside the lock);
  // empty for an unknown handle.
  std::optional<Value> Take(Handle H) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(reinterpret_cast<std::uintptr_t>(H));
    if (it == values_.end()) return std::nullopt;
    std::optional<Value> v(std::move(it->second));
    values_.erase(it);
    return v;
  }

  // Fn(Handle, Value&) for every value, with the table locked, until it
  // returns true; the handle it stopped at, or null.
  template <typename F>
  Handle Find(F&& Fn) {
    std::lock_guard lock(mutex_);
    for (auto& [id, v] : values_)
      if (Fn(reinterpret_cast<Handle>(id), v)) return reinterpret_cast<Handle>(id);
    return nullptr;
  }

  std::size_t Size() {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  std::mutex mutex_;
  std::map<std::uintptr_t, Value> values_;
  std::uintptr_t next_;
  const std::uintptr_t step_;
};

}  // namespace printsys
