// Growing, reading and releasing the chunked list of recorded values, and the
// chunks kept ready for it while the device runs.
#include "sample_list.h"

#include <atomic>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// A chunk's memory. On Linux it comes with its pages already in place: one
// call that maps them all costs far less than a page fault for every 4 KB of
// values as they arrive. Null if there is no memory.
void* allocateChunk(size_t bytes) {
#if defined(__linux__)
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
#else
    return ::operator new(bytes, std::nothrow);
#endif
}

void releaseChunk(void* memory, size_t bytes) {
#if defined(__linux__)
    munmap(memory, bytes);
#else
    (void)bytes;
    ::operator delete(memory);
#endif
}

// The chunks kept ready. Only the main thread fills an empty slot and only a
// growing list empties a full one, so an exchange is all either side needs.
constexpr size_t kMostSpares = 64;
std::atomic<void*> spareSlots[kMostSpares];
std::atomic<size_t> spareCount{0};

// A chunk ready for the callback: its pages mapped and written once from this
// thread, so its first values cost no fault (under some hypervisors even a
// mapped page faults on its first write from user code, and on Windows every
// new page faults on its first touch). Null if there is no memory.
void* readyChunk() {
    auto* memory = static_cast<volatile char*>(allocateChunk(SampleList::kChunkBytes));
    if (memory != nullptr)
        for (size_t at = 0; at < SampleList::kChunkBytes; at += 4096) memory[at] = 0;
    return const_cast<char*>(memory);
}

// A ready chunk, or null if every slot is empty.
void* takeSpareChunk() {
    const size_t count = spareCount.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i)
        if (spareSlots[i].load(std::memory_order_relaxed) != nullptr)
            if (void* chunk = spareSlots[i].exchange(nullptr, std::memory_order_acquire)) return chunk;
    return nullptr;
}

}  // namespace

bool SampleList::grow() {
    // Only the new chunk's link is written; nothing held so far moves.
    void* memory = takeSpareChunk();
    if (memory == nullptr) memory = allocateChunk(kChunkBytes);
    if (memory == nullptr) return false;
    Chunk* chunk = new (memory) Chunk;
    chunk->next = nullptr;
    if (tail_ != nullptr)
        tail_->next = chunk;
    else
        head_ = chunk;
    tail_ = chunk;
    tailFill_ = 0;
    return true;
}

void startChunkSupply(size_t spares) {
    if (spares == 0 || spareCount.load() != 0) return;
    spareCount.store(spares < kMostSpares ? spares : kMostSpares);
    while (topUpChunkSupply()) {
    }
}

bool topUpChunkSupply() {
    const size_t count = spareCount.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i) {
        if (spareSlots[i].load(std::memory_order_relaxed) != nullptr) continue;
        void* chunk = readyChunk();
        if (chunk == nullptr) return false;  // out of memory: try again at the next wake
        spareSlots[i].store(chunk, std::memory_order_release);
        return true;
    }
    return false;
}

void stopChunkSupply() {
    const size_t count = spareCount.exchange(0);
    for (size_t i = 0; i < count; ++i)
        if (void* chunk = spareSlots[i].exchange(nullptr)) releaseChunk(chunk, SampleList::kChunkBytes);
}

size_t readyChunkCount() {
    size_t ready = 0;
    const size_t count = spareCount.load();
    for (size_t i = 0; i < count; ++i)
        if (spareSlots[i].load() != nullptr) ++ready;
    return ready;
}

void SampleList::clear() {
    while (head_ != nullptr) {
        Chunk* next = head_->next;
        releaseChunk(head_, kChunkBytes);
        head_ = next;
    }
    tail_ = nullptr;
    tailFill_ = kChunkValues;
    size_ = 0;
}

int16_t SampleList::at(uint64_t position) const {
    const Chunk* chunk = head_;
    for (uint64_t skip = position / kChunkValues; skip > 0; --skip) chunk = chunk->next;
    return chunk->values[position % kChunkValues];
}

const int16_t* SampleList::Cursor::run(uint64_t limit, size_t& count) {
    count = 0;
    if (chunk_ == nullptr) return nullptr;
    if (at_ == kChunkValues) {
        if (chunk_->next == nullptr) return nullptr;
        chunk_ = chunk_->next;
        at_ = 0;
    }
    const size_t filled = chunk_ == list_.tail_ ? list_.tailFill_ : kChunkValues;
    const size_t left = filled - at_;
    count = limit < left ? static_cast<size_t>(limit) : left;
    const int16_t* values = chunk_->values + at_;
    at_ += count;
    return values;
}
