#pragma once

#include <mutex>

// Data that travels with its lock: the data can only be reached through a Lock, which
// holds the mutex while it lives. The mutex is recursive so that a caller that needs
// several calls to see the same data (load, then label) may hold a Lock around calls
// that take one themselves; on one thread only, never across threads.
template <typename T>
class TMutexDataPair {
public:
    class Lock {
    public:
        explicit Lock(TMutexDataPair& pair) : guard(pair.mutex), data(pair.data) {}
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        T* operator->() { return &data; }
        T& operator*() { return data; }
        T& get() { return data; }

    private:
        std::unique_lock<std::recursive_mutex> guard;
        T& data;
    };

private:
    std::recursive_mutex mutex;
    T data;
};
