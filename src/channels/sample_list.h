// The values an input channel records: a list that grows inside the capture
// callback for as long as the run lasts. It grows by fixed-size chunks linked
// one after another, so growing never moves what it holds (at an hour of
// 48 kHz a contiguous list would copy hundreds of megabytes inside an audio
// callback, a certain dropout) and costs one allocation and one pointer.
// Readers walk it in order with a cursor.
//
// While the device runs, the main thread keeps chunks ready from its timed
// wait, their pages in place, so growing inside the callback takes a ready
// chunk instead of asking the system for memory: no system call and no page
// fault for every 4 KB of it on the audio thread. A list that finds none
// ready makes its own. A list that cannot get memory at all says so and
// holds what it has: nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

// Keeps up to `spares` chunks ready (none for 0), and makes them now.
void startChunkSupply(size_t spares);
// Makes one chunk ready if a slot is empty. Returns true if it made one and
// another may be wanted: call it until false. Main thread only.
bool topUpChunkSupply();
// Releases the chunks still ready and keeps none from now on.
void stopChunkSupply();
// How many chunks wait ready now: for checks.
size_t readyChunkCount();

class SampleList {
    struct Chunk;

public:
    static constexpr size_t kChunkValues = (size_t{1} << 17) - 32;  // 256 KB a chunk, with its link

    SampleList() = default;
    ~SampleList() { clear(); }
    SampleList(const SampleList&) = delete;
    SampleList& operator=(const SampleList&) = delete;

    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // False, keeping nothing, when there is no memory for the value.
    bool push_back(int16_t value) {
        if (tailFill_ == kChunkValues && !grow()) return false;
        tail_->values[tailFill_++] = value;
        ++size_;
        return true;
    }

    // Free room at the end, to write up to `available` values (at least one)
    // in one go, then commit them. Null, with nothing available, when there
    // is no memory for more.
    int16_t* room(size_t& available) {
        if (tailFill_ == kChunkValues && !grow()) {
            available = 0;
            return nullptr;
        }
        available = kChunkValues - tailFill_;
        return tail_->values + tailFill_;
    }
    void commit(size_t count) {
        tailFill_ += count;
        size_ += count;
    }

    // Releases every chunk.
    void clear();

    // The value at a position. Walks the chunks: for checks, not for loops.
    int16_t at(uint64_t position) const;

    // Reads a list from its start, a run of values at a time.
    class Cursor {
    public:
        explicit Cursor(const SampleList& list) : list_(list), chunk_(list.head_) {}
        // The next values, as many as follow in the same chunk but at most
        // `limit`, and moves past them. Zero at the end of the list.
        const int16_t* run(uint64_t limit, size_t& count);

    private:
        const SampleList& list_;
        const Chunk* chunk_;
        size_t at_ = 0;
    };

private:
    struct Chunk {
        Chunk* next;
        int16_t values[kChunkValues];
    };

    // Adds an empty chunk at the end; false if there is no memory for one.
    bool grow();

public:
    static constexpr size_t kChunkBytes = sizeof(Chunk);

private:
    Chunk* head_ = nullptr;
    Chunk* tail_ = nullptr;
    size_t tailFill_ = kChunkValues;  // full, so the first value makes the first chunk
    uint64_t size_ = 0;
};
