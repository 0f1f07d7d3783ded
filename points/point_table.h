#pragma once

#include <QString>

#include <array>
#include <cstdint>

// One point of interest. Id is its slot number while the slot is in use, 0 when empty.
// Line breaks inside Memo are CR LF.
struct PointOfInterest {
    int32_t id = 0;
    QString name;
    double lat = 0;
    double lon = 0;
    QString memo;

    bool operator==(const PointOfInterest&) const = default;
};

// Twenty numbered slots; a point's id is the slot it occupies, and a freed slot is
// reused by the next addition.
class PointTable {
public:
    static constexpr int kSlots = 20;

    // Stores into the lowest free slot; false (nothing stored) when all are in use.
    bool addPoint(const QString& name, const QString& memo, double lat, double lon);
    // A point named "Noname" with an empty memo, as "Add Point" makes it.
    bool addNamedPoint(double lat, double lon);
    // The record's own Id is ignored.
    bool addPointRecord(const PointOfInterest& p);
    // Empties slot id; ids outside 1 ... kSlots are ignored.
    void clearPoint(int32_t id);
    // Renames and re-annotates a point in use; false for an empty slot or an id out of range.
    bool setPointText(int32_t id, const QString& name, const QString& memo);

    // i in 1 ... kSlots; std::out_of_range otherwise.
    const PointOfInterest& slot(int i) const;
    // False for an empty slot and for i out of range.
    bool inUse(int i) const;
    // No slot in use.
    bool isEmpty() const;
    // Every slot in use.
    bool isFull() const;
    // Back to the start-up state: every slot empty.
    void clear();

    // Same points in the same slots.
    bool operator==(const PointTable& other) const { return m_slots == other.m_slots; }

private:
    static bool validId(int32_t id) { return id >= 1 && id <= kSlots; }

    std::array<PointOfInterest, kSlots> m_slots;
};
