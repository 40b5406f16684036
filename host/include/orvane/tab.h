// Tab<T>: the host's growable array.
// Elements are value-initialized when the count grows. Positions outside the array are clamped or ignored as each
// function says, never written out of range.
#pragma once

#include <algorithm>
#include <vector>

template <class T>
class Tab {
public:
    using CompareFnc = int (*)(const void* a, const void* b);

    Tab() = default;
    Tab(const Tab&) = default;
    Tab(Tab&&) noexcept = default;
    Tab& operator=(const Tab&) = default;
    Tab& operator=(Tab&&) noexcept = default;

    // Empties the array and frees its storage.
    void Init() { std::vector<T>().swap(items); }
    int Count() const { return static_cast<int>(items.size()); }
    bool empty() const { return items.empty(); }
    // Sets the number of elements; new ones are value-initialized. With resize false the storage is not shrunk.
    void SetCount(int n, bool resize = true) {
        if (n < 0) n = 0;
        items.resize(static_cast<std::size_t>(n));
        if (resize && items.capacity() > items.size() * 2 + 16) items.shrink_to_fit();
    }
    void ZeroCount() { items.clear(); }
    // Reserves storage for n elements (never drops elements).
    void Resize(int n) {
        if (n > 0) items.reserve(static_cast<std::size_t>(n));
    }
    void Shrink() { items.shrink_to_fit(); }

    // Appends num elements copied from el (value-initialized when el is null); allocExtra reserves room for that
    // many more. Returns the index of the first appended element.
    int Append(int num, const T* el, int allocExtra = 0) {
        const int at = Count();
        if (num <= 0) return at;
        if (allocExtra > 0) items.reserve(items.size() + static_cast<std::size_t>(num + allocExtra));
        if (el)
            items.insert(items.end(), el, el + num);
        else
            items.resize(items.size() + static_cast<std::size_t>(num));
        return at;
    }
    int Append(const T& el) { return Append(1, &el); }
    // Inserts num elements before position at (clamped to 0..Count()). Returns the position used.
    int Insert(int at, int num, const T* el) {
        at = std::clamp(at, 0, Count());
        if (num <= 0) return at;
        if (el)
            items.insert(items.begin() + at, el, el + num);
        else
            items.insert(items.begin() + at, static_cast<std::size_t>(num), T());
        return at;
    }
    // Removes num elements from start (the range is clipped to the array). Returns the new count.
    int Delete(int start, int num) {
        if (start < 0) {
            num += start;
            start = 0;
        }
        if (start < Count() && num > 0) {
            const int end = std::min(Count(), start + num);
            items.erase(items.begin() + start, items.begin() + end);
        }
        return Count();
    }
    // Removes every element equal to el. Returns the number removed.
    int RemoveValue(const T& el) {
        const auto before = items.size();
        items.erase(std::remove(items.begin(), items.end(), el), items.end());
        return static_cast<int>(before - items.size());
    }
    // Index of the first element equal to el, or -1.
    int Find(const T& el) const {
        for (int i = 0; i < Count(); ++i)
            if (items[static_cast<std::size_t>(i)] == el) return i;
        return -1;
    }

    T& operator[](int i) { return items[static_cast<std::size_t>(i)]; }
    const T& operator[](int i) const { return items[static_cast<std::size_t>(i)]; }
    // Address of element i, or null outside the array.
    T* Addr(int i) { return (i >= 0 && i < Count()) ? &items[static_cast<std::size_t>(i)] : nullptr; }
    const T* Addr(int i) const { return (i >= 0 && i < Count()) ? &items[static_cast<std::size_t>(i)] : nullptr; }

    // Sorts with a qsort-style compare function (negative: a before b); equal elements keep their order.
    void Sort(CompareFnc cmp) {
        std::stable_sort(items.begin(), items.end(), [cmp](const T& a, const T& b) { return cmp(&a, &b) < 0; });
    }

    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
    bool operator==(const Tab& o) const { return items == o.items; }

private:
    std::vector<T> items;
};
