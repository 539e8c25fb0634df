// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/timer.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "toolkit/application.h"
#include "toolkit/forms.h"

struct TTimer::Impl {
  QPointer<QTimer> timer;
};

TTimer::TTimer(TForm* owner, int intervalMs) : impl_(std::make_unique<Impl>()) {
  // A child of the form's window: it goes with the form, whichever goes first.
  impl_->timer = new QTimer(owner->Widget());
  impl_->timer->setInterval(intervalMs);
  QObject::connect(impl_->timer, &QTimer::timeout, [this] { Application->RunHandler(OnTimer); });
}

TTimer::~TTimer() {
  delete impl_->timer.data();
}

bool TTimer::Enabled() const {
  return impl_->timer && impl_->timer->isActive();
}

void TTimer::SetEnabled(bool enabled) {
  if (!impl_->timer) return;
  if (enabled) {
    impl_->timer->start();
  } else {
    impl_->timer->stop();
  }
}
