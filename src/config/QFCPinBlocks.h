// Storage for the pins of one pin file: large blocks that hold the pin
// objects and their values back to back, instead of two heap blocks per pin.
// A bench has pins by the hundred thousand; one allocation each was most of
// a load's time and a fifth of its memory. The blocks only hold bytes: the
// ECU that lists a pin ends it, and the blocks must outlive every ECU that
// lists pins from them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace faultbox {

class QFCPinBlocks {
 public:
  QFCPinBlocks() = default;
  QFCPinBlocks(const QFCPinBlocks&) = delete;
  QFCPinBlocks& operator=(const QFCPinBlocks&) = delete;

  // Room for `bytes` at a multiple of `align` (a power of two up to that of
  // any object); throws std::bad_alloc. Values need no alignment: packing
  // them right behind their pin saves a few bytes of each of very many.
  void* Allocate(std::size_t bytes, std::size_t align = kAlign) {
    std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
    if (pad + bytes > room_) {
      NewBlock(bytes);
      pad = 0;  // a new block starts aligned for anything
    }
    char* at = next_ + pad;
    next_ = at + bytes;
    room_ -= pad + bytes;
    return at;
  }

  // Where the next allocation goes; Rewind(mark) gives back everything
  // allocated since, as long as no new block was started in between
  // (otherwise the bytes just stay unused until the blocks go).
  struct Mark {
    char* next;
    std::size_t room;
    std::size_t blocks;
  };
  Mark Here() const { return {next_, room_, blocks_.size()}; }
  void Rewind(Mark mark) {
    if (mark.blocks != blocks_.size()) return;
    next_ = mark.next;
    room_ = mark.room;
  }

  // A `T` made in place, marked as such.
  template <class T, class... Args>
  T* Make(Args&&... args) {
    T* made = new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    made->SetInBlock();
    return made;
  }

 private:
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t kFirstBlock = 16 * 1024;
  static constexpr std::size_t kLargestBlock = 64 * 1024;

  void NewBlock(std::size_t bytes) {
    // Blocks grow to a modest size: a small file stays small, and the unused
    // end of the last block, which counts against a load's memory, stays
    // small against the pins of a large one.
    const std::size_t size = std::max(bytes, std::min(kLargestBlock, std::max(kFirstBlock, total_)));
    blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
    next_ = blocks_.back().get();
    room_ = size;
    total_ += size;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
  std::size_t total_ = 0;
};

}  // namespace faultbox
