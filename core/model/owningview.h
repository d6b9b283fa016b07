#pragma once
// The owning twin of a property view: the same view, bound to a block of its own. It starts as
// all zero bytes; building or assigning it from a view, another twin or a block copies the whole
// block (a null view gives zeros). The view keeps pointing at the twin's own block throughout.
#include <cstring>

namespace model {

template <class View, class Block>
class OwningView : public View {
public:
    OwningView() { View::bind(&block_); }
    OwningView(const OwningView& other) : View(), block_(other.block_) { View::bind(&block_); }
    OwningView(const View& view)
    {
        copyFrom(view.ptr());
        View::bind(&block_);
    }
    OwningView(const Block& block) : block_(block) { View::bind(&block_); }
    OwningView& operator=(const OwningView& other)
    {
        copyFrom(&other.block_);
        return *this;
    }
    OwningView& operator=(const View& view)
    {
        copyFrom(view.ptr());
        return *this;
    }
    ~OwningView() = default;

    const Block& obj() const { return block_; }

protected:
    Block& obj() { return block_; }

private:
    void copyFrom(const Block* block)
    {
        if (block == &block_)
            return;
        if (block)
            std::memcpy(&block_, block, sizeof block_);
        else
            std::memset(&block_, 0, sizeof block_);
    }

    Block block_{};
};

} // namespace model
