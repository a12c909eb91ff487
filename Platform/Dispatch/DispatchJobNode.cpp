#include "Platform/Dispatch/DispatchJobNode.h"

#include <array>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace pf {
namespace {

constexpr std::size_t kNodesPerBatch = 64;
constexpr std::size_t kDepotBatches = 256;  // what the depot keeps; more goes back to the heap

using Batch = std::array<DispatchJobNode*, kNodesPerBatch>;

// Full batches of free nodes, shared by every thread.
class Depot {
public:
    void give(const Batch& batch) {
        {
            std::lock_guard lock(mutex_);
            if (batches_.size() < kDepotBatches) {
                batches_.push_back(batch);
                return;
            }
        }
        for (DispatchJobNode* node : batch) {
            delete node;
        }
    }

    bool take(Batch& batch) {
        std::lock_guard lock(mutex_);
        if (batches_.empty()) {
            return false;
        }
        batch = batches_.back();
        batches_.pop_back();
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<Batch> batches_;
};

Depot& depot() {
    static Depot* const shared = new Depot;  // outlives every thread's cache
    return *shared;
}

// One thread's free nodes: the batch it takes from and gives to, and one full spare batch.
// Arrays of pointers rather than a chain through the nodes, so taking a node does not wait
// for a node last touched on another CPU. Plain data, so it stays usable while the thread's
// other thread-local objects are destroyed; the flusher gives its nodes back when the thread
// ends, after which nodes bypass it.
struct ThreadCache {
    std::array<Batch, 2> batches;
    unsigned current = 0;  // index of the batch in use; the other is full when hasSpare
    std::size_t count = 0;  // nodes in the batch in use
    bool hasSpare = false;
    bool flusherArmed = false;
    bool ended = false;

    DispatchJobNode* take() {
        if (count == 0) {
            if (hasSpare) {
                current ^= 1U;
                hasSpare = false;
            } else if (!depot().take(batches[current])) {
                return nullptr;
            }
            count = kNodesPerBatch;
        }
        return batches[current][--count];
    }

    void give(DispatchJobNode* node) {
        if (count == kNodesPerBatch) {
            if (hasSpare) {
                depot().give(batches[current ^ 1U]);
            }
            current ^= 1U;
            hasSpare = true;
            count = 0;
        }
        batches[current][count++] = node;
    }

    void flush() {
        for (std::size_t i = 0; i < count; ++i) {
            delete batches[current][i];
        }
        count = 0;
        if (hasSpare) {
            depot().give(batches[current ^ 1U]);
            hasSpare = false;
        }
    }
};

thread_local ThreadCache threadCache;

struct ThreadCacheFlusher {
    ~ThreadCacheFlusher() {
        threadCache.flush();
        threadCache.ended = true;
    }
};

thread_local ThreadCacheFlusher threadCacheFlusher;

// The calling thread's cache, or nullptr once the thread is ending.
ThreadCache* usableThreadCache() {
    ThreadCache& cache = threadCache;
    if (cache.ended) {
        return nullptr;
    }
    if (!cache.flusherArmed) {
        cache.flusherArmed = true;
        static_cast<void>(&threadCacheFlusher);  // constructs it, so it runs at thread end
    }
    return &cache;
}

}  // namespace

DispatchJobNode* DispatchJobNode::make(DispatchJob job) {
    ThreadCache* cache = usableThreadCache();
    DispatchJobNode* node = cache != nullptr ? cache->take() : nullptr;
    if (node == nullptr) {
        node = new DispatchJobNode;
    }
    node->next.store(nullptr, std::memory_order_relaxed);
    node->job = std::move(job);
    return node;
}

void DispatchJobNode::recycle(DispatchJobNode* node) {
    node->job = DispatchJob{};
    if (ThreadCache* cache = usableThreadCache()) {
        cache->give(node);
    } else {
        delete node;
    }
}

}  // namespace pf
