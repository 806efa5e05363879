// THashTable: entries keyed by a signed 64-bit key in a fixed number of buckets, in insertion order
// within a bucket, duplicate keys allowed, with a one-position cursor for walking the entries of one key.
// It does not own what its entries point to.
#pragma once

#include <cstdint>
#include <vector>

namespace qor::compare {

template <typename T>
class THashTable {
  public:
    static constexpr std::int32_t kDefaultBuckets = 20;

    explicit THashTable(std::int32_t buckets = kDefaultBuckets) { SetBucketCount(buckets); }

    // Takes effect only while the table holds no entry (the cursor is reset in any case). A count below
    // 1 counts as 1.
    void SetBucketCount(std::int32_t n) {
        ResetCursor();
        if (count_ != 0) return;
        bucketCount_ = n < 1 ? 1 : n;
        buckets_.assign(static_cast<std::size_t>(bucketCount_), {});
    }
    std::int32_t BucketCount() const { return bucketCount_; }
    std::int32_t Count() const { return count_; }

    // The bucket of a key: its remainder by the bucket count. A negative key's remainder is taken up by
    // one bucket count, so every key names a bucket of the table.
    std::int32_t HashKey(std::int64_t key) const {
        auto r = static_cast<std::int32_t>(key % bucketCount_);
        return r < 0 ? r + bucketCount_ : r;
    }

    std::int32_t Add(T* data, std::int64_t key) {
        ResetCursor();
        std::int32_t b = HashKey(key);
        buckets_[static_cast<std::size_t>(b)].push_back(Entry{key, data});
        ++count_;
        return b;
    }

    bool Clear() {
        ResetCursor();
        for (auto& b : buckets_) b.clear();
        count_ = 0;
        return true;
    }

    T* FindFirst(std::int64_t key) {
        std::int32_t b = HashKey(key);
        if (b != cursorBucket_) {
            cursorBucket_ = b;
            cursorPos_ = 0;
        }
        const auto& bucket = buckets_[static_cast<std::size_t>(b)];
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            if (bucket[i].key == key) {
                cursorPos_ = static_cast<std::int32_t>(i);
                return bucket[i].data;
            }
        }
        return nullptr;
    }

    // The next entry of `key` after the cursor, in the bucket of the last FindFirst.
    T* FindNext(std::int64_t key) {
        if (cursorBucket_ < 0 || cursorBucket_ >= bucketCount_) return nullptr;
        const auto& bucket = buckets_[static_cast<std::size_t>(cursorBucket_)];
        for (std::size_t i = static_cast<std::size_t>(cursorPos_) + 1; i < bucket.size(); ++i) {
            if (bucket[i].key == key) {
                cursorPos_ = static_cast<std::int32_t>(i);
                return bucket[i].data;
            }
        }
        return nullptr;
    }

    T* Lookup(std::int64_t key) const {
        for (const auto& e : buckets_[static_cast<std::size_t>(HashKey(key))])
            if (e.key == key) return e.data;
        return nullptr;
    }

    T* ItemAt(std::int32_t bucket, std::int32_t position) const {
        if (bucket < 0 || position < 0 || bucket >= bucketCount_) return nullptr;
        const auto& b = buckets_[static_cast<std::size_t>(bucket)];
        if (static_cast<std::size_t>(position) >= b.size()) return nullptr;
        return b[static_cast<std::size_t>(position)].data;
    }

    std::int32_t GetBucketCount(std::int32_t bucket) const {
        if (bucket < 0 || bucket >= bucketCount_) return 0;
        return static_cast<std::int32_t>(buckets_[static_cast<std::size_t>(bucket)].size());
    }

    // Every entry, bucket by bucket from bucket 0, in insertion order within a bucket.
    template <typename F>
    void ForEach(F&& f) const {
        for (const auto& b : buckets_)
            for (const auto& e : b) f(e.data, e.key);
    }

  private:
    struct Entry {
        std::int64_t key;
        T* data;
    };

    void ResetCursor() {
        cursorPos_ = 0;
        cursorBucket_ = -1;
    }

    std::vector<std::vector<Entry>> buckets_;
    std::int32_t bucketCount_ = 0;
    std::int32_t count_ = 0;
    std::int32_t cursorPos_ = 0;
    std::int32_t cursorBucket_ = -1;
};

}  // namespace qor::compare
