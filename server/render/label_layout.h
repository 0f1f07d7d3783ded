#pragma once

#include <QRectF>

#include <vector>

// Keeps drawn labels apart: a rectangle is taken only if it stays inside the
// image and clear of every rectangle taken or reserved before.
class LabelLayout {
public:
    explicit LabelLayout(const QRectF& bounds) : bounds_(bounds) {}

    void Reserve(const QRectF& r) { taken_.push_back(r); }
    bool Free(const QRectF& r) const;
    bool TryTake(const QRectF& r);
    size_t Count() const { return taken_.size(); }

private:
    QRectF bounds_;
    std::vector<QRectF> taken_;
};
