// A list of values that grows one value at a time, each in a block of its
// own from the C heap, newest first; a value never moves, so a pointer to it
// holds as long as the list. The tool's other texts and tables have sizes
// fixed in advance; this is for what the files it reads decide the count of.
#ifndef ZQRENEW_COMMON_HEAP_LIST_H_
#define ZQRENEW_COMMON_HEAP_LIST_H_

#include <cstdlib>
#include <new>
#include <utility>

namespace zq {

template <typename T>
class HeapList {
  struct Node {
    template <typename... Args>
    explicit Node(Node* older, Args&&... args) : next(older), value(std::forward<Args>(args)...) {}
    Node* next;
    T value;
  };

 public:
  HeapList() = default;
  ~HeapList() {
    while (newest_ != nullptr) {
      Node* node = newest_;
      newest_ = node->next;
      node->~Node();
      std::free(node);
    }
  }
  HeapList(const HeapList&) = delete;
  HeapList& operator=(const HeapList&) = delete;

  // The new value, made in place; null when the heap has no room.
  template <typename... Args>
  T* Add(Args&&... args) {
    void* block = std::malloc(sizeof(Node));
    if (block == nullptr) return nullptr;
    newest_ = new (block) Node(newest_, std::forward<Args>(args)...);
    return &newest_->value;
  }

  // The first value, newest first, for which `match` holds; null if none.
  template <typename Match>
  T* Find(Match match) const {
    for (Node* node = newest_; node != nullptr; node = node->next) {
      if (match(node->value)) return &node->value;
    }
    return nullptr;
  }

  // The newest value, and the list without it (a stack's pop).
  T* Newest() const { return newest_ != nullptr ? &newest_->value : nullptr; }
  void DropNewest() {
    Node* node = newest_;
    newest_ = node->next;
    node->~Node();
    std::free(node);
  }

 private:
  Node* newest_ = nullptr;
};

}  // namespace zq

#endif  // ZQRENEW_COMMON_HEAP_LIST_H_
