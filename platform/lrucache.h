// SPDX-License-Identifier: GPL-3.0-or-later
// A least-recently-used cache with two limits: a count of entries and a total
// cost (the caller's own measure, e.g. bytes of pixel data). It stands in for
// a cache that may evict at any time: callers must be ready for a miss.
//
// Invariants:
//  - after every insert, count() <= countLimit and totalCost() <= costLimit
//    (a limit of 0 means "no limit");
//  - eviction removes the least recently used entries first; get() and
//    insert() make an entry the most recent;
//  - an entry whose cost alone exceeds the cost limit is not kept;
//  - not thread-safe: the owner serialises access (one thread or a lock).
// Header-only, standard C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

namespace platform {

// The cache itself; Key must be hashable with Hash and comparable with Eq.
template <class Key, class Value, class Hash = std::hash<Key>, class Eq = std::equal_to<Key>>
class LruCache {
public:
    LruCache(std::size_t countLimit = 0, std::uint64_t costLimit = 0)
        : countLimit_(countLimit), costLimit_(costLimit) {}

    std::size_t countLimit() const { return countLimit_; }
    std::uint64_t costLimit() const { return costLimit_; }
    void setCountLimit(std::size_t n) { countLimit_ = n; evict(); }
    void setCostLimit(std::uint64_t c) { costLimit_ = c; evict(); }

    std::size_t count() const { return index_.size(); }
    std::uint64_t totalCost() const { return totalCost_; }
    bool contains(const Key& key) const { return index_.find(key) != index_.end(); }

    // The value for key, made the most recent; nullptr on a miss. The pointer
    // stays valid until the next insert, remove or clear.
    const Value* get(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->value;
    }

    // Stores or replaces the value under key, then evicts down to the limits.
    void insert(const Key& key, Value value, std::uint64_t cost) {
        remove(key);
        if (costLimit_ != 0 && cost > costLimit_) return;
        order_.push_front(Node{key, std::move(value), cost});
        index_.emplace(order_.front().key, order_.begin());
        totalCost_ += cost;
        evict();
    }

    bool remove(const Key& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return false;
        totalCost_ -= it->second->cost;
        order_.erase(it->second);
        index_.erase(it);
        return true;
    }

    void clear() {
        index_.clear();
        order_.clear();
        totalCost_ = 0;
    }

private:
    // One entry, in recency order.
    struct Node {
        Key key;
        Value value;
        std::uint64_t cost;
    };

    bool overLimit() const {
        return (countLimit_ != 0 && index_.size() > countLimit_) ||
               (costLimit_ != 0 && totalCost_ > costLimit_);
    }

    void evict() {
        while (!order_.empty() && overLimit()) {
            Node& last = order_.back();
            totalCost_ -= last.cost;
            index_.erase(last.key);
            order_.pop_back();
        }
    }

    std::size_t countLimit_;
    std::uint64_t costLimit_;
    std::uint64_t totalCost_ = 0;
    std::list<Node> order_;  // most recent first
    std::unordered_map<Key, typename std::list<Node>::iterator, Hash, Eq> index_;
};

}  // namespace platform
