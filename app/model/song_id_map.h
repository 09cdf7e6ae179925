/*
 * Spreads songs over 256 hash tables by id, so a lookup, insert or removal goes to the one table
 * its id picks. The iterators walk the tables in index order and step over empty ones, so entries
 * come in no order of id or insertion. The total is kept beside the tables and corrected by insert
 * and remove, which makes the size a plain read. An iterator points into the map it came from, so
 * that map must stay alive, in place and unchanged while the iterator is in use.
 */
#pragma once

#include "app/model/song.h"

#include <QHash>
#include <QList>

#include <array>
#include <iterator>

namespace velodia {

// Songs by id in pieces that copies share: copying the map costs a few hundred
// pointers, and a change copies only the piece it touches, so a snapshot made
// from the one before shares nearly all of it.
class SongIdMap {
  static constexpr int kPieces = 256;
  using Piece = QHash<qint64, SongPtr>;

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SongPtr;
    using difference_type = qptrdiff;
    using pointer = const SongPtr*;
    using reference = const SongPtr&;

    const_iterator() = default;
    qint64 key() const { return it_.key(); }
    const SongPtr& value() const { return it_.value(); }
    const SongPtr& operator*() const { return it_.value(); }
    const SongPtr* operator->() const { return &it_.value(); }
    const_iterator& operator++() {
      ++it_;
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const {
      // At the end the inner positions are not compared, and the map pointer never is, because the
      // iterator from constEnd() carries neither.
      return piece_ == other.piece_ && (piece_ >= kPieces || it_ == other.it_);
    }

   private:
    friend class SongIdMap;
    const_iterator(const SongIdMap* map, int piece, Piece::const_iterator it) : map_(map), piece_(piece), it_(it) {}
    // Past the end of a piece, on to the first entry of the next one that has any.
    void settle() {
      // The bound is tested first, as index 256 has no piece. With song 300 alone in the map,
      // which lies in piece 44, a walk from piece 0 passes 44 empty pieces and stops there.
      while (piece_ < kPieces && it_ == map_->pieces_[size_t(piece_)].constEnd()) {
        if (++piece_ < kPieces) it_ = map_->pieces_[size_t(piece_)].constBegin();
      }
      if (piece_ >= kPieces) it_ = {};
    }

    const SongIdMap* map_ = nullptr;
    // A default-made iterator is already the end, which is what constEnd() returns.
    int piece_ = kPieces;
    Piece::const_iterator it_;
  };

  class key_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = qint64;
    using difference_type = qptrdiff;
    using pointer = const qint64*;
    using reference = qint64;

    key_iterator() = default;
    explicit key_iterator(const_iterator it) : it_(it) {}
    qint64 operator*() const { return it_.key(); }
    key_iterator& operator++() {
      ++it_;
      return *this;
    }
    key_iterator operator++(int) {
      key_iterator before = *this;
      ++it_;
      return before;
    }
    bool operator==(const key_iterator& other) const { return it_ == other.it_; }

   private:
    const_iterator it_;
  };

  qsizetype size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  bool contains(qint64 id) const { return pieceOf(id).contains(id); }
  // An unknown id gives a default-made SongPtr; use contains() or constFind() to tell the cases
  // apart.
  SongPtr value(qint64 id) const { return pieceOf(id).value(id); }
  const_iterator constFind(qint64 id) const {
    const int piece = pieceIndex(id);
    const auto it = pieces_[size_t(piece)].constFind(id);
    // The end of one piece is not the end of the map, so a miss must be turned into constEnd() or
    // callers comparing with it would take it for a hit.
    if (it == pieces_[size_t(piece)].constEnd()) return constEnd();
    return const_iterator(this, piece, it);
  }
  const_iterator constBegin() const {
    const_iterator it(this, 0, pieces_[0].constBegin());
    // Piece 0 may be empty, and its begin must then move on to a real entry or to the end.
    it.settle();
    return it;
  }
  const_iterator constEnd() const { return const_iterator(); }
  const_iterator begin() const { return constBegin(); }
  const_iterator end() const { return constEnd(); }
  key_iterator keyBegin() const { return key_iterator(constBegin()); }
  key_iterator keyEnd() const { return key_iterator(constEnd()); }
  QList<qint64> keys() const {
    QList<qint64> out;
    out.reserve(size_);
    for (const Piece& piece : pieces_) out.append(piece.keys());
    return out;
  }

  void insert(qint64 id, SongPtr song) {
    Piece& piece = pieces_[size_t(pieceIndex(id))];
    const qsizetype before = piece.size();
    piece.insert(id, std::move(song));
    // Inserting an id that is already there replaces its song and adds 0 here, so the total counts
    // ids and not calls.
    size_ += piece.size() - before;
  }
  bool remove(qint64 id) {
    Piece& piece = pieces_[size_t(pieceIndex(id))];
    if (!piece.remove(id)) return false;
    --size_;
    return true;
  }
  // Room for `count` songs spread evenly over the pieces; a small map grows
  // as it goes.
  void reserve(qsizetype count) {
    if (count < 64 * kPieces) return;
    // For 20000 songs each piece gets room for 20000 / 256 + 1 = 79; the added one makes up for
    // the division rounding down. Counts below 16384 reserve nothing.
    for (Piece& piece : pieces_) piece.reserve(count / kPieces + 1);
  }

 private:
  // The cast to unsigned keeps the index in 0 to 255 for negative ids too: -1 gives 255, where a
  // signed remainder would give -1.
  static int pieceIndex(qint64 id) { return int(quint64(id) % kPieces); }
  const Piece& pieceOf(qint64 id) const { return pieces_[size_t(pieceIndex(id))]; }

  std::array<Piece, kPieces> pieces_;
  qsizetype size_ = 0;
};

}  // namespace velodia
