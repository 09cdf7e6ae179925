#pragma once

#include "app/cloud/account/account_photo_state.h"

#include <QImage>
#include <QWidget>

namespace velodia {

// The account's photo as a rounded tile of `size` logical pixels (corner
// radius 2 × size / 7), or the user's initial on the accent colour. The image
// is decoded off the UI thread; until it is, the initial shows.
class AccountPhotoView : public QWidget {
 public:
  AccountPhotoView(AccountSession* session, int size, QWidget* parent = nullptr);

  AccountPhotoState& state() { return state_; }
  bool showsPhoto() const { return !image_.isNull(); }

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void reload();

  int size_;
  AccountPhotoState state_;
  std::optional<QString> loadedFile_;
  QImage image_;
  int loads_ = 0;
};

}  // namespace velodia
