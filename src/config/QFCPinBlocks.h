// Storage for the pins of one pin file: large blocks that hold the pin
// objects and their values back to back, instead of two heap blocks per pin.
// A bench has pins by the hundred thousand; one allocation each was most of
// a load's time and a fifth of its memory. The blocks only hold bytes: the
// ECU that lists a pin ends it, and the blocks must outlive every ECU that
// lists pins from them.
#pragma once

#include <algorithm>
#include <cstddef>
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

  // Room for `bytes`, aligned for any pin; throws std::bad_alloc.
  void* Allocate(std::size_t bytes) {
    bytes = Round(bytes);
    if (bytes > room_) NewBlock(bytes);
    void* at = next_;
    next_ += bytes;
    room_ -= bytes;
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
    T* made = new (Allocate(sizeof(T))) T(std::forward<Args>(args)...);
    made->SetInBlock();
    return made;
  }

 private:
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t kFirstBlock = 16 * 1024;
  static constexpr std::size_t kLargestBlock = 1024 * 1024;
  static std::size_t Round(std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

  void NewBlock(std::size_t bytes) {
    // Growing blocks: a small file stays small, a large one needs few blocks
    // and wastes at most the end of the last one.
    const std::size_t size = std::max(bytes, std::min(kLargestBlock, std::max(kFirstBlock, total_)));
    blocks_.reserve(blocks_.size() + 1);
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
