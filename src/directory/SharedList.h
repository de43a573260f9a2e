// An ordered list of model objects shared with whoever still holds them: taking an object
// out of the list (or clearing the list) never destroys it under a view or window that
// keeps a reference of its own; it goes when the last holder lets go.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

template <typename T> class TSharedList {
public:
    int Count() const { return int(FItems.size()); }
    T *Items(int index) const { return FItems.at(std::size_t(index)).get(); }
    // The same object as a reference of its own, for a holder that must outlive the list.
    std::shared_ptr<T> Shared(int index) const { return FItems.at(std::size_t(index)); }

    // Appends; returns the new index.
    int Add(std::shared_ptr<T> item)
    {
        FItems.push_back(std::move(item));
        return Count() - 1;
    }

    void Insert(int index, std::shared_ptr<T> item)
    {
        FItems.insert(FItems.begin() + index, std::move(item));
    }

    int IndexOf(const T *item) const
    {
        const auto found = std::find_if(FItems.begin(), FItems.end(),
                                        [item](const auto &held) { return held.get() == item; });
        return found == FItems.end() ? -1 : int(found - FItems.begin());
    }

    // Takes the first occurrence out; returns its former index, or -1.
    int Remove(const T *item)
    {
        const int index = IndexOf(item);
        if (index >= 0)
            FItems.erase(FItems.begin() + index);
        return index;
    }

    // Moves the object at `from` so that it stands at `to`.
    void Move(int from, int to)
    {
        if (from == to)
            return;
        std::shared_ptr<T> item = std::move(FItems.at(std::size_t(from)));
        FItems.erase(FItems.begin() + from);
        FItems.insert(FItems.begin() + to, std::move(item));
    }

    void Clear() { FItems.clear(); }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::shared_ptr<T>> FItems;
};
